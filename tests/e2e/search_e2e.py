"""Catalogue search end to end: the real client under Xvfb, real X key events,
the demo search service behind a recording relay, and the result list read
through AT-SPI as a screen reader sees it.

Shows: a Chinese keyword and Enter fill the list with a page and select row 0
and save the keyword; Enter on the next-page row shows page 2 with both paging
rows; Backspace in the list returns to the keyword box without touching its
text; another source chosen in the source box is what the next search asks
for, on every platform, and its answer fills the list.

usage: search_e2e.py BIN_DIR (inside a dbus session)"""

import subprocess
import sys

from x_session import XSession, wait_until

KEYWORD = "的"  # 56 songs in the demo catalogue: three pages on every platform
KEYWORD_QUERY = "name=%E7%9A%84"
PLATFORMS = ["kw", "kg", "qq", "wyy"]  # the source box's items, in order
SOURCE_NAMES = ["酷我音乐", "酷狗音乐", "qq音乐", "网易云"]
SONG = "，歌手："
# Its own name: other tests' clients, which the single-instance rule would end
# or be ended by, run beside it on a shared machine.
PROGRAM = "brambell-search"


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



def settings_value(text, section, key):
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
        elif current == section and "=" in line:
            k, v = line.split("=", 1)
            if k.strip() == key:
                return v.strip()
    return None


class Tree:
    """The client's controls in the AT-SPI tree."""

    def __init__(self, pyatspi, app):
        self.pyatspi = pyatspi
        self.app = app
        self.keyword_box = self._find("combo box", "搜索")
        self.source_box = self._find("combo box", "来源")
        self.result_list = self._find("list", "歌曲")
        self.keyword_text = next(n for n in self._walk(self.keyword_box) if n.getRoleName() == "text")

    def _walk(self, node, depth=0):
        if node is None or depth > 30:
            return
        yield node
        for i in range(node.childCount):
            yield from self._walk(node.getChildAtIndex(i), depth + 1)

    def _labels(self, node):
        found = {node.name}
        for relation in node.getRelationSet():
            if relation.getRelationType() == self.pyatspi.RELATION_LABELLED_BY:
                found.update(relation.getTarget(i).name for i in range(relation.getNTargets()))
        return found

    def _find(self, role, label):
        node = next((n for n in self._walk(self.app) if n.getRoleName() == role and label in self._labels(n)), None)
        check(node is not None, f"no {role} named {label!r} in the AT-SPI tree")
        return node

    def rows(self):
        lst = self.result_list
        return [lst.getChildAtIndex(i).name for i in range(lst.childCount)]

    def selected_rows(self):
        lst = self.result_list
        return [i for i in range(lst.childCount)
                if lst.getChildAtIndex(i).getState().contains(self.pyatspi.STATE_SELECTED)]

    def has_focus(self, node):
        return any(n.getState().contains(self.pyatspi.STATE_FOCUSED) for n in self._walk(node))

    def keyword_box_text(self):
        text = self.keyword_text.queryText()
        return text.getText(0, -1)


def find_app(pyatspi):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == PROGRAM:
            return app
    return None


def run(s):
    s.start_accessibility_bus()
    requests = s.start_demo_service(record=True)
    s.env["BRAMBELL_INFO_SERVER"] = "127.0.0.1:1"  # nothing may reach out for updates
    exe = s.install_program(name=PROGRAM)
    # The update log is taken as read, and the first source is chosen.
    s.skip_update_log("[来源]\n1=0\n")
    client = s.start([exe])
    main_wid = s.window_named(client.pid, lambda n: n.startswith("Brambell_"))
    check(main_wid, f"main window did not appear; the client shows {s.visible_windows(client.pid)}")

    import pyatspi
    app = wait_until(lambda: find_app(pyatspi), 15, 0.2)
    check(app is not None, f"{PROGRAM} is not in the AT-SPI tree")
    tree = Tree(pyatspi, app)
    s.focus(main_wid)
    check(wait_until(lambda: tree.has_focus(tree.keyword_box), 5), "the keyword box has no focus at start")

    def search_answered(platform, page):
        """Waits for the request for that page, then for the rows it brings; the
        list is emptied before the request goes out, so rows seen after it are its."""
        wanted = f"type={platform}&{KEYWORD_QUERY}&page={page}&"
        check(wait_until(lambda: requests and wanted in requests[-1], 15),
              f"expected a request with {wanted!r}; the service saw {requests[-3:]}")
        expected_count = 21 if page == 1 else 22
        rows = wait_until(lambda: (lambda r: r if len(r) == expected_count else None)(tree.rows()), 15)
        check(rows, f"{platform} page {page}: expected {expected_count} rows, got {tree.rows()}")
        return rows

    def page_one_shown(platform):
        rows = search_answered(platform, 1)
        check(all(SONG in r for r in rows[:20]) and rows[20] == "下一页、2",
              f"{platform} page 1: expected 20 song rows and \"下一页、2\", got {rows}")
        check(wait_until(lambda: tree.selected_rows() == [0] and tree.has_focus(tree.result_list), 5),
              f"{platform} page 1: expected row 0 selected in the focused list, "
              f"selected {tree.selected_rows()}, list focused {tree.has_focus(tree.result_list)}")
        return rows

    # A Chinese keyword and Enter.
    s.xdotool("type", "--delay", "50", KEYWORD)
    check(wait_until(lambda: tree.keyword_box_text() == KEYWORD, 5),
          f"typed {KEYWORD!r}, the keyword box holds {tree.keyword_box_text()!r}")
    s.key("Return")
    first_page = page_one_shown("kw")
    saved = settings_value(s.settings_text(), "关键词", "1")
    check(saved == KEYWORD, f"expected [关键词] 1={KEYWORD} in brbl.ini, found {saved!r}")

    # Enter on the next-page row.
    s.key("End")
    check(wait_until(lambda: tree.selected_rows() == [20], 5),
          f"End did not reach the next-page row: selected {tree.selected_rows()}")
    s.key("Return")
    rows = search_answered("kw", 2)
    check(all(SONG in r for r in rows[:20]) and rows[20:] == ["上一页、1", "下一页、3"],
          f"page 2: expected 20 song rows, \"上一页、1\", \"下一页、3\"; got {rows}")
    check(not set(rows[:20]) & set(first_page), f"page 2 repeats songs of page 1: {rows}")
    check(wait_until(lambda: tree.selected_rows() == [0] and tree.has_focus(tree.result_list), 5),
          f"page 2: expected row 0 selected in the focused list, selected {tree.selected_rows()}")

    # Backspace in the list: back to the keyword box, its text untouched, and
    # the next key typed lands there.
    s.key("BackSpace")
    check(wait_until(lambda: tree.has_focus(tree.keyword_box), 5),
          "Backspace in the list did not give the keyword box the focus")
    check(tree.keyword_box_text() == KEYWORD, f"Backspace changed the keyword box: {tree.keyword_box_text()!r}")
    s.key("End")
    s.xdotool("type", "x")
    check(wait_until(lambda: tree.keyword_box_text() == KEYWORD + "x", 5),
          f"a key typed after Backspace did not land in the keyword box: {tree.keyword_box_text()!r}")
    s.key("BackSpace")
    check(wait_until(lambda: tree.keyword_box_text() == KEYWORD, 5), "could not take the typed key back")

    # Each other source in turn: Tab to the source box, Down, Enter back to the
    # keyword box, Enter to search there.
    for index in range(1, len(PLATFORMS)):
        s.key("Tab")
        check(wait_until(lambda: tree.has_focus(tree.source_box), 5), "Tab did not reach the source box")
        s.key("Down")
        check(wait_until(lambda: tree.source_box.name == SOURCE_NAMES[index], 5),
              f"Down in the source box: expected {SOURCE_NAMES[index]!r}, it shows {tree.source_box.name!r}")
        s.key("Return")
        check(wait_until(lambda: tree.has_focus(tree.keyword_box), 5),
              "Enter in the source box did not return to the keyword box")
        s.key("Return")
        page_one_shown(PLATFORMS[index])
        s.key("BackSpace")
        check(wait_until(lambda: tree.has_focus(tree.keyword_box), 5),
              f"Backspace in the {PLATFORMS[index]} list did not give the keyword box the focus")


if __name__ == "__main__":
    main()
