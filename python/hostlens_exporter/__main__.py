import sys

from hostlens_exporter.cli import main

sys.exit(main())
