#!/usr/bin/env python3
"""HTTPS file server on 127.0.0.1 standing in for the vendor's resource server in tests.

Usage: vendor_server.py --root SITE_DIR --certs CERT_DIR [--port N] [--port-file FILE] [--log FILE]
                        [--tls-log FILE] [--silent-port-file FILE]

Serves GET and HEAD of files below SITE_DIR. CERT_DIR receives a test CA (ca.pem) and a
server certificate for 127.0.0.1/localhost signed by it when they are missing. Once listening,
the port is written to --port-file (atomically) and "listening PORT" is printed on stdout.
--silent-port-file receives the port of a second listener that accepts TCP connections and never
reads or answers anything (a TLS hello stays unanswered), written before the main port file.
--log appends one line per request: "METHOD PATH STATUS" (written before the response is sent);
a request that carried a Range header adds " range=<its value> body=<bytes of body to be sent>".
--tls-log appends "tls reused=0|1" for each TLS handshake (1: a resumed session).

Files are served with a strong ETag (from their content), Last-Modified (from their time) and
"Accept-Ranges: bytes". A single byte range ("bytes=A-", "bytes=A-B", "bytes=-N") is answered
with 206 and Content-Range, an unsatisfiable one with 416; If-Range (the ETag or the
Last-Modified text, compared exactly) that does not match gives the whole file with 200.
Several ranges in one request are ignored (200 with the whole file).

A request path may begin with fault prefixes; the rest is handled as a path again, so that
prefixes combine (e.g. /_redirect/2/_nolength/file.zip):
  /_status/<code>/<path>           answer <code> with a small body
  /_redirect/<n>/<path>            302 to /_redirect/<n-1>/<path>; n=0 handles /<path>
  /_to_http/<path>                 302 to http://127.0.0.1:<port>/<path> (plain HTTP is served
                                   on the same port, so a client that follows gets the file)
  /_nolength/<path>                body without Content-Length, ended by closing the connection
  /_drop/<bytes>/<times>/<path>    the first <times> requests of this exact URL get the full
                                   Content-Length, <bytes> bytes of body, then a closed connection
  /_slow/<bytes_per_second>/<path> body throttled to about that rate
  /_at/<byte>/<n>/<path>           the next <n> segments of the path (fault prefixes) apply
                                   only to a request for a single range that holds byte
                                   <byte>; other requests skip them
  /_trickle/<path>                 body at 1 byte per second
  /_stall/<bytes>/<path>           the full Content-Length, <bytes> bytes of body, then nothing
                                   more: the connection stays open until the client leaves
  /_stall_once/<bytes>/<path>      the first request of this exact URL stalls as above, later
                                   ones are served whole
  /_endless/<path>                 the file's bytes again and again without Content-Length,
                                   until the client leaves
  /_norange/<path>                 Range and If-Range are ignored: always 200 with the whole file
                                   (and no Accept-Ranges)
  /_noetag/<path>                  no ETag: Last-Modified is the only validator
  /_range_shift/<n>/<path>         a range is answered from <n> bytes before the asked start
                                   (a negative <n>: after it)
  /_range_416/<path>               every range is answered 416
  /_range_whole/<path>             "Accept-Ranges: bytes" is sent, yet every Range is answered
                                   with the whole file (200)
  /_short_range/<path>             a range is answered 206 with its Content-Range, one byte short
  /_changed_after/<n>/<path>       after the first <n> requests of this exact URL, <path>.next
                                   is served in its place (a file replaced mid-download)
  /_first_range/<path>             a Range of several ranges is answered with its first one
                                   alone (206), as object stores do
  /_corrupt_range/<path>           a range is answered with its middle byte inverted (the whole
                                   file, answered 200, stays intact)
  /_gzip/<path>                    the file gzip-compressed, with "Content-Encoding: gzip", asked
                                   or not (Range is ignored)
  /_encoded/<name>/<path>          the file as it is, labelled "Content-Encoding: <name>"
  /_accept_encoding/<path>         a body of the request's Accept-Encoding value ("none" without
                                   one), for a file that exists
  /_hostile/<kind>/<path>          a request with Range gets a 206 that never ends, until the
                                   client leaves (without Content-Length): <kind> is
                                   after_close (the asked ranges as multipart/byteranges, then
                                   bytes after the closing delimiter), endless_part (one part
                                   "bytes FIRST-99999999999999/*" from the first asked byte on),
                                   endless_preamble or endless_fields (multipart whose preamble,
                                   or whose first part's header fields, go on for ever)
Stops on SIGTERM and SIGINT, and when the process that started it ends.
"""

import argparse
import base64
import email.utils
import fcntl
import gzip
import hashlib
import http.server
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import server_lifetime

CHUNK = 64 * 1024


def _der_item(data, at):
    """(tag, content start, content end) of the DER item at data[at]."""
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def _full_width_signature(pem_path):
    """Whether the certificate's ECDSA signature holds r and s of 32 bytes each (after a
    sign byte). Wine's crypt32 refuses one whose r or s is shorter (its leading zero bytes
    dropped, as DER requires), so every test under Wine would fail its TLS handshakes with
    "CertGetCertificateChain error mask: 0x00000008" for such a certificate."""
    with open(pem_path) as f:
        body = "".join(line for line in f.read().splitlines() if "-----" not in line)
    der = base64.b64decode(body)
    _, at, end = _der_item(der, 0)  # Certificate ::= SEQUENCE
    items = []
    while at < end:
        item = _der_item(der, at)
        items.append(item)
        at = item[2]
    tag, start, stop = items[-1]  # signatureValue BIT STRING: unused-bits byte, then DER
    if tag != 0x03:
        return False
    signature = der[start + 1:stop]
    _, at, end = _der_item(signature, 0)
    for _ in range(2):
        tag, start, stop = _der_item(signature, at)
        if tag != 0x02 or stop - start - (1 if signature[start] == 0 else 0) != 32:
            return False
        at = stop
    return True


def ensure_certificates(cert_dir):
    """Makes ca.pem, server.pem and server.key in cert_dir unless all exist. Signatures
    are drawn again until Wine can read them (_full_width_signature)."""
    os.makedirs(cert_dir, exist_ok=True)
    names = ("ca.pem", "server.pem", "server.key")
    with open(os.path.join(cert_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # several servers may share one folder
        if all(os.path.exists(os.path.join(cert_dir, n)) for n in names):
            return
        with tempfile.TemporaryDirectory(dir=cert_dir) as work:
            def run(*args):
                subprocess.run(["openssl", *args], cwd=work, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

            def until_full_width(make, pem):
                for _ in range(100):  # about one draw in a hundred is short
                    make()
                    if _full_width_signature(os.path.join(work, pem)):
                        return
                raise RuntimeError("no full-width signature for " + pem)
            ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
            until_full_width(lambda: run("req", "-x509", *ec, "-keyout", "ca.key", "-out",
                                         "ca.pem", "-days", "3650", "-subj",
                                         "/CN=Vantorium Test CA"), "ca.pem")
            run("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
                "-subj", "/CN=127.0.0.1")
            with open(os.path.join(work, "server.ext"), "w") as ext:
                ext.write("basicConstraints=critical,CA:FALSE\n"
                          "keyUsage=critical,digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n"
                          "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\n")
            until_full_width(lambda: run(
                "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "825",
                "-extfile", "server.ext", "-out", "server.pem"), "server.pem")
            for name in ("ca.key",) + names:  # ca.pem last: its presence means complete
                os.replace(os.path.join(work, name), os.path.join(cert_dir, name))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VendorTestServer/1"

    def log_message(self, format, *args):  # the --log file replaces the default log
        pass

    def do_GET(self):
        self.handle_path(self.path.split("?", 1)[0], body_mode={}, send_body=True)

    def do_HEAD(self):
        self.handle_path(self.path.split("?", 1)[0], body_mode={}, send_body=False)

    def record(self, status, note=""):
        self.server.record("%s %s %d%s" % (self.command, self.path, status, note))

    def answer(self, status, text, headers=(), note=""):
        body = (text + "\n").encode()
        self.record(status, note)
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_path(self, path, body_mode, send_body):
        parts = path.lstrip("/").split("/")
        head = parts[0]
        try:
            if head == "_status" and len(parts) >= 2:
                code = int(parts[1])
                return self.answer(code, "status %d" % code)
            if head == "_redirect" and len(parts) >= 2:
                hops = int(parts[1])
                rest = "/".join(parts[2:])
                if hops <= 0:
                    return self.handle_path("/" + rest, body_mode, send_body)
                target = "/_redirect/%d/%s" % (hops - 1, rest)
                return self.answer(302, "redirect", [("Location", target)])
            if head == "_to_http":
                target = "http://127.0.0.1:%d/%s" % (self.server.port, "/".join(parts[1:]))
                return self.answer(302, "redirect", [("Location", target)])
            if head == "_nolength":
                body_mode["nolength"] = True
                return self.handle_path("/" + "/".join(parts[1:]), body_mode, send_body)
            if head == "_at" and len(parts) >= 3:
                span = parse_range(self.headers.get("Range") or "", 1 << 62)
                holds = isinstance(span, tuple) and span[0] <= int(parts[1]) <= span[1]
                rest = parts[3:] if holds else parts[3 + int(parts[2]):]
                return self.handle_path("/" + "/".join(rest), body_mode, send_body)
            if head == "_drop" and len(parts) >= 3:
                if self.server.take_drop(self.path, int(parts[2])):
                    body_mode["drop"] = int(parts[1])
                return self.handle_path("/" + "/".join(parts[3:]), body_mode, send_body)
            if head == "_stall" and len(parts) >= 2:
                body_mode["stall"] = int(parts[1])
                return self.handle_path("/" + "/".join(parts[2:]), body_mode, send_body)
            if head == "_stall_once" and len(parts) >= 2:
                if self.server.take_drop(self.path, 1):
                    body_mode["stall"] = int(parts[1])
                return self.handle_path("/" + "/".join(parts[2:]), body_mode, send_body)
            if head == "_endless":
                body_mode["endless"] = True
                body_mode["nolength"] = True
                return self.handle_path("/" + "/".join(parts[1:]), body_mode, send_body)
            if head in ("_norange", "_noetag", "_range_416", "_corrupt_range", "_first_range",
                        "_range_whole", "_short_range"):
                body_mode[head[1:]] = True
                return self.handle_path("/" + "/".join(parts[1:]), body_mode, send_body)
            if head == "_changed_after" and len(parts) >= 3:
                rest = "/" + "/".join(parts[2:])
                if not self.server.take_drop(("changed", self.path), int(parts[1])):
                    rest += ".next"
                return self.handle_path(rest, body_mode, send_body)
            if head == "_range_shift" and len(parts) >= 2:
                body_mode["range_shift"] = int(parts[1])
                return self.handle_path("/" + "/".join(parts[2:]), body_mode, send_body)
            if head == "_trickle":
                body_mode["rate"] = 1
                return self.handle_path("/" + "/".join(parts[1:]), body_mode, send_body)
            if head in ("_gzip", "_accept_encoding"):
                body_mode[head[1:]] = True
                return self.handle_path("/" + "/".join(parts[1:]), body_mode, send_body)
            if head == "_encoded" and len(parts) >= 2:
                body_mode["encoded"] = parts[1]
                return self.handle_path("/" + "/".join(parts[2:]), body_mode, send_body)
            if head == "_hostile" and len(parts) >= 2:
                body_mode["hostile"] = parts[1]
                return self.handle_path("/" + "/".join(parts[2:]), body_mode, send_body)
            if head == "_slow" and len(parts) >= 2:
                body_mode["rate"] = max(1, int(parts[1]))
                return self.handle_path("/" + "/".join(parts[2:]), body_mode, send_body)
        except ValueError:
            return self.answer(400, "bad fault prefix")
        self.send_file(path, body_mode, send_body)

    def resolve(self, path):
        root = self.server.root
        full = os.path.realpath(os.path.join(root, urllib.parse.unquote(path).lstrip("/")))
        if full != root and not full.startswith(root + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def send_file(self, path, body_mode, send_body):
        full = self.resolve(path)
        if full is None:
            return self.answer(404, "not found")
        with open(full, "rb") as f:
            data = f.read()
        if body_mode.get("accept_encoding"):
            data = (self.headers.get("Accept-Encoding") or "none").encode()
            body_mode["norange"] = True
        encoding = None
        if body_mode.get("gzip"):
            data = gzip.compress(data)
            encoding = "gzip"
        elif body_mode.get("encoded"):
            encoding = body_mode["encoded"]
        if encoding:
            body_mode["norange"] = True
            body_mode["noetag"] = True
        etag = None if body_mode.get("noetag") else '"%s"' % hashlib.sha256(data).hexdigest()[:32]
        modified = email.utils.formatdate(os.stat(full).st_mtime, usegmt=True)
        length = len(data)
        status, span = self.choose_range(body_mode, etag, modified, length)
        asked = self.headers.get("Range")
        if body_mode.get("hostile") and asked and send_body:
            return self.send_hostile(body_mode["hostile"], data, asked)
        if status == 416:
            return self.answer(416, "range not satisfiable",
                               [("Content-Range", "bytes */%d" % length)],
                               note=" range=%s body=0" % asked)
        headers = [("Last-Modified", modified)]
        if encoding:
            headers.append(("Content-Encoding", encoding))
        if etag:
            headers.append(("ETag", etag))
        if not body_mode.get("norange"):
            headers.append(("Accept-Ranges", "bytes"))
        if status == 206:
            first, last = span
            data = data[first:last + 1]
            if body_mode.get("short_range"):
                data = data[:-1]
            if body_mode.get("corrupt_range"):
                middle = len(data) // 2
                data = data[:middle] + bytes([data[middle] ^ 0xFF]) + data[middle + 1:]
            headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, length)))
        note = ""
        if asked is not None:
            sent = len(data) if send_body else 0
            for cut in ("stall", "drop"):
                if cut in body_mode:
                    sent = min(sent, body_mode[cut])
            note = " range=%s body=%d" % (asked, sent)
        self.record(status, note)
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Type", "application/octet-stream")
        if body_mode.get("nolength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if not send_body:
            return
        if "stall" in body_mode:
            self.wfile.write(data[: body_mode["stall"]])
            self.wfile.flush()
            self.close_connection = True
            return self.hold_until_client_leaves()
        if body_mode.get("endless"):
            return self.write_endless(data)
        if "drop" in body_mode:
            self.write_body(data[: body_mode["drop"]], body_mode.get("rate"))
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)  # abrupt: no TLS close_notify
            return
        self.write_body(data, body_mode.get("rate"))
        if body_mode.get("nolength"):
            self.wfile.flush()
            if isinstance(self.connection, ssl.SSLSocket):
                try:
                    self.connection.unwrap()  # a clean TLS end marks the body's end
                except (OSError, ssl.SSLError):
                    pass

    def send_hostile(self, kind, data, asked):
        """A 206 to `asked` ("bytes=A-B,C-D") that goes on until the client leaves."""
        spans = [tuple(int(n) for n in item.split("-"))
                 for item in asked.split("=", 1)[1].split(",")]
        boundary = "HOSTILE"
        self.record(206, " range=%s body=endless" % asked)
        self.send_response(206)
        if kind == "endless_part":
            self.send_header("Content-Range", "bytes %d-99999999999999/*" % spans[0][0])
        else:
            self.send_header("Content-Type", "multipart/byteranges; boundary=" + boundary)
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        if kind == "endless_part":
            self.wfile.write(data[spans[0][0]:])
        elif kind == "after_close":
            for first, last in spans:
                self.wfile.write(("\r\n--%s\r\nContent-Range: bytes %d-%d/%d\r\n\r\n"
                                  % (boundary, first, last, len(data))).encode())
                self.wfile.write(data[first:last + 1])
            self.wfile.write(("\r\n--%s--\r\n" % boundary).encode())
        elif kind == "endless_fields":
            self.wfile.write(("--%s\r\n" % boundary).encode())
        filler = {"endless_preamble": b"preamble text\r\n",
                  "endless_fields": b"X-Padding: more\r\n"}.get(kind, b"\0" * 1024)
        self.write_endless(filler)

    def choose_range(self, body_mode, etag, modified, length):
        """(200, None), (206, (first, last)) or (416, None) for this request."""
        asked = self.headers.get("Range")
        if asked is None or body_mode.get("norange") or body_mode.get("range_whole"):
            return 200, None
        validator = self.headers.get("If-Range")
        if validator is not None:
            if validator.startswith('"'):
                holds = validator == etag
            else:
                holds = not validator.startswith("W/") and validator == modified
            if not holds:
                return 200, None
        if body_mode.get("first_range"):
            asked = asked.split(",", 1)[0]
        span = parse_range(asked, length)
        if span is None:
            return 200, None
        if span == "unsatisfiable" or body_mode.get("range_416"):
            return 416, None
        first, last = span
        return 206, (max(0, first - body_mode.get("range_shift", 0)), last)

    def hold_until_client_leaves(self, limit=3600):
        """Sends nothing more and waits until the client closes (or the limit passes)."""
        self.connection.settimeout(1.0)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(1):
                    return
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError):
                return

    def write_endless(self, data):
        block = (data or b"\0") * max(1, CHUNK // max(1, len(data)))
        try:
            while True:
                self.wfile.write(block)
        except (OSError, ssl.SSLError):
            pass  # the client left

    def write_body(self, data, rate):
        if not rate:
            self.wfile.write(data)
            return
        step = max(1, rate // 20)
        for start in range(0, len(data), step):
            self.wfile.write(data[start:start + step])
            self.wfile.flush()
            time.sleep(step / rate)


def parse_range(text, length):
    """(first, last) of one byte range, "unsatisfiable", or None for a header to ignore."""
    unit, _, ranges = text.partition("=")
    if unit.strip().lower() != "bytes" or "," in ranges:
        return None
    start, dash, end = ranges.strip().partition("-")
    try:
        if not dash:
            return None
        if not start:  # the last N bytes
            count = int(end)
            return (max(0, length - count), length - 1) if count > 0 and length else "unsatisfiable"
        first = int(start)
        last = int(end) if end else length - 1
    except ValueError:
        return None
    if first >= length:
        return "unsatisfiable"
    if last < first:
        return None
    return first, min(last, length - 1)


class VendorServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, root, port, context, log_path, tls_log_path=None):
        self.root = os.path.realpath(root)
        self.tls_log_path = tls_log_path
        self.context = context
        self.log_path = log_path
        self.lock = threading.Lock()
        self.drops = {}
        super().__init__(("127.0.0.1", port), Handler)
        self.port = self.server_address[1]

    def record(self, line):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a") as log:
            log.write(line + "\n")

    def record_handshake(self, request):
        if not self.tls_log_path:
            return
        with self.lock, open(self.tls_log_path, "a") as log:
            log.write("tls reused=%d\n" % (1 if request.session_reused else 0))

    def take_drop(self, url, times):
        with self.lock:
            seen = self.drops.get(url, 0)
            self.drops[url] = seen + 1
            return seen < times

    def finish_request(self, request, client_address):
        # TLS is set up here, on the request's own thread; a first byte other than a TLS
        # handshake record means plain HTTP on the same port.
        request.settimeout(30)
        try:
            first = request.recv(1, socket.MSG_PEEK)
        except OSError:
            return
        if first == b"\x16":
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (OSError, ssl.SSLError):
                return  # e.g. the client refused our certificate
            self.record_handshake(request)
        try:
            Handler(request, client_address, self)
        finally:
            if isinstance(request, ssl.SSLSocket):
                try:
                    request.close()
                except OSError:
                    pass

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-response are normal in fault tests


def start_silent_listener():
    """A socket that accepts TCP and never answers; returns its port."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    held = []  # accepted connections stay open and unread until the server ends

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)
    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]



def main():
    parser = argparse.ArgumentParser(description="HTTPS test vendor server")
    parser.add_argument("--root", required=True)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    parser.add_argument("--tls-log")
    server_lifetime.add_arguments(parser)
    parser.add_argument("--silent-port-file")
    args = parser.parse_args()

    ensure_certificates(args.certs)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.certs, "server.pem"),
                            os.path.join(args.certs, "server.key"))
    server = VendorServer(args.root, args.port, context, args.log, args.tls_log)

    server_lifetime.bind(server, args)

    if args.silent_port_file:
        server_lifetime.write_port_file(args.silent_port_file, start_silent_listener())
    server_lifetime.serve(server, args, server.port)


if __name__ == "__main__":
    sys.exit(main())
