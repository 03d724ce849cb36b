#!/usr/bin/python3
"""Runs a test that starts an accessibility bus of its own beside a desktop whose accessibility bus
is up, and fails when the desktop's bus is gone afterwards: a screen reader of the user's session
would have lost every application mid-run.

The desktop's bus is stood for by a listening socket where the at-spi bus launcher of a session puts
it: "$XDG_RUNTIME_DIR/at-spi/bus" and, in a session without XDG_RUNTIME_DIR, "~/.cache/at-spi/bus".
The test runs once beside each, with HOME and XDG_RUNTIME_DIR pointing at throwaway folders.

    python3 desktop_bus_survives.py -- python3 atspi_registration.py --zarn ... --sim ...
"""

import os
import socket
import subprocess
import sys
import tempfile


def desktop_bus(folder):
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "bus")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(4)
    return path, listener, os.stat(path).st_ino


def still_there(path, inode):
    try:
        if os.stat(path).st_ino != inode:
            return False
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        probe.connect(path)
        probe.close()
        return True
    except OSError:
        return False


def main():
    if "--" not in sys.argv:
        print("usage: desktop_bus_survives.py -- COMMAND...", flush=True)
        return 2
    command = sys.argv[sys.argv.index("--") + 1:]
    failures = []
    for with_runtime_folder in (True, False):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ)
            env["HOME"] = home
            env.pop("XDG_CACHE_HOME", None)
            if with_runtime_folder:
                runtime = os.path.join(home, "run")
                env["XDG_RUNTIME_DIR"] = runtime
                folder = os.path.join(runtime, "at-spi")
            else:
                env.pop("XDG_RUNTIME_DIR", None)
                folder = os.path.join(home, ".cache", "at-spi")
            path, listener, inode = desktop_bus(folder)
            try:
                print("the desktop's accessibility bus:", path.replace(home, "~"), flush=True)
                code = subprocess.call(command, env=env)
                if code != 0:
                    failures.append("the test failed beside %s (exit code %d)" % (path.replace(home, "~"), code))
                if not still_there(path, inode):
                    failures.append("the desktop's accessibility bus %s is gone" % path.replace(home, "~"))
            finally:
                listener.close()
    for failure in failures:
        print("FAIL:", failure, flush=True)
    if not failures:
        print("PASS", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
