"""Lyrics and downloads from the song menu, end to end: the real client under
Xvfb, real X key events, the demo search service behind a recording relay, and
the controls read through AT-SPI.

Shows: the Applications key on a song row opens the song menu, and its first
entry, chosen with the keyboard, asks the service for that song's lyrics and
opens a window captioned with the row's text that shows the lyric lines; Space
there sends Ctrl+L as real key events (seen by another X client listening on
the window) and Backspace closes it; "下载" -> "无损flac" saves the song's audio
in the download folder under the row's text up to its first "；" plus ".flac",
with nothing else left there.

usage: lyrics_download_e2e.py BIN_DIR (inside a dbus session)"""

import glob
import os
import subprocess
import sys

from search_e2e import Tree
from x_session import XSession, wait_until

KEYWORD = "的"
PLATFORM = "kw"
# Its own name, so that the single-instance rule leaves other tests' clients alone.
PROGRAM = "brambell-lyrics"
# Lines every demo song's lyrics have, after their time tags are removed.
LYRIC_LINES = ["我们走过的路，都还在", "（完）"]


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    s = XSession(sys.argv[1])
    try:
        run(s)
    except Exception:
        # The client's stderr tells what went wrong (a sanitizer report, say).
        for proc in s.procs:
            if proc.stderr is not None and proc.args[0].endswith(PROGRAM):
                running = proc.poll() is None
                if running:
                    proc.terminate()
                    try:
                        proc.wait(timeout=5)
                    except subprocess.TimeoutExpired:
                        proc.kill()
                        proc.wait()
                sys.stderr.write(f"{PROGRAM} {'was still running' if running else 'exited'} "
                                 f"({proc.returncode}); its stderr:\n")
                sys.stderr.write(proc.stderr.read().decode(errors="replace")[-8000:])
        raise
    finally:
        s.close()
    print("ok")


def find_app(pyatspi):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == PROGRAM:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def lyrics_text(app):
    """The text of the lyrics box ("歌词"), or None while no window shows one."""
    for node in walk(app):
        if node.name == "歌词" and node.getRoleName() == "text":
            try:
                return node.queryText().getText(0, -1)
            except Exception:
                return None
    return None


class KeyListener:
    """Another X client selecting the key events of one window, as any program
    watching it would; its report goes to a file read while it runs."""

    def __init__(self, s, wid):
        self.s = s
        self.path = os.path.join(s.tmp, f"keys-{wid}.txt")
        out = open(self.path, "wb")
        # Line-buffered, so each event is in the file as soon as it is printed.
        proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-id", wid, "-event", "keyboard"], env=s.env,
                                stdout=out, stderr=subprocess.DEVNULL)
        out.close()
        s.procs.append(proc)

    def presses(self):
        """Key names of the KeyPress events seen so far, in order."""
        with open(self.path, "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()
        names, in_press = [], False
        for line in lines:
            if line.startswith("KeyPress event"):
                in_press = True
            elif line.startswith("KeyRelease event") or not line.strip():
                in_press = False
            elif in_press and "keysym" in line:
                # "    state 0x0, keycode 50 (keysym 0xffe1, Shift_L), same_screen YES,"
                names.append(line.split("keysym", 1)[1].split(")", 1)[0].split(",")[-1].strip())
                in_press = False
        return names


def run(s):
    s.start_accessibility_bus()
    requests = s.start_demo_service(record=True, record_all=True)
    s.env["BRAMBELL_INFO_SERVER"] = "127.0.0.1:1"  # nothing may reach out for updates
    exe = s.install_program(name=PROGRAM)
    s.skip_update_log("[来源]\n1=0\n")  # the first source
    download_folder = os.path.join(s.home, "Brambell")
    client = s.start([exe])
    main_wid = s.window_named(client.pid, lambda n: n.startswith("Brambell_"))
    check(main_wid, f"main window did not appear; the client shows {s.visible_windows(client.pid)}")
    main_title = s.visible_windows(client.pid)[main_wid]

    import pyatspi
    app = wait_until(lambda: find_app(pyatspi), 15, 0.2)
    check(app is not None, f"{PROGRAM} is not in the AT-SPI tree")
    tree = Tree(pyatspi, app)
    s.focus(main_wid)
    check(wait_until(lambda: tree.has_focus(tree.keyword_box), 5), "the keyword box has no focus at start")

    # xdotool types a character outside the keymap by remapping a spare key
    # first; a client still busy may read the key before it learns the new map
    # and see nothing. Typed again only while the box is still empty.
    for _ in range(3):
        s.xdotool("type", "--delay", "50", KEYWORD)
        if wait_until(lambda: tree.keyword_box_text(), 5):
            break
    check(tree.keyword_box_text() == KEYWORD,
          f"typed {KEYWORD!r}, the keyword box holds {tree.keyword_box_text()!r}")
    s.key("Return")
    rows = wait_until(lambda: (lambda r: r if len(r) == 21 else None)(tree.rows()), 20)
    check(rows, f"expected a page of 20 songs and the next-page row, got {tree.rows()}")
    check(wait_until(lambda: tree.selected_rows() == [0] and tree.has_focus(tree.result_list), 5),
          f"expected row 0 selected in the focused list, selected {tree.selected_rows()}")
    song = rows[0]
    check("；" in song, f"row 0 is not a song row: {song!r}")

    def open_song_menu():
        """The Applications key on the selected row; waits until the menu is mapped."""
        before = set(s.visible_windows(client.pid))
        s.key("Menu")
        menu = wait_until(lambda: set(s.visible_windows(client.pid)) - before, 10, 0.1)
        check(menu, "the Applications key on a song row opened no menu")

    # "查看歌词", the menu's first entry: the menu opens with no entry chosen, and
    # Down chooses the first.
    open_song_menu()
    s.key("Down")
    s.key("Return")
    check(wait_until(lambda: any("type=lrc" in r for r in requests), 15),
          f"no lyrics request reached the service; it saw {requests[-3:]}")
    lyrics_wid = s.window_named(client.pid, lambda n: n == song, 15)
    check(lyrics_wid, f"no window captioned {song!r}; the client shows {s.visible_windows(client.pid)}")
    shown = wait_until(lambda: (lambda t: t if t and all(l in t for l in LYRIC_LINES) else None)(
        lyrics_text(app)), 10)
    check(shown, f"the lyrics window shows {lyrics_text(app)!r}, expected the lines {LYRIC_LINES}")
    check("[" not in shown and "\\n" not in shown, f"time tags or escapes left in the lyrics: {shown!r}")
    lines = shown.splitlines()
    check("" not in lines, f"empty lines left in the lyrics: {lines!r}")

    # Space: Ctrl+L as real key events, in that order, where the focus is.
    listener = KeyListener(s, lyrics_wid)
    check(wait_until(lambda: (s.key("shift"), "Shift_L" in listener.presses())[1], 10, 0.5),
          "the key listener saw nothing on the lyrics window")
    s.key("space")
    pressed = wait_until(lambda: (lambda p: p if "l" in p else None)(listener.presses()), 10)
    check(pressed, f"Space sent no Ctrl+L; the listener saw {listener.presses()}")
    check(pressed.index("Control_L") < pressed.index("l"), f"Ctrl did not come before L: {pressed}")
    check(s.is_viewable(lyrics_wid), "Space closed the lyrics window")

    s.key("BackSpace")
    check(wait_until(lambda: lyrics_wid not in s.visible_windows(client.pid), 10),
          "Backspace did not close the lyrics window")

    # "下载" (the fifth entry) -> "无损flac" (the third of its submenu, which Right
    # opens on its first).
    s.focus(main_wid)
    check(wait_until(lambda: tree.has_focus(tree.result_list) and tree.selected_rows() == [0], 5),
          f"the list lost its focus or row 0: selected {tree.selected_rows()}")
    before = len(requests)
    open_song_menu()
    for key in ["Down"] * 5 + ["Right", "Down", "Down", "Return"]:
        s.key(key)
    check(wait_until(lambda: any(f"type={PLATFORM}_url" in r and "qn=2" in r for r in requests[before:]), 15),
          f"no lossless download request reached the service; it saw {requests[before:]}")
    expected = os.path.join(download_folder, song.split("；", 1)[0] + ".flac")
    check(wait_until(lambda: os.path.exists(expected), 30, 0.1),
          f"{expected} did not appear; the folder holds {os.listdir(download_folder)}")
    # The title says "downloading" while the transfer runs and is given back after it.
    check(wait_until(lambda: s.visible_windows(client.pid).get(main_wid) == main_title, 30, 0.1),
          f"the main window's title stayed {s.visible_windows(client.pid).get(main_wid)!r}")
    with open(expected, "rb") as f:
        saved = f.read()
    sources = []
    for path in sorted(glob.glob(os.path.join(s.bin_dir, "demo_media", "*.flac"))):
        with open(path, "rb") as f:
            sources.append(f.read())
    check(saved in sources, f"{expected} ({len(saved)} bytes) is none of the service's flac files")
    check(os.listdir(download_folder) == [os.path.basename(expected)],
          f"the download folder holds more than the song: {os.listdir(download_folder)}")
    check(client.poll() is None, "the client ended")


if __name__ == "__main__":
    main()
