"""End to end under Xvfb with real X key events: the update log at first start,
Ctrl+E hiding and showing the main window while another window has the focus,
Esc in the keyword box, one instance only, and "退出(&t)" saving the source.

usage: shell_e2e.py BIN_DIR"""

import sys
import time

from x_session import XSession, wait_until

MAIN = lambda name: name.startswith("Brambell_")


def main():
    bin_dir = sys.argv[1]
    s = XSession(bin_dir)
    try:
        run(s)
    finally:
        s.close()
    print("ok")


def check(condition, message):
    if not condition:
        raise AssertionError(message)



def start_client(s, exe):
    client = s.start([exe])
    # At the first start (and after an update) the update log comes first and
    # holds the rest of start-up until it is closed.
    def first_window():
        if client.poll() is not None:
            return "exited"
        for wid, name in s.visible_windows(client.pid).items():
            if MAIN(name):
                return ("main", wid)
            if name:
                return ("log", wid)
        return None
    found = wait_until(first_window, 20, 0.1)
    check(found and found != "exited", f"client showed no window ({found})")
    if found[0] == "log":
        s.focus(found[1])
        s.key("Escape")
    main_wid = s.window_named(client.pid, MAIN)
    check(main_wid, "main window did not appear")
    return client, main_wid


def run(s):
    s.start_info_server()
    exe = s.install_program()
    client, main_wid = start_client(s, exe)
    settings = s.settings_text()
    check("alert=1" in settings.replace(" ", ""), f"alert not set after the log closed: {settings!r}")

    # Another program in front: the hot key still reaches the client.
    s.start(["xmessage", "-name", "brambell-e2e-other", "another program"])
    other_wid = wait_until(lambda: s.xdotool("search", "--onlyvisible", "--classname", "brambell-e2e-other",
                                             check=False).split(), 10)
    check(other_wid, "the other window did not appear")
    s.focus(other_wid[0])
    s.key("ctrl+e")
    check(wait_until(lambda: not s.is_viewable(main_wid), 5), "Ctrl+E did not hide the main window")
    s.key("ctrl+e")
    check(wait_until(lambda: s.is_viewable(main_wid), 5), "Ctrl+E did not show the main window again")

    # With Caps Lock on the grab still matches (every lock-modifier variant is grabbed).
    s.xdotool("key", "Caps_Lock")
    s.xdotool("key", "ctrl+e")
    check(wait_until(lambda: not s.is_viewable(main_wid), 5), "Ctrl+E with Caps Lock did not hide the window")
    s.xdotool("key", "ctrl+e")
    check(wait_until(lambda: s.is_viewable(main_wid), 5), "Ctrl+E with Caps Lock did not show the window")
    s.xdotool("key", "Caps_Lock")

    # Esc in the keyword box, which holds the focus.
    s.focus(main_wid)
    s.key("Escape")
    check(wait_until(lambda: not s.is_viewable(main_wid), 5), "Esc in the keyword box did not hide the window")
    s.key("ctrl+e")
    check(wait_until(lambda: s.is_viewable(main_wid), 5), "Ctrl+E did not bring the window back")

    # A second copy while one runs: exactly one stays.
    second = s.start([exe])
    clients = [client, second]
    check(wait_until(lambda: sum(p.poll() is None for p in clients) == 1, 15),
          "not exactly one instance left: " + str([p.poll() for p in clients]))
    time.sleep(1.0)
    survivors = [p for p in clients if p.poll() is None]
    check(len(survivors) == 1, "a second instance came back")
    survivor = survivors[0]
    main_wid = s.window_named(survivor.pid, MAIN)
    check(main_wid, "the remaining instance shows no main window")

    # "文件(&f)" > "退出(&t)" from the keyboard.
    s.focus(main_wid)
    s.key("alt+f")
    time.sleep(0.3)
    s.key("t")
    try:
        survivor.wait(timeout=10)
    except Exception:
        raise AssertionError("退出(&t) did not end the program")
    check(survivor.returncode == 0, f"exit code {survivor.returncode}")
    settings = s.settings_text()
    check("[来源]" in settings and "1=0" in settings.replace(" ", ""), f"来源 not saved: {settings!r}")


if __name__ == "__main__":
    main()
