"""Shared pieces of the benchmark scripts: the Release build, a scratch folder,
certificates, a loopback nginx, measured child processes and test data."""

import contextlib
import hashlib
import os
import queue
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
MIB = 1 << 20
GIB = 1 << 30


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def machine_load():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.2f} {five:.2f} {fifteen:.2f} on {os.cpu_count()} CPUs"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_is_free(port):
    with socket.socket() as s:
        # A port in TIME_WAIT after the last run is free to nginx, which binds the same way.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def cached_manifest_port():
    """The loopback port the Release build's launcher was configured with, if any."""
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("LAUNCHER_MANIFEST_URL:STRING=https://127.0.0.1:"):
                    return int(line.split(":")[3].split("/")[0])
    except (OSError, ValueError, IndexError):
        pass
    return None


def build(targets, port=None):
    """Configures build-bench as a Release build (tests off) and builds `targets`.
    With `port`, the launcher is built against https://127.0.0.1:<port>."""
    args = ["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DLAUNCHER_TESTS=OFF"]
    if port is None:
        port = cached_manifest_port() or free_port()
    args.append(f"-DLAUNCHER_MANIFEST_URL=https://127.0.0.1:{port}/version_update_info.xml")
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j8", "--target", *targets], check=True,
                   stdout=subprocess.DEVNULL)
    return port


@contextlib.contextmanager
def scratch(prefix):
    """A temp folder on the same disk as the work tree, removed afterwards."""
    path = tempfile.mkdtemp(prefix=prefix)
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def make_certs(folder):
    """A CA and a server certificate for 127.0.0.1 signed by it; returns (ca, cert, key)."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr = os.path.join(folder, "server.key"), os.path.join(folder, "server.csr")
    cert, ext = os.path.join(folder, "server.pem"), os.path.join(folder, "server.ext")
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
                    "-out", ca, "-days", "2", "-subj", "/CN=bench test CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key,
                    "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


NGINX_CONF = """\
daemon off;
master_process off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    types {{ application/zip zip; application/xml xml; }}
    default_type application/octet-stream;
    server {{
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {site};
        location /slow/ {{
            alias {site}/;
            limit_rate {slow_rate};
        }}
    }}
}}
"""


class Nginx:
    """nginx-light serving `site` over HTTPS on 127.0.0.1:`port`; /slow/<path>
    serves the same files at `slow_rate` bytes per second. `template` replaces the
    configuration (the same fields as NGINX_CONF)."""

    def __init__(self, prefix, site, port, cert, key, slow_rate=4 * MIB, template=NGINX_CONF):
        os.makedirs(prefix, exist_ok=True)
        self.prefix, self.port = prefix, port
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(template.format(prefix=prefix, port=port, cert=cert, key=key, site=site,
                                    slow_rate=slow_rate))
        self.process = subprocess.Popen(["nginx", "-p", prefix, "-c", conf, "-e",
                                         os.path.join(prefix, "error.log")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("nginx did not start: " + self.error_log())
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not listen on port %d" % port)

    def error_log(self):
        with contextlib.suppress(OSError), open(os.path.join(self.prefix, "error.log")) as f:
            return f.read()
        return ""

    def url(self, path):
        return f"https://127.0.0.1:{self.port}/{path}"

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class LatencyRelay:
    """A TCP relay on 127.0.0.1 in front of `target_port` that delivers every chunk `delay`
    seconds after it arrived, each way (a round trip of 2 * delay), order kept."""

    def __init__(self, target_port, delay):
        self.target_port, self.delay = target_port, delay
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(128)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
                server = socket.create_connection(("127.0.0.1", self.target_port))
            except OSError:
                return
            for end in (client, server):
                end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self._pipe(client, server)
            self._pipe(server, client)

    def _pipe(self, source, sink):
        chunks = queue.Queue()

        def read():
            while True:
                try:
                    data = source.recv(1 << 16)
                except OSError:
                    data = b""
                chunks.put((time.monotonic() + self.delay, data))
                if not data:
                    return

        def write():
            while True:
                due, data = chunks.get()
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                if not data:
                    with contextlib.suppress(OSError):
                        sink.shutdown(socket.SHUT_WR)
                    return
                try:
                    sink.sendall(data)
                except OSError:
                    return

        threading.Thread(target=read, daemon=True).start()
        threading.Thread(target=write, daemon=True).start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}/{path}"

    def stop(self):
        self.listener.close()


class Measured:
    """One finished child process: wall seconds, peak RSS in KiB, status, output."""

    def __init__(self, seconds, maxrss_kib, status, output):
        self.seconds, self.maxrss_kib, self.status, self.output = seconds, maxrss_kib, status, output


def run_measured(args, cwd=None, env=None, timeout=600):
    """Runs `args` to its end under /usr/bin/time for its peak RSS. Not os.wait4 on
    our own child: Linux carries the forking parent's high-water mark across exec,
    so a child of this (large) Python process would report at least its size."""
    with tempfile.NamedTemporaryFile() as usage, tempfile.TemporaryFile() as out:
        start = time.monotonic()
        process = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", usage.name, *args],
                                   cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        # A blocking wait: Popen.wait(timeout) polls with sleeps of up to 50 ms. A timeout
        # ends the measured program too, not only /usr/bin/time.
        killer = threading.Timer(timeout, lambda: os.killpg(process.pid, signal.SIGKILL))
        killer.start()
        status = process.wait()
        killer.cancel()
        seconds = time.monotonic() - start
        out.seek(0)
        output = out.read().decode(errors="replace")
        lines = open(usage.name).read().split()
    return Measured(seconds, int(lines[-1]) if lines and lines[-1].isdigit() else -1, status, output)


def median(values):
    return statistics.median(values)


def spread(values):
    return f"{min(values):.3f}..{max(values):.3f}"


def file_digest(path):
    digest = hashlib.sha1()
    with open(path, "rb") as f:
        while block := f.read(4 * MIB):
            digest.update(block)
    return digest.hexdigest()


def tree_digest(folder):
    """(file count, total bytes, digest over names and contents) of a folder."""
    digest, count, total = hashlib.sha1(), 0, 0
    for base, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            digest.update(os.path.relpath(path, folder).encode())
            digest.update(file_digest(path).encode())
            count += 1
            total += os.path.getsize(path)
    return count, total, digest.hexdigest()


def write_random_file(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            block = min(left, 8 * MIB)
            f.write(os.urandom(block))
            left -= block


WORDS = ("launcher update version archive texture shader model level sound music player enemy "
         "config world terrain network client server packet buffer frame render window button "
         "progress install folder manifest release patch script module object vector matrix "
         "light shadow camera input").split()


def text_pool(rng, size):
    """Word soup that deflate shrinks to roughly a third, like text and source assets."""
    words, length = [], 0
    while length < size:
        word = rng.choice(WORDS) + (str(rng.randrange(1000)) if rng.random() < 0.3 else "")
        words.append(word)
        length += len(word) + 1
    return (" ".join(words)).encode()[:size]


def write_zip(path, total_bytes, file_count, seed, extra=()):
    """A deflated zip of `file_count` files totalling about `total_bytes`, half of
    them word soup and half random bytes, spread over nested folders. `extra` is a
    list of (name, bytes, unix mode) entries put first."""
    rng = random.Random(seed)
    pool = text_pool(rng, 8 * MIB)
    mean = total_bytes // file_count
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for name, data, mode in extra:
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
        for index in range(file_count):
            size = int(mean * rng.uniform(0.1, 1.9))
            if index % 2:
                data = os.urandom(size)
                name = f"data/pack{index % 7}/blob{index:04d}.bin"
            else:
                size = min(size, len(pool) - 1)
                start = rng.randrange(len(pool) - size)
                data = pool[start:start + size]
                name = f"text/group{index % 11}/sub{index % 3}/doc{index:04d}.txt"
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
