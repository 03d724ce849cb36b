#!/usr/bin/python3
"""Drives the terminal's registration screen from outside the process, through AT-SPI, the way a
screen reader or an automation tool does: it finds the fields and the button by their accessible
names, types into the fields, presses the button and reads what the screen then says.

It starts a D-Bus session and an X server of its own, e.g.
    python3 atspi_registration.py --zarn build/zarn --sim build/backoffice-sim
and gives them a runtime folder of its own: the accessibility bus that the session starts puts its
socket there ("$XDG_RUNTIME_DIR/at-spi/bus", else "~/.cache/at-spi/bus") and removes it when it ends,
so in the user's own folder it would take the desktop's accessibility bus away from the user's
screen reader.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

WRONG_KEY = "Невірний ключ — перевірте та спробуйте ще раз"


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def wait_until(what, probe, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def start_simulator(sim, folder):
    process = subprocess.Popen(
        [sim, "--port", "0", "--db", os.path.join(folder, "backoffice.sqlite"), "--verbose", "--exit-with-stdin"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    base_url = key = None
    for line in process.stdout:
        line = line.strip()
        match = re.search(r"listening on (https?://\S+)", line)
        if match:
            base_url = match.group(1)
        match = re.match(r"registration key: (.+)$", line)
        if match:
            key = match.group(1)
        if line == "ready":
            break
    if not base_url or not key:
        fail("the simulator did not come up")
    return process, base_url, key


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away while we looked
            continue
    return None


TEXT_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)


def find(root, role, name, exact=True):
    roles = role if isinstance(role, tuple) else (role,)

    def matches(node):
        try:
            if node.getRole() not in roles or not node.getState().contains(pyatspi.STATE_SHOWING):
                return False
            return node.name == name if exact else name in (node.name or "")
        except Exception:
            return False
    return pyatspi.findDescendant(root, matches, breadth_first=True)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def type_into(field, value):
    field.queryEditableText().setTextContents(value)
    wait_until("the text to reach the field", lambda: text_of(field) == value, 5)


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = names.index("press") if "press" in names else 0
    action.doAction(index)


def run_in_private_session(argv):
    """Runs this script again inside its own D-Bus session and X server, with a runtime folder of its
    own; answers its exit code."""
    runtime = tempfile.mkdtemp(prefix="zarn-atspi-runtime-")  # mode 0700, as a runtime folder must be
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = runtime
    # Only the session the script starts may be used, never the desktop's.
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    command = ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1280x800x24",
               sys.executable, os.path.abspath(__file__), "--inside-private-session"] + argv
    try:
        return subprocess.call(command, env=env)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zarn", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--inside-private-session", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inside_private_session:
        sys.exit(run_in_private_session(["--zarn", args.zarn, "--sim", args.sim]))

    with tempfile.TemporaryDirectory() as folder:
        sim, base_url, key = start_simulator(args.sim, folder)
        env = dict(os.environ)
        env.update({
            "ZARN_DATA_DIR": os.path.join(folder, "terminal"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "LC_ALL": "C.UTF-8",
        })
        terminal = subprocess.Popen([args.zarn], env=env)
        try:
            app = wait_until("the terminal on the accessibility bus", lambda: application(terminal.pid), 60)
            print("found application:", app.name, flush=True)
            server = wait_until("the field СЕРВЕР", lambda: find(app, TEXT_ROLES, "СЕРВЕР"))
            key_field = find(app, TEXT_ROLES, "КЛЮЧ")
            ok = find(app, pyatspi.ROLE_PUSH_BUTTON, "OK")
            if key_field is None or ok is None:
                fail("the registration screen's key field or OK button has no accessible name")
            if ok.getState().contains(pyatspi.STATE_ENABLED):
                fail("OK is enabled before the fields are filled in")

            type_into(server, base_url)
            type_into(key_field, "not-the-key")
            wait_until("OK to be enabled", lambda: ok.getState().contains(pyatspi.STATE_ENABLED), 5)
            press(ok)
            wait_until("the refusal under the key field",
                       lambda: find(app, pyatspi.ROLE_LABEL, WRONG_KEY) or key_field.description == WRONG_KEY)
            print("a wrong key is refused with:", WRONG_KEY, flush=True)

            type_into(key_field, key)
            wait_until("OK to be enabled again", lambda: ok.getState().contains(pyatspi.STATE_ENABLED), 5)
            press(ok)
            wait_until("the PIN screen", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Увійти"))
            print("registered: the PIN screen is shown", flush=True)
        finally:
            terminal.terminate()
            try:
                terminal.wait(10)
            except subprocess.TimeoutExpired:
                terminal.kill()
            sim.stdin.close()
            try:
                sim.wait(10)
            except subprocess.TimeoutExpired:
                sim.kill()
        requests = sim.stdout.read()
        if "keysjournal/regkey" not in requests:
            fail("the simulator saw no registration request")
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
