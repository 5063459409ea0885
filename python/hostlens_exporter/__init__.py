"""hostlens-exporter: serves the host figures of hostlens to Prometheus.

Run it as `hostlens-exporter` or `python -m hostlens_exporter`; see
docs/exporter.md for the options and the metrics."""
