"""AT-SPI check under Xvfb: the keyword box, the source box and the result list
are in the accessibility tree with their names.

usage: accessibility_e2e.py BIN_DIR (inside a dbus session)"""

import sys

from x_session import XSession, wait_until


def find_app(pyatspi, name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def main():
    bin_dir = sys.argv[1]
    s = XSession(bin_dir)
    try:
        s.start_accessibility_bus()
        exe = s.install_program()
        s.skip_update_log()  # straight to the main window
        client = s.start([exe])
        if not s.window_named(client.pid, lambda n: n.startswith("Brambell_")):
            raise AssertionError("main window did not appear")

        import pyatspi
        app = wait_until(lambda: find_app(pyatspi, "brambell"), 15, 0.2)
        if app is None:
            raise AssertionError("brambell is not in the AT-SPI tree")

        wanted = {
            ("combo box", "搜索"): False,
            ("combo box", "来源"): False,
            ("list", "歌曲"): False,
        }

        def names(node):
            # On Linux a combo box's own name is its current text; the screen
            # reader names it by its label through the labelled-by relation.
            found = {node.name}
            for relation in node.getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                    for i in range(relation.getNTargets()):
                        found.add(relation.getTarget(i).name)
            return found

        def scan():
            for node in walk(app):
                try:
                    role = node.getRoleName()
                    for name in names(node):
                        if (role, name) in wanted:
                            wanted[(role, name)] = True
                except Exception:
                    continue
            return all(wanted.values())

        if not wait_until(scan, 10, 0.5):
            seen = sorted({(n.getRoleName(), n.name) for n in walk(app)})
            raise AssertionError(f"missing {[k for k, v in wanted.items() if not v]}; seen {seen}")
    finally:
        s.close()
    print("ok")


if __name__ == "__main__":
    main()
