"""The command line: hostlens-exporter [--web.listen-address HOST:PORT]
[--web.config.file FILE] [--top N] [--top.memory N] [--top.cpu N]
[--top.network N] [--read-timeout SECONDS] [--version]."""

import argparse
import signal
import socket
import sys

import hostlens

from . import exporter_process
from .build_info import build_info_family, version_text
from .disks import DiskSampler, disk_collector
from .host_collectors import (collect_cpu, collect_filesystems, collect_memory,
                              collect_process_count, collect_sockets)
from .process_collectors import NetworkTrace, TrafficCollector, collect_chosen_processes
from .process_selection import ProcessSelector, TopCounts
from .scrape import Collector, Scraper
from .server import ExporterServer
from .web_config import WebConfigError, WebConfigSource

DEFAULT_LISTEN = "127.0.0.1:9855"
DEFAULT_TOP = 10
TRACE_START_TIMEOUT = 5.0


def listen_address(text):
    """HOST:PORT, with an IPv6 host in brackets, as a getaddrinfo entry."""
    host, colon, port = text.rpartition(":")
    bracketed = host.startswith("[") and host.endswith("]")
    host = host[1:-1] if bracketed else host
    if not colon or not host or not port.isdigit() or int(port) > 65535 or (
            ":" in host and not bracketed):
        raise argparse.ArgumentTypeError(
            f"{text!r}: expected HOST:PORT, for example 127.0.0.1:9855, [::1]:9855 or "
            f"0.0.0.0:9855")
    try:
        return socket.getaddrinfo(host, int(port), type=socket.SOCK_STREAM,
                                  flags=socket.AI_PASSIVE)[0]
    except socket.gaierror as error:
        raise argparse.ArgumentTypeError(f"{text!r}: {error.strerror}") from None


def process_count(text):
    if not text.isdigit():
        raise argparse.ArgumentTypeError(f"{text!r}: expected a whole number, 0 or more")
    return int(text)


class _Once(argparse.Action):
    """Stores the value, and refuses a second one rather than keep the last."""

    def __call__(self, parser, namespace, values, option_string=None):
        if getattr(namespace, f"_{self.dest}_given", False):
            parser.error(f"{option_string}: only one address may be given")
        setattr(namespace, f"_{self.dest}_given", True)
        setattr(namespace, self.dest, values)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="hostlens-exporter",
        description="Serves host metrics from hostlens to Prometheus at /metrics.")
    parser.add_argument("--web.listen-address", "--listen", dest="listen", action=_Once,
                        type=listen_address, default=DEFAULT_LISTEN, metavar="HOST:PORT",
                        help=f"address to listen on (default {DEFAULT_LISTEN}, loopback only; "
                             f"0.0.0.0:PORT or [::]:PORT for every interface)")
    parser.add_argument("--web.config.file", dest="web_config_file", metavar="FILE",
                        help="web configuration file for TLS and basic authentication, in the "
                             "format of other Prometheus exporters")
    parser.add_argument("--top", type=process_count, default=DEFAULT_TOP, metavar="N",
                        help=f"how many processes each of the three measures below chooses "
                             f"when not given its own count (default {DEFAULT_TOP})")
    for measure, what in (("memory", "with the largest working set"),
                          ("cpu", "with the most processor time since the previous scrape"),
                          ("network", "with the most TCP bytes since the previous scrape")):
        parser.add_argument(f"--top.{measure}", dest=f"top_{measure}", type=process_count,
                            metavar="N", help=f"how many processes {what} get series of their "
                                              f"own (default: --top)")
    parser.add_argument("--read-timeout", type=float, default=10.0, metavar="SECONDS",
                        help="how long a connection may wait on its client (default 10)")
    parser.add_argument("--version", action="store_true",
                        help="print the version and what the exporter runs on, and exit")
    args = parser.parse_args(argv)
    if args.read_timeout <= 0:
        parser.error("--read-timeout must be positive")
    for measure in ("memory", "cpu", "network"):
        if getattr(args, f"top_{measure}") is None:
            setattr(args, f"top_{measure}", args.top)
    args.tops = TopCounts(args.top_memory, args.top_cpu, args.top_network)
    return args


def shown_address(server):
    host, port = server.server_address[:2]
    return f"[{host}]:{port}" if server.address_family == socket.AF_INET6 else f"{host}:{port}"


def collectors(trace, sampler):
    chosen = [
        Collector("cpu", collect_cpu),
        Collector("memory", collect_memory),
        Collector("filesystem", collect_filesystems),
        disk_collector(sampler),
        Collector("processes", collect_process_count),
        Collector("sockets", collect_sockets),
        Collector("top_processes", collect_chosen_processes),
        Collector(TrafficCollector.name, TrafficCollector(trace).collect),
    ]
    if exporter_process.available():
        own = exporter_process.ExporterProcessCollector()
        chosen.append(Collector(own.name, own.collect))
    return chosen


def serve(args):
    try:
        web_config = WebConfigSource(args.web_config_file) if args.web_config_file else None
    except WebConfigError as error:
        print(f"hostlens-exporter: {error}", file=sys.stderr)
        return 1
    trace = NetworkTrace()
    sampler = DiskSampler()
    try:
        if not trace.wait_until_counting(TRACE_START_TIMEOUT):
            print("hostlens-exporter: the kernel network trace does not count; TCP bytes per "
                  "process are left out", file=sys.stderr, flush=True)
        selector = ProcessSelector(args.tops, hostlens._get_process_samples, trace.totals)
        scraper = Scraper(collectors(trace, sampler), selector,
                          fixed_families=[build_info_family()])
        try:
            server = ExporterServer(args.listen, scraper, args.read_timeout, web_config)
        except OSError as error:
            print(f"hostlens-exporter: cannot listen: {error}", file=sys.stderr)
            return 1
        with server:
            print(f"hostlens-exporter: serving {server.scheme}://{shown_address(server)}/metrics",
                  flush=True)
            server.serve_forever()
    finally:
        sampler.close()
    return 0


def main(argv=None):
    args = parse_arguments(argv)
    if args.version:
        sys.stdout.write(version_text())
        return 0
    # SIGTERM stops the exporter as Ctrl-C does.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        return serve(args)
    except KeyboardInterrupt:
        return 0
