"""Starting and stopping hostlens-exporter (and other servers) in tests:
each in a process of its own, on a loopback port of its own, with its
output in files that the test reads while it runs."""

import http.client
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from exposition_parser import parse

START_TIMEOUT = 60
SERVING = re.compile(r"serving (https?)://(\S+)/metrics")


def wait_until(condition, timeout, what):
    """Polls condition until it gives a true value, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up after {timeout} s waiting for {what}")
        time.sleep(0.05)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def children_of(pid):
    try:
        children = Path(f"/proc/{pid}/task/{pid}/children").read_text()
        return [int(child) for child in children.split()]
    except OSError:
        return []


class Server:
    """A server process whose output goes to files in a folder of its own."""

    def __init__(self, command, name):
        self.name = name
        self.folder = tempfile.TemporaryDirectory(prefix=f"hostlens-{name}-")
        self.directory = Path(self.folder.name)
        self.stdout_path, self.stderr_path = self.directory / "stdout", self.directory / "stderr"
        self.started_at = time.time()
        with open(self.stdout_path, "wb") as stdout, open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([os.fspath(part) for part in command],
                                            stdin=subprocess.DEVNULL, stdout=stdout,
                                            stderr=stderr)

    def output(self):
        return (self.stdout_path.read_text(errors="replace")
                + self.stderr_path.read_text(errors="replace"))

    def require_running(self):
        if self.process.poll() is not None:
            raise AssertionError(f"{self.name} exited with {self.process.returncode}:"
                                 f"\n{self.output()}")

    def stop(self, signal_number=signal.SIGTERM, timeout=30):
        """Sends the signal and returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"{self.name} did not stop on signal "
                                 f"{signal_number} within {timeout} s") from None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.folder.cleanup()


class Exporter(Server):
    """hostlens-exporter on a free loopback port, run by this interpreter,
    optionally through a wrapper command (setpriv). With TLS, requests trust
    what ssl_context trusts; authorization goes with every request."""

    def __init__(self, *arguments, wrapper=(), listen_option="--listen", ssl_context=None,
                 authorization=None):
        super().__init__([*wrapper, sys.executable, "-m", "hostlens_exporter",
                          listen_option, "127.0.0.1:0", *arguments], "exporter")
        try:
            self.scheme, self.address = wait_until(self._serving_address, START_TIMEOUT,
                                                   "the exporter to serve")
        except BaseException:
            self.close()
            raise
        self.host, port = self.address.rsplit(":", 1)
        self.port = int(port)
        self.ssl_context = ssl_context
        self.authorization = authorization

    def _serving_address(self):
        match = SERVING.search(self.stdout_path.read_text(errors="replace"))
        if not match:
            self.require_running()
        return match and match.groups()

    def connect(self, timeout=30):
        if self.scheme == "https":
            return http.client.HTTPSConnection(self.host, self.port, timeout=timeout,
                                               context=self.ssl_context)
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def request(self, path="/metrics", method="GET", timeout=30, authorization=None):
        """(status, headers, body) of one request on a connection of its own."""
        connection = self.connect(timeout)
        authorization = authorization or self.authorization
        try:
            connection.request(method, path, headers={"Authorization": authorization}
                               if authorization else {})
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def scrape(self):
        status, headers, body = self.request()
        if status != 200:
            raise AssertionError(f"/metrics answered {status}: {body!r}")
        return body


def scrape_concurrently(exporter, clients, scrapes_each):
    """([parsed exposition], [failure]) of clients threads each scraping
    scrapes_each times, all at once."""
    results, failures = [], []

    def scrape():
        try:
            for _ in range(scrapes_each):
                results.append(parse(exporter.scrape()))
        except Exception as error:
            failures.append(error)

    threads = [threading.Thread(target=scrape) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results, failures


def as_root_without_capabilities():
    """A setpriv command that runs a program as a process holding no
    capability at all (uid 0 is kept, so the interpreter, which may live in
    root's home, stays readable)."""
    return ["setpriv", "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--"]


def effective_capabilities(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("CapEff:"):
            return int(line.split()[1], 16)
    raise AssertionError(f"no CapEff in /proc/{pid}/status")


def is_privileged():
    return os.geteuid() == 0 and effective_capabilities(os.getpid()) != 0
