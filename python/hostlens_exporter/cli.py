"""The command line: hostlens-exporter [--listen HOST:PORT] [--top N]
[--read-timeout SECONDS]."""

import argparse
import signal
import socket
import sys

from .disks import DiskSampler, disk_collector
from .host_collectors import (collect_cpu, collect_filesystems, collect_memory,
                              collect_process_count, collect_sockets)
from .process_collectors import TrafficCollector, collect_top_processes
from .process_times import readable as process_times_readable
from .scrape import Collector, Scraper
from .server import ExporterServer

DEFAULT_LISTEN = "127.0.0.1:9855"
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


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="hostlens-exporter",
        description="Serves host metrics from hostlens to Prometheus at /metrics.")
    parser.add_argument("--listen", type=listen_address, default=DEFAULT_LISTEN,
                        metavar="HOST:PORT",
                        help=f"address to listen on (default {DEFAULT_LISTEN}, loopback only; "
                             f"0.0.0.0:PORT or [::]:PORT for every interface)")
    parser.add_argument("--top", type=int, default=10, metavar="N",
                        help="how many processes, those with the largest working set, to "
                             "report one by one (default 10)")
    parser.add_argument("--read-timeout", type=float, default=10.0, metavar="SECONDS",
                        help="how long a connection may wait on its client (default 10)")
    args = parser.parse_args(argv)
    if args.top < 0:
        parser.error("--top must not be negative")
    if args.read_timeout <= 0:
        parser.error("--read-timeout must be positive")
    return args


def shown_address(server):
    host, port = server.server_address[:2]
    return f"[{host}]:{port}" if server.address_family == socket.AF_INET6 else f"{host}:{port}"


def serve(args):
    if not process_times_readable():
        print("hostlens-exporter: process times are read from /proc, which this host lacks; "
              "hostlens_process_cpu_seconds_total is left out", file=sys.stderr, flush=True)
    traffic = TrafficCollector()
    sampler = DiskSampler()
    try:
        if not traffic.wait_until_counting(TRACE_START_TIMEOUT):
            print("hostlens-exporter: the kernel network trace does not count; TCP bytes per "
                  "process are left out", file=sys.stderr, flush=True)
        scraper = Scraper([
            Collector("cpu", collect_cpu),
            Collector("memory", collect_memory),
            Collector("filesystem", collect_filesystems),
            disk_collector(sampler),
            Collector("processes", collect_process_count),
            Collector("sockets", collect_sockets),
            Collector("top_processes", collect_top_processes),
            Collector(traffic.name, traffic.collect),
        ], top=args.top)
        try:
            server = ExporterServer(args.listen, scraper, args.read_timeout)
        except OSError as error:
            print(f"hostlens-exporter: cannot listen: {error}", file=sys.stderr)
            return 1
        with server:
            print(f"hostlens-exporter: serving http://{shown_address(server)}/metrics",
                  flush=True)
            server.serve_forever()
    finally:
        sampler.close()
    return 0


def main(argv=None):
    args = parse_arguments(argv)
    # SIGTERM stops the exporter as Ctrl-C does.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        return serve(args)
    except KeyboardInterrupt:
        return 0
