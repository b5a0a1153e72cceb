"""How the test servers (vendor_server.py, connect_proxy.py) end: on SIGTERM and SIGINT,
when the process that started them ends (a POSIX test), when a test under Wine writes their
stop file or removes its folder, and after a time limit. Imported by those scripts, which run from this folder."""

import os
import signal
import tempfile
import threading
import time


def add_arguments(parser):
    """The command-line options of the lifetime below."""
    # A test under Wine cannot signal us: it writes the stop file, and waits for the ended file.
    parser.add_argument("--stop-file")
    parser.add_argument("--ended-file")
    # Under Wine nothing else ends us when the test program is killed.
    parser.add_argument("--max-seconds", type=float)


def bind(server, args):
    """Ends `server` (a socketserver) as the module says; call before serve_forever()."""
    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def watch_parent(parent):
        # A test process that crashed cannot stop us; don't outlive it (and hold its port).
        while os.getppid() == parent:
            time.sleep(0.5)
        server.shutdown()
    # Started by a test under Wine (the one caller that gives a time limit), our parent is a
    # process of Wine's that may end at any moment after our start, not the test program:
    # the stop file's folder and the time limit end us there instead.
    if not args.max_seconds:
        threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()

    def watch_stop_file(path):
        # Its folder gone means the test is gone too. A handler that holds the shutdown up
        # does not keep us beyond 5 s.
        while not os.path.exists(path) and os.path.isdir(os.path.dirname(path)):
            time.sleep(0.1)
        threading.Thread(target=server.shutdown, daemon=True).start()
        time.sleep(5)
        if args.ended_file and os.path.isdir(os.path.dirname(args.ended_file)):
            open(args.ended_file, "w").close()
        os._exit(0)
    if args.stop_file:
        threading.Thread(target=watch_stop_file, args=(args.stop_file,), daemon=True).start()
    if args.max_seconds:
        limit = threading.Timer(args.max_seconds, os._exit, args=(0,))
        limit.daemon = True
        limit.start()


def write_port_file(path, port):
    """Writes `port` to `path` whole or not at all."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".port-")
    with os.fdopen(fd, "w") as f:
        f.write("%d\n" % port)
    os.replace(temp, path)


def serve(server, args, port):
    """Says where `server` listens (the port file, then "listening N" on standard output)
    and serves until it is shut down; the ended file is written however serving ends."""
    if args.port_file:
        write_port_file(args.port_file, port)
    print("listening %d" % port, flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
        server.server_close()
    finally:
        if args.ended_file:
            open(args.ended_file, "w").close()
