#!/usr/bin/env python3
"""GUI launcher benchmark under Xvfb, side by side in one run:
 1. CPU per second of wall time while the progress popup shows a slow download;
 2. time from start to the software running when it is up to date, against
    gui_bench_baseline (a hidden GLFW window with a GL context plus one fetch);
 3. peak RSS of a first install of a 1 GiB zip (and of a smaller one) minus that
    of an up-to-date start.

Usage: bench/gui.py [--runs N] [--big-mib N] [--small-mib N] (see --help)
Builds the launcher (Release, manifest on a loopback port) and the baseline in
build-bench/, installs the launcher with cmake --install into a temp folder,
serves the vendor site from its own nginx and runs its own Xvfb (:300-:350)."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

import benchlib as b

BASELINE = os.path.join(b.BUILD, "bench", "gui_bench_baseline")
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
SLOW_RATE = 2 * b.MIB


def cache_value(name):
    with open(os.path.join(b.BUILD, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise RuntimeError(f"{name} not in the build cache")


class Xvfb:
    def __init__(self):
        for number in range(300, 351):
            if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            self.process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24",
                                             "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    self.display = f":{number}"
                    return
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
            self.stop()
        raise RuntimeError("no free X display in :300-:350")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


def cpu_seconds(pid, tid=None):
    path = f"/proc/{pid}/stat" if tid is None else f"/proc/{pid}/task/{tid}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK  # utime, stime


def thread_times(pid):
    """{(tid, name): CPU seconds} of every thread of pid, grouped below by name."""
    times = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            times[(tid, name)] = cpu_seconds(pid, tid)
        except OSError:
            pass  # the thread ended meanwhile
    return times


def thread_group(pid, tid, name):
    if tid == str(pid):
        return "GUI thread"
    return "GL (llvmpipe)" if name.startswith("llvmpipe") else "other threads"


def sample_cpu(pids, seconds, split=None):
    """CPU seconds per wall second of each pid over one window; with `split`
    (a pid), also that process's CPU per wall second by thread group."""
    before = [cpu_seconds(pid) for pid in pids]
    threads_before = thread_times(split) if split else {}
    start = time.monotonic()
    time.sleep(seconds)
    after = [cpu_seconds(pid) for pid in pids]
    threads_after = thread_times(split) if split else {}
    wall = time.monotonic() - start
    shares = [(a - s) / wall for s, a in zip(before, after)]
    if not split:
        return shares
    groups = {}
    for key, value in threads_after.items():
        group = thread_group(split, *key)
        groups[group] = groups.get(group, 0.0) + (value - threads_before.get(key, 0.0)) / wall
    return shares, groups


def window_visible(pid, env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return found.returncode == 0 and found.stdout.strip() != b""


class Vendor:
    """The site, its nginx and the installed launcher folders of one run."""

    def __init__(self, tmp, port):
        self.tmp, self.port = tmp, port
        self.site = os.path.join(tmp, "site")
        os.makedirs(self.site)
        self.ca, cert, key = b.make_certs(tmp)
        self.marker = os.path.join(tmp, "software-started")
        self.key = cache_value("LAUNCHER_KEY")
        self.version = cache_value("LAUNCHER_VERSION")
        self.install = os.path.join(tmp, "install")
        subprocess.run(["cmake", "--install", b.BUILD, "--prefix", self.install], check=True,
                       stdout=subprocess.DEVNULL)
        self.nginx = b.Nginx(os.path.join(tmp, "nginx"), self.site, port, cert, key, SLOW_RATE)
        self.apps = 0

    def make_zip(self, name, data_bytes, files):
        stub = f"#!/bin/sh\n: > '{self.marker}'\n".encode()
        entries = [("vantorium", stub, 0o755)]
        path = os.path.join(self.site, name)
        if files:
            b.write_zip(path, data_bytes, files, seed=len(name), extra=entries)
        else:
            b.write_zip(path, 0, 1, seed=0, extra=entries)

    def publish(self, zip_path):
        """Makes the manifest name the launcher itself and vantorium 1.0.1 at zip_path."""
        with open(os.path.join(self.site, "version_update_info.xml"), "w") as f:
            f.write(f'<?xml version="1.0"?>\n<root>\n'
                    f'    <{self.key} version="{self.version}" url="{self.nginx.url("launcher.zip")}"/>\n'
                    f'    <vantorium major="1" minor="0" patch="1" url="{self.nginx.url(zip_path)}"/>\n'
                    f'</root>\n')

    def fresh_app(self):
        self.apps += 1
        app = os.path.join(self.tmp, f"app{self.apps}")
        shutil.copytree(self.install, app)
        shutil.copy(self.ca, os.path.join(app, "curl-ca-bundle.crt"))
        return app

    def stop(self):
        self.nginx.stop()


def clear_marker(vendor):
    if os.path.exists(vendor.marker):
        os.remove(vendor.marker)


def timed_start(args, cwd, env, vendor, timeout=600):
    """Starts `args` under /usr/bin/time; returns (seconds to marker, seconds to exit, max RSS
    KiB). Seconds to marker is None when the software never started."""
    clear_marker(vendor)
    usage = os.path.join(vendor.tmp, "usage")
    start = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", usage, *args], cwd=cwd,
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started, ended, grace = None, None, None
    deadline = start + timeout
    while time.monotonic() < deadline:
        now = time.monotonic()
        if started is None and os.path.exists(vendor.marker):
            started = now - start
        if ended is None and process.poll() is not None:
            ended = now - start
            grace = now + 2.0  # the detached software may start just after
        if ended is not None and (started is not None or now > grace):
            break
        time.sleep(0.0005)
    if ended is None:
        process.kill()
        process.wait()
        ended = time.monotonic() - start
    with open(usage) as f:
        rss = int(f.read().split()[-1])
    return started, ended, rss


def launcher_path(app):
    return os.path.join(app, "launcher")


def measure_cpu(vendor, env, xvfb, runs, window):
    vendor.publish("slow/slow.zip")
    launcher, xserver, by_thread = [], [], []
    for _ in range(runs):
        app = vendor.fresh_app()
        process = subprocess.Popen([launcher_path(app)], cwd=app, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            partial = os.path.join(app, ".temp", "slow.zip")
            while time.monotonic() < deadline and not (
                    os.path.exists(partial) and os.path.getsize(partial) > 0
                    and window_visible(process.pid, env)):
                if process.poll() is not None:
                    raise RuntimeError("launcher ended before the progress popup showed")
                time.sleep(0.05)
            if time.monotonic() >= deadline:
                raise RuntimeError("the progress popup never showed")
            time.sleep(1.0)
            (ours, server), groups = sample_cpu([process.pid, xvfb.process.pid], window,
                                                split=process.pid)
            if process.poll() is not None:
                raise RuntimeError("launcher ended during the CPU window")
            launcher.append(ours)
            xserver.append(server)
            by_thread.append(groups)
        finally:
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
            process.wait()
    frames, frames_x = [], []
    for _ in range(runs):
        process = subprocess.Popen([BASELINE, "frames", str(window + 2)], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        ours, server = sample_cpu([process.pid, xvfb.process.pid], window)
        process.wait()
        frames.append(ours)
        frames_x.append(server)
    return launcher, xserver, frames, frames_x, by_thread


def measure_start(vendor, env, runs):
    vendor.publish("tiny.zip")
    app = vendor.fresh_app()
    first = timed_start([launcher_path(app)], app, env, vendor)
    if first[0] is None:
        raise RuntimeError("the first install of tiny.zip did not start the software")
    software = os.path.join(app, "vantorium-1.0.x", "vantorium")
    baseline_args = [BASELINE, "start", vendor.nginx.url("version_update_info.xml"), vendor.ca,
                     software]
    ours, bare = [], []
    for index in range(runs):
        order = ("ours", "bare") if index % 2 == 0 else ("bare", "ours")
        for tool in order:
            if tool == "ours":
                result = timed_start([launcher_path(app)], app, env, vendor)
            else:
                result = timed_start(baseline_args, app, env, vendor)
            if result[0] is None:
                raise RuntimeError(f"{tool}: the software did not start")
            (ours if tool == "ours" else bare).append(result)
    return ours, bare


def measure_install(vendor, env, runs, zip_name):
    vendor.publish(zip_name)
    results = []
    for _ in range(runs):
        app = vendor.fresh_app()
        result = timed_start([launcher_path(app)], app, env, vendor, timeout=900)
        if result[0] is None:
            raise RuntimeError(f"the first install of {zip_name} did not start the software")
        results.append(result)
        shutil.rmtree(app)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9, help="up-to-date starts per program")
    parser.add_argument("--cpu-runs", type=int, default=3, help="launchers sampled for CPU")
    parser.add_argument("--cpu-window", type=float, default=5.0, help="seconds per CPU sample")
    parser.add_argument("--install-runs", type=int, default=3, help="first installs per zip size")
    parser.add_argument("--big-mib", type=int, default=1024, help="size of the big install zip")
    parser.add_argument("--small-mib", type=int, default=128, help="size of the small install zip")
    args = parser.parse_args()

    port = b.cached_manifest_port()
    if port is None or not b.port_is_free(port):
        port = b.free_port()
    b.log(f"building launcher and gui_bench_baseline (Release, port {port}) in {b.BUILD}")
    b.build(["launcher", "resources", "gui_bench_baseline"], port)
    with b.scratch("vantorium-bench-gui-") as tmp:
        vendor = Vendor(tmp, port)
        xvfb = None
        try:
            xvfb = Xvfb()
            env = dict(os.environ, DISPLAY=xvfb.display)
            b.log(f"making zips on display {xvfb.display}")
            vendor.make_zip("tiny.zip", 0, 0)
            vendor.make_zip("slow.zip", 48 * b.MIB, 24)
            vendor.make_zip("small.zip", args.small_mib * b.MIB, 100)
            vendor.make_zip("big.zip", args.big_mib * b.MIB, 1000)
            print(f"machine before: {b.machine_load()}")
            b.log("CPU while the progress popup shows")
            cpu = measure_cpu(vendor, env, xvfb, args.cpu_runs, args.cpu_window)
            b.log("up-to-date starts")
            ours, bare = measure_start(vendor, env, args.runs)
            b.log("first installs")
            installs = (measure_install(vendor, env, args.install_runs, "small.zip"),
                        measure_install(vendor, env, args.install_runs, "big.zip"))
            print(f"machine after:  {b.machine_load()}")
        finally:
            if xvfb:
                xvfb.stop()
            vendor.stop()

    report(args, cpu, ours, bare, installs)
    return 0


def report(args, cpu, ours, bare, installs):
    launcher, xserver, frames, frames_x, by_thread = cpu
    med = b.median
    print(f"\n1. CPU per wall second, {args.cpu_runs} windows of {args.cpu_window:.0f} s "
          f"(download throttled to {SLOW_RATE // b.MIB} MiB/s)")
    print(f"  launcher, progress popup shown      {med(launcher):6.3f}  (runs "
          f"{b.spread(launcher)})   Xvfb meanwhile {med(xserver):6.3f}")
    print(f"  baseline, empty frames, no pacing   {med(frames):6.3f}  (runs "
          f"{b.spread(frames)})   Xvfb meanwhile {med(frames_x):6.3f}")
    groups = sorted({name for run in by_thread for name in run})
    print("  launcher by thread (median): " + ", ".join(
        f"{name} {med([run.get(name, 0.0) for run in by_thread]):.3f}" for name in groups))

    to_run = [r[0] for r in ours]
    bare_run = [r[0] for r in bare]
    ratio = med(to_run) / med(bare_run)
    print(f"\n2. Start to software running, up to date, {args.runs} runs each")
    print(f"  launcher  median {med(to_run) * 1000:7.1f} ms (runs {b.spread(to_run)} s), "
          f"exit after {med([r[1] for r in ours]) * 1000:7.1f} ms")
    print(f"  baseline  median {med(bare_run) * 1000:7.1f} ms (runs {b.spread(bare_run)} s), "
          f"exit after {med([r[1] for r in bare]) * 1000:7.1f} ms")
    print(f"  ratio launcher/baseline {ratio:.2f}  (goal <= 1.2: {'met' if ratio <= 1.2 else 'MISSED'})")

    up_to_date = med([r[2] for r in ours]) / 1024
    print(f"\n3. Peak RSS (MiB), first install vs up-to-date start, {args.install_runs} installs each")
    extra = 0.0
    for size, runs in zip((args.small_mib, args.big_mib), installs):
        install = med([r[2] for r in runs]) / 1024
        extra = install - up_to_date
        print(f"  first install, {size:5} MiB zip  median {install:6.1f}  (runs "
              f"{b.spread([r[2] / 1024 for r in runs])}), software running after "
              f"{med([r[0] for r in runs]):.1f} s")
    print(f"  up-to-date start             median {up_to_date:6.1f}  (runs "
          f"{b.spread([r[2] / 1024 for r in ours])})")
    print(f"  baseline program             median {med([r[2] for r in bare]) / 1024:6.1f}")
    print(f"  difference at {args.big_mib} MiB: {extra:.1f} MiB  "
          f"(goal < 16: {'met' if extra < 16 else 'MISSED'})")


if __name__ == "__main__":
    sys.exit(main())
