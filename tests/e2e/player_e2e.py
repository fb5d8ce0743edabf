"""Playback end to end: the real client under Xvfb, real X key events, the demo
service behind a recording relay (the audio fetched through it as well), and a
sound server of the test's own: a private PulseAudio daemon with a null sink.

Shows: a keyword and Enter fill the list; Enter on a song row asks the service
for the play address, then fetches the audio, and the sound server has an
uncorked stream of the client's process. Then, while another program has the
focus: Ctrl+Backspace corks the stream and uncorks it again, Ctrl+Right and
Ctrl+Left move the position forward and back, Ctrl+Up and Ctrl+Down raise and
lower the volume (position and volume read from the player's debug log).

usage: player_e2e.py BIN_DIR (inside a dbus session)"""

import os
import re
import shutil
import subprocess
import sys

from search_e2e import Tree
from x_session import XSession, wait_until

# One song in the demo catalogue. Plain ASCII: xdotool types other characters
# through a key it maps for a moment, which a client busy at that moment reads
# back as nothing.
KEYWORD = "paper"
SONG = "，歌手："
# A name of its own, as in search_e2e.py, and one per run: the single-instance
# rule would otherwise end the same test running beside it in another checkout.
PROGRAM = f"brambell-player-{os.getpid()}"
SEEK_STEP = 500000  # bytes of decoded audio one seek key moves
HALF_SECOND = 88200  # bytes of 44100 Hz 16-bit stereo
SEEK = re.compile(r"seek stream (\d+) from (-?\d+) by (-?\d+) now at (-?\d+)")
VOLUME = re.compile(r"volume ([\d.e-]+) for stream (\d+) reads back ([\d.e-]+)")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class PulseServer:
    """pulseaudio on a socket under the session's folder, with one null sink;
    clients given s.env reach it and no other (autospawn off)."""

    def __init__(self, s):
        self.s = s
        self.dir = os.path.join(s.tmp, "pulse")
        os.makedirs(self.dir, mode=0o700)
        socket = os.path.join(self.dir, "native")
        script = os.path.join(self.dir, "server.pa")
        with open(script, "w") as f:
            f.write(f"load-module module-native-protocol-unix socket={socket} auth-anonymous=1\n"
                    "load-module module-null-sink sink_name=brambell_e2e\n")
        client_conf = os.path.join(self.dir, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        self.log_path = os.path.join(self.dir, "pulseaudio.log")
        env = dict(s.env, HOME=self.dir, XDG_RUNTIME_DIR=self.dir)
        with open(self.log_path, "wb") as log:
            proc = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", script,
                                     "--disable-shm=yes"], env=env, stdout=log, stderr=log)
        s.procs.append(proc)
        s.env["PULSE_SERVER"] = f"unix:{socket}"
        s.env["PULSE_CLIENTCONFIG"] = client_conf
        up = wait_until(lambda: proc.poll() is None and self.pactl("list", "short", "sinks"), 20, 0.2)
        check(up, f"pulseaudio did not come up:\n{self.log()}")

    def pactl(self, *args):
        result = subprocess.run(["pactl", *args], env=self.s.env, capture_output=True, text=True, timeout=20)
        return result.stdout if result.returncode == 0 else ""

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-4000:]

    def streams_of(self, pid):
        """[corked] for each sink input of process pid."""
        found = []
        current = None
        for line in self.pactl("list", "sink-inputs").splitlines():
            line = line.strip()
            if line.startswith("Sink Input #"):
                current = {"corked": None, "pid": None}
                found.append(current)
            elif current is not None and line.startswith("Corked: "):
                current["corked"] = line[len("Corked: "):] == "yes"
            elif current is not None and line.startswith("application.process.id = "):
                current["pid"] = line.split("=", 1)[1].strip().strip('"')
        return [i["corked"] for i in found if i["pid"] == str(pid)]


def find_app(pyatspi):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == PROGRAM:
            return app
    return None


def main():
    s = XSession(sys.argv[1])
    state = {}
    try:
        run(s, state)
    except Exception:
        client = state.get("client")
        if client is not None and client.poll() is None:
            client.terminate()
            try:
                client.wait(timeout=5)
            except subprocess.TimeoutExpired:
                client.kill()
                client.wait()
        if "log" in state:
            with open(state["log"], "rb") as f:
                sys.stderr.write(f"{PROGRAM} exit {client.returncode if client else None}; its stderr:\n"
                                 + f.read().decode(errors="replace")[-8000:] + "\n")
        if "pulse" in state:
            sys.stderr.write("pulseaudio log:\n" + state["pulse"].log() + "\n")
        raise
    finally:
        s.close()
    print("ok")


def run(s, state):
    for tool in ("pulseaudio", "pactl", "xmessage"):
        check(shutil.which(tool), f"{tool} is missing: scripts/install-deps installs it")
    pulse = state["pulse"] = PulseServer(s)
    s.start_accessibility_bus()
    requests = s.start_demo_service(record=True, record_all=True)
    s.env["BRAMBELL_INFO_SERVER"] = "127.0.0.1:1"  # nothing may reach out for updates
    s.env["QT_LOGGING_RULES"] = "brambell.app.player.debug=true"
    exe = s.install_program(name=PROGRAM)
    s.skip_update_log("[来源]\n1=0\n")  # the first source

    # The log is a file, read while the client runs (a pipe nobody drains could
    # fill and block it).
    log_path = state["log"] = os.path.join(s.tmp, "client.log")
    with open(log_path, "wb") as log:
        client = state["client"] = subprocess.Popen([exe], env=s.env, stdout=subprocess.DEVNULL, stderr=log)
    s.procs.append(client)

    def log_lines():
        with open(log_path, "rb") as f:
            return f.read().decode(errors="replace").splitlines()

    def new_matches(pattern, since):
        return [m for m in (pattern.search(line) for line in log_lines()[since:]) if m]

    main_wid = s.window_named(client.pid, lambda n: n.startswith("Brambell_"))
    check(main_wid, f"main window did not appear; the client shows {s.visible_windows(client.pid)}")
    import pyatspi
    app = wait_until(lambda: find_app(pyatspi), 15, 0.2)
    check(app is not None, f"{PROGRAM} is not in the AT-SPI tree")
    tree = Tree(pyatspi, app)
    s.focus(main_wid)
    check(wait_until(lambda: tree.has_focus(tree.keyword_box), 5), "the keyword box has no focus at start")

    # A keyword and Enter fill the list; row 0 is selected in the focused list.
    s.xdotool("type", "--delay", "50", KEYWORD)
    check(wait_until(lambda: tree.keyword_box_text() == KEYWORD, 5),
          f"typed {KEYWORD!r}, the keyword box holds {tree.keyword_box_text()!r}")
    s.key("Return")
    rows = wait_until(lambda: (lambda r: r if r and SONG in r[0] else None)(tree.rows()), 20)
    check(rows, f"the search did not fill the list: {tree.rows()}; the service saw {requests[-3:]}")
    check(wait_until(lambda: tree.selected_rows() == [0] and tree.has_focus(tree.result_list), 5),
          f"expected row 0 selected in the focused list, selected {tree.selected_rows()}")

    # Enter on the song row: the play address, then the audio, then a stream.
    before = len(requests)
    s.key("Return")
    check(wait_until(lambda: any("type=kw_url" in r for r in requests[before:]), 20),
          f"no play-address request; the service saw {requests[before:]}")
    asked = next(i for i, r in enumerate(requests) if i >= before and "type=kw_url" in r)
    check(wait_until(lambda: any(r.startswith("/media/") for r in requests[asked + 1:]), 20),
          f"no audio request after the play address; the service saw {requests[before:]}")
    check(wait_until(lambda: pulse.streams_of(client.pid) == [False], 30),
          f"expected one uncorked stream of the client, the server has {pulse.streams_of(client.pid)}; "
          f"all sink inputs:\n{pulse.pactl('list', 'sink-inputs')}")

    # Another program in front for the hot keys.
    s.start(["xmessage", "-name", "brambell-e2e-other", "another program"])
    other = wait_until(lambda: s.xdotool("search", "--onlyvisible", "--classname", "brambell-e2e-other",
                                         check=False).split(), 10)
    check(other, "the other window did not appear")
    s.focus(other[0])

    for corked in (True, False):
        s.key("ctrl+BackSpace")
        check(wait_until(lambda: pulse.streams_of(client.pid) == [corked], 10),
              f"Ctrl+Backspace: expected the stream corked={corked}, "
              f"the server has {pulse.streams_of(client.pid)}")

    last_target = [None]

    def seek(keys, forward):
        since = len(log_lines())
        s.key(keys)
        found = wait_until(lambda: new_matches(SEEK, since), 10)
        check(found, f"{keys}: no seek in the log: {log_lines()[since:]}")
        handle, start, delta, now = (int(g) for g in found[0].groups())
        check(handle != 0 and start >= 0, f"{keys}: no playing stream to seek: {found[0].group(0)}")
        check(delta == (SEEK_STEP if forward else -SEEK_STEP), f"{keys}: wrong step: {found[0].group(0)}")
        # The target is cut to whole sample frames (4 bytes); when the seek is done
        # at once, playback may already have gone on from there.
        check(-4 < now - (start + delta) < HALF_SECOND,
              f"{keys}: the position did not move by the step: {found[0].group(0)}")
        # Playback goes on from the previous target, not from where it was before.
        check(last_target[0] is None or start >= last_target[0] - 4,
              f"{keys}: the stream fell back behind the last seek's target {last_target[0]}: {found[0].group(0)}")
        last_target[0] = now

    # Forward first, so that the step back has room before it.
    seek("ctrl+Right", True)
    seek("ctrl+Right", True)
    seek("ctrl+Left", False)
    seek("ctrl+Right", True)

    def volume(keys, up):
        since = len(log_lines())
        previous = [float(m.group(1)) for m in new_matches(VOLUME, 0)]
        start = previous[-1] if previous else 0.8  # the volume a new stream gets
        s.key(keys)
        found = wait_until(lambda: new_matches(VOLUME, since), 10)
        check(found, f"{keys}: no volume in the log: {log_lines()[since:]}")
        value, handle, read_back = float(found[0].group(1)), int(found[0].group(2)), float(found[0].group(3))
        check(handle != 0 and abs(read_back - value) < 1e-6,
              f"{keys}: the volume did not reach the stream: {found[0].group(0)}")
        expected = start + (0.05 if up else -0.05)
        check(abs(value - expected) < 1e-4, f"{keys}: expected volume {expected:.2f}, got {found[0].group(0)}")

    volume("ctrl+Up", True)
    volume("ctrl+Down", False)
    volume("ctrl+Down", False)

    check(pulse.streams_of(client.pid) == [False],
          f"the stream did not survive the hot keys: {pulse.streams_of(client.pid)}")


if __name__ == "__main__":
    main()
