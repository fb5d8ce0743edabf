"""End to end under Xvfb with real X key events: the client started without a
chosen Qt platform runs on X11, and each of the six hot keys reaches its own
action while another program has the focus (read from the hot-key log), Ctrl+E
also while the client's own window has it.

usage: hot_keys_e2e.py BIN_DIR"""

import os
import subprocess
import sys

from x_session import XSession, wait_until

MAIN = lambda name: name.startswith("Brambell_")

# Key as xdotool types it -> the log's label and the action's name.
HOT_KEYS = [
    ("ctrl+Right", "Ctrl+Right -> seek forward"),
    ("ctrl+Left", "Ctrl+Left -> seek back"),
    ("ctrl+Up", "Ctrl+Up -> volume up"),
    ("ctrl+Down", "Ctrl+Down -> volume down"),
    ("ctrl+BackSpace", "Ctrl+Backspace -> pause or resume"),
]
TOGGLE = "Ctrl+E -> show or hide the main window"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    s = XSession(sys.argv[1])
    try:
        run(s)
    finally:
        s.close()
    print("ok")


def run(s):
    exe = s.install_program()
    s.skip_update_log()
    # No platform chosen: the client must pick X11 itself for the grabs to work.
    s.env.pop("QT_QPA_PLATFORM", None)
    s.env["QT_LOGGING_RULES"] = "brambell.app.hotkeys.debug=true"
    log_path = os.path.join(s.tmp, "client.log")
    log = open(log_path, "wb")
    client = subprocess.Popen([exe], env=s.env, stdout=subprocess.DEVNULL, stderr=log)
    s.procs.append(client)
    log.close()

    def hot_key_lines():
        with open(log_path, "rb") as f:
            text = f.read().decode(errors="replace")
        return [line.split("hot key ", 1)[1] for line in text.splitlines() if "hot key " in line]

    def press(keys, expected):
        before = len(hot_key_lines())
        s.key(keys)
        lines = wait_until(lambda: hot_key_lines()[before:], 5)
        check(lines == [expected], f"{keys}: expected {expected!r}, the log says {lines!r}")

    main_wid = s.window_named(client.pid, MAIN)
    check(main_wid, "main window did not appear")

    # Ctrl+E while the client's own window has the focus.
    s.focus(main_wid)
    press("ctrl+e", TOGGLE)
    check(wait_until(lambda: not s.is_viewable(main_wid), 5), "Ctrl+E did not hide the focused window")

    # Another program in front for the rest.
    s.start(["xmessage", "-name", "brambell-e2e-other", "another program"])
    other = wait_until(lambda: s.xdotool("search", "--onlyvisible", "--classname", "brambell-e2e-other",
                                         check=False).split(), 10)
    check(other, "the other window did not appear")
    s.focus(other[0])
    for keys, expected in HOT_KEYS:
        press(keys, expected)
    check(not s.is_viewable(main_wid), "a hot key other than Ctrl+E showed the window")
    press("ctrl+e", TOGGLE)
    check(wait_until(lambda: s.is_viewable(main_wid), 5), "Ctrl+E did not show the window again")


if __name__ == "__main__":
    main()
