#!/usr/bin/env python3
"""HTTP CONNECT proxy on 127.0.0.1 for tests: the kind of proxy that HTTPS clients tunnel through.

Usage: connect_proxy.py [--port N] [--port-file FILE] [--log FILE]

Answers "CONNECT host:port" by opening a TCP connection to the target and relaying bytes both
ways until either side closes. Only loopback targets (127.0.0.1, localhost, ::1) are tunnelled
(403 otherwise); any other method gets 405. Once listening, the port is written to --port-file
(atomically) and "listening PORT" is printed on stdout. --log appends one line per request,
"METHOD TARGET STATUS", e.g. "CONNECT 127.0.0.1:8443 200", written before the answer is sent.
Stops on SIGTERM and SIGINT, and when the process that started it ends.
"""

import argparse
import os
import select
import socket
import socketserver
import sys
import threading

import server_lifetime

LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "::1", "[::1]")
HEADER_LIMIT = 16 * 1024


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        client.settimeout(30)
        head = b""
        while b"\r\n\r\n" not in head:
            block = client.recv(4096)
            if not block or len(head) > HEADER_LIMIT:
                return
            head += block
        request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
        fields = request_line.split()
        method, target = (fields[0], fields[1]) if len(fields) == 3 else ("?", "?")
        if method != "CONNECT":
            return self.answer(method, target, 405, "Method Not Allowed")
        host, _, port = target.rpartition(":")
        if host not in LOOPBACK_HOSTS or not port.isdigit():
            return self.answer(method, target, 403, "Forbidden")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except OSError:
            return self.answer(method, target, 502, "Bad Gateway")
        with upstream:
            self.answer(method, target, 200, "Connection established")
            # Bytes that followed the header already belong to the tunnel.
            rest = head.split(b"\r\n\r\n", 1)[1]
            if rest:
                upstream.sendall(rest)
            relay(client, upstream)

    def answer(self, method, target, status, reason):
        self.server.record("%s %s %d" % (method, target, status))
        self.request.sendall(("HTTP/1.1 %d %s\r\n\r\n" % (status, reason)).encode())


def relay(a, b):
    """Copies bytes between the sockets until one side closes or goes quiet for 30 s."""
    a.settimeout(None)
    b.settimeout(None)
    peers = {a: b, b: a}
    while True:
        ready, _, _ = select.select([a, b], [], [], 30)
        if not ready:
            return
        for source in ready:
            try:
                block = source.recv(65536)
            except OSError:
                return
            if not block:
                return
            try:
                peers[source].sendall(block)
            except OSError:
                return


class ConnectProxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, log_path):
        self.log_path = log_path
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)

    def record(self, line):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a") as log:
            log.write(line + "\n")

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-tunnel are normal



def main():
    parser = argparse.ArgumentParser(description="HTTP CONNECT proxy for tests")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    server_lifetime.add_arguments(parser)
    args = parser.parse_args()

    server = ConnectProxy(args.port, args.log)
    port = server.server_address[1]

    server_lifetime.bind(server, args)

    server_lifetime.serve(server, args, port)


if __name__ == "__main__":
    sys.exit(main())
