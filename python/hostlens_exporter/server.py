"""The HTTP side: /metrics, a small index page, and nothing else, over
HTTPS and behind basic authentication when the web configuration says so.

Every connection gets a thread of its own, so a slow or stalled client holds
up only itself, and every socket operation has a timeout, so such a client
cannot hold its thread for ever. The TLS handshake, too, happens on the
connection's own thread, never on the one that accepts connections."""

import socketserver
import sys
import traceback
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

from .exposition import CONTENT_TYPE
from .web_config import WebConfigError

ALLOWED_METHODS = "GET, HEAD"
INDEX_PAGE = b"""<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>hostlens exporter</title></head>
<body>
<h1>hostlens exporter</h1>
<p><a href="/metrics">Metrics</a></p>
</body>
</html>
"""


class MetricsHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keeps the scraper's connection open between scrapes
    server_version = "hostlens-exporter"
    _config = None  # the web configuration this request is answered under

    def setup(self):
        self.timeout = self.server.read_timeout
        super().setup()

    def do_GET(self):
        self._serve(with_body=True)

    def do_HEAD(self):
        self._serve(with_body=False)

    def __getattr__(self, name):
        # http.server looks for do_<METHOD>; every other method is refused.
        if name.startswith("do_"):
            return self._refuse_method
        raise AttributeError(name)

    def _serve(self, with_body):
        if not self._authorized(with_body):
            return
        path = urlsplit(self.path).path
        if path == "/metrics":
            self._serve_metrics(with_body)
        elif path == "/":
            self._send(HTTPStatus.OK, "text/html; charset=utf-8", INDEX_PAGE, with_body)
        else:
            self._send(HTTPStatus.NOT_FOUND, "text/plain; charset=utf-8", b"Not found\n",
                       with_body)

    def _serve_metrics(self, with_body):
        try:
            exposition = self.server.scraper.scrape()
        except Exception:
            traceback.print_exc()
            self._send(HTTPStatus.INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8",
                       b"The scrape failed; see the exporter's standard error\n", with_body)
            return
        self._send(HTTPStatus.OK, CONTENT_TYPE, exposition, with_body)

    def _authorized(self, with_body):
        """Whether the request may be answered; when not, answers it."""
        if self.server.web_config is None:
            return True
        try:
            self._config = self.server.web_config.current()
        except WebConfigError:
            # Already on standard error, once. Nothing is answered while the
            # configuration is unusable: it may have been meant to protect it.
            self._send(HTTPStatus.INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8",
                       b"The web configuration is unusable; see the exporter's standard "
                       b"error\n", with_body)
            return False
        authenticator = self._config.authenticator
        if authenticator is None or authenticator.allows(self.headers.get("Authorization")):
            return True
        self._send(HTTPStatus.UNAUTHORIZED, "text/plain; charset=utf-8", b"Unauthorized\n",
                   with_body, headers={"WWW-Authenticate": 'Basic realm="hostlens-exporter"'})
        return False

    def _refuse_method(self):
        # The request may carry a body that is not read: the connection
        # cannot be used again.
        self.close_connection = True
        if not self._authorized(with_body=True):
            return
        self._send(HTTPStatus.METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
                   b"Method not allowed\n", with_body=True,
                   headers={"Allow": ALLOWED_METHODS, "Connection": "close"})

    def _send(self, status, content_type, body, with_body, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        configured = self._config.headers if self._config is not None else {}
        for name, value in {**configured, **(headers or {})}.items():
            self.send_header(name, value)
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def log_message(self, format, *args):
        pass  # no access log: a scrape every few seconds would flood it


class ExporterServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, scraper, read_timeout, web_config=None):
        family, _, _, _, sockaddr = address
        self.address_family = family
        self.scraper = scraper
        self.read_timeout = read_timeout
        self.web_config = web_config
        super().__init__(sockaddr, MetricsHandler)

    @property
    def scheme(self):
        return "https" if self.web_config is not None and self.web_config.uses_tls else "http"

    def finish_request(self, request, client_address):
        if self.scheme == "http":
            super().finish_request(request, client_address)
            return
        try:
            context = self.web_config.current().tls_context
        except WebConfigError:
            return  # already on standard error; the connection is closed unanswered
        # The handshake runs under the read timeout, on this connection's thread.
        request.settimeout(self.read_timeout)
        with context.wrap_socket(request, server_side=True) as tls_connection:
            super().finish_request(tls_connection, client_address)
            self.shutdown_request(tls_connection)

    def server_bind(self):
        # HTTPServer.server_bind would also look the host name up, which
        # can wait on DNS; nothing here needs it.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, OSError):
            return  # the client went away or stalled past the timeout
        super().handle_error(request, client_address)
