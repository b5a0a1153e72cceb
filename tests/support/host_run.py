"""Runs one program of the host to its end for a test under Wine, which can start a Linux
program but not wait for it or read its output: the program's arguments come NUL-terminated
in --argv-file, its standard output and error go together to --output, its exit status
(minus the signal number when a signal ended it) to --status, and then the ended file is
written. The stop file or the time limit kills it with what it started. Run from this folder."""

import argparse
import os
import signal
import subprocess
import time

import server_lifetime


def main():
    parser = argparse.ArgumentParser(description="run a host program for a test under Wine")
    parser.add_argument("--argv-file", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--status", required=True)
    server_lifetime.add_arguments(parser)
    args = parser.parse_args()

    argv = open(args.argv_file, "rb").read().split(b"\0")[:-1]
    env = dict(os.environ)
    # The environment passes through Wine, whose PATH names Windows folders.
    env["PATH"] = "/usr/local/bin:/usr/bin:/bin:" + env.get("PATH", "")
    deadline = time.monotonic() + (args.max_seconds or 600)
    with open(args.output, "wb") as output:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=output,
                                 stderr=subprocess.STDOUT, env=env, start_new_session=True)
        while child.poll() is None:
            stopped = args.stop_file and os.path.exists(args.stop_file)
            if stopped or time.monotonic() > deadline:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
                break
            time.sleep(0.02)
    temp = args.status + ".part"
    with open(temp, "w") as f:
        f.write("%d\n" % child.returncode)
    os.replace(temp, args.status)
    if args.ended_file:
        open(args.ended_file, "w").close()


if __name__ == "__main__":
    main()
