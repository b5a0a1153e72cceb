"""Tests of tests/support/connect_proxy.py with real sockets on 127.0.0.1."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
PROXY = os.path.join(SOURCE_DIR, "tests", "support", "connect_proxy.py")


def eventually(condition, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def kill_if_alive(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class EchoServer:
    """Answers every connection on a loopback port by sending back what it reads."""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self.echo, args=(connection,), daemon=True).start()

    @staticmethod
    def echo(connection):
        with connection:
            while True:
                block = connection.recv(65536)
                if not block:
                    return
                connection.sendall(block)

    def close(self):
        self.socket.close()


class ConnectProxyTest(unittest.TestCase):
    def setUp(self):
        self._temp = tempfile.TemporaryDirectory(prefix="proxy-test-")
        self.dir = self._temp.name
        self.log = os.path.join(self.dir, "proxy.log")
        port_file = os.path.join(self.dir, "port")
        self.proxy = subprocess.Popen(
            [sys.executable, "-B", PROXY, "--port-file", port_file, "--log", self.log],
            stdout=subprocess.DEVNULL)
        self.assertTrue(eventually(lambda: os.path.exists(port_file)), "proxy did not listen")
        with open(port_file) as f:
            self.port = int(f.read())
        self.echo = EchoServer()

    def tearDown(self):
        self.proxy.terminate()
        self.proxy.wait(10)
        self.echo.close()
        self._temp.cleanup()

    def request(self, head):
        """Sends `head` to the proxy; returns the socket and the proxy's answer line."""
        client = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        client.sendall(head)
        answer = b""
        while b"\r\n\r\n" not in answer:
            block = client.recv(1)
            if not block:
                break
            answer += block
        return client, answer.split(b"\r\n", 1)[0].decode()

    def log_lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def test_tunnels_both_ways_and_logs_the_connect_line(self):
        target = "127.0.0.1:%d" % self.echo.port
        # Bytes sent right behind the header go through the tunnel too.
        client, answer = self.request(
            b"CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\nearly " % (target.encode(), target.encode()))
        with client:
            self.assertEqual(answer, "HTTP/1.1 200 Connection established")
            payload = os.urandom(300 * 1024)
            client.sendall(payload)
            received = b""
            expected = b"early " + payload
            while len(received) < len(expected):
                block = client.recv(65536)
                if not block:
                    break
                received += block
            self.assertEqual(received, expected)
        self.assertEqual(self.log_lines(), ["CONNECT %s 200" % target])

    def test_refuses_other_methods_and_targets_off_loopback(self):
        cases = [(b"GET http://127.0.0.1:%d/ HTTP/1.1\r\n\r\n" % self.echo.port, "405",
                  "GET http://127.0.0.1:%d/ 405" % self.echo.port),
                 (b"CONNECT 192.0.2.1:443 HTTP/1.1\r\n\r\n", "403", "CONNECT 192.0.2.1:443 403"),
                 (b"CONNECT example.com:443 HTTP/1.1\r\n\r\n", "403", "CONNECT example.com:443 403"),
                 (b"CONNECT 127.0.0.1:notaport HTTP/1.1\r\n\r\n", "403",
                  "CONNECT 127.0.0.1:notaport 403")]
        for head, status, line in cases:
            with self.subTest(head=head):
                client, answer = self.request(head)
                client.close()
                self.assertEqual(answer.split()[1], status)
                self.assertEqual(self.log_lines()[-1], line)

    def test_a_target_that_does_not_answer_gets_502(self):
        closed = socket.create_server(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        client, answer = self.request(b"CONNECT 127.0.0.1:%d HTTP/1.1\r\n\r\n" % port)
        client.close()
        self.assertEqual(answer, "HTTP/1.1 502 Bad Gateway")

    def test_ends_when_the_process_that_started_it_ends(self):
        # A parent that starts the proxy, waits until it listens, prints its pid and ends.
        port_file = os.path.join(self.dir, "orphan-port")
        starter = ("import os, subprocess, sys, time\n"
                   "p = subprocess.Popen([sys.executable, '-B', %r, '--port-file', %r],"
                   " stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
                   "while not os.path.exists(%r) and p.poll() is None: time.sleep(0.05)\n"
                   "print(p.pid)\n" % (PROXY, port_file, port_file))
        pid = int(subprocess.run([sys.executable, "-c", starter], capture_output=True,
                                 text=True, timeout=30, check=True).stdout)
        self.addCleanup(kill_if_alive, pid)

        def ended():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().split(") ", 1)[1].startswith("Z")
            except FileNotFoundError:
                return True
        self.assertTrue(eventually(ended), "the proxy outlived its parent")


if __name__ == "__main__":
    unittest.main()
