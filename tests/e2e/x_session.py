"""An X display of its own for an end-to-end test: Xvfb on a free display
number, the program folder in a temporary directory, and helpers over xdotool.
Everything started here is stopped by close()."""

import os
import shutil
import subprocess
import tempfile
import time


def wait_until(predicate, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class XSession:
    def __init__(self, bin_dir):
        self.bin_dir = bin_dir
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="brambell-e2e-")
        self.program_dir = os.path.join(self.tmp, "program")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.program_dir)
        os.makedirs(self.home)
        self.display = self._start_xvfb()
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "QT_QPA_PLATFORM": "xcb",
            # Leaks are the unit tests' concern; here the X libraries' caches
            # at exit would only add noise.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        self.env.pop("WAYLAND_DISPLAY", None)

    def _start_xvfb(self):
        for n in range(90, 300):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_until(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}") or proc.poll() is not None, 10):
                if proc.poll() is None:
                    self.procs.append(proc)
                    return f":{n}"
            proc.kill()
            proc.wait()
        raise RuntimeError("no free X display")

    def install_program(self, with_updater=True):
        """Copies the client (and the updater and help) into the program folder."""
        shutil.copy2(os.path.join(self.bin_dir, "brambell"), self.program_dir)
        if with_updater:
            shutil.copy2(os.path.join(self.bin_dir, "update"), self.program_dir)
        help_txt = os.path.join(self.bin_dir, "help.txt")
        if os.path.exists(help_txt):
            shutil.copy2(help_txt, self.program_dir)
        return os.path.join(self.program_dir, "brambell")

    def start(self, argv, **kwargs):
        proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
        self.procs.append(proc)
        return proc

    def start_info_server(self):
        """The demo information server on a free port; sets BRAMBELL_INFO_SERVER."""
        server = os.path.join(self.bin_dir, "brambell-info-server")
        if not os.path.exists(server):
            return None
        proc = subprocess.Popen([server, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        self.procs.append(proc)
        line = proc.stdout.readline()  # "listening on 127.0.0.1:PORT"
        port = line.strip().rsplit(":", 1)[-1]
        self.env["BRAMBELL_INFO_SERVER"] = f"127.0.0.1:{port}"
        return proc

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def visible_windows(self, pid):
        """{window id: name} of the process's mapped windows."""
        out = self.xdotool("search", "--onlyvisible", "--pid", str(pid), check=False)
        windows = {}
        for wid in out.split():
            name = self.xdotool("getwindowname", wid, check=False).strip()
            windows[wid] = name
        return windows

    def window_named(self, pid, predicate, timeout=15.0):
        def find():
            for wid, name in self.visible_windows(pid).items():
                if predicate(name):
                    return wid
            return None
        return wait_until(find, timeout, 0.1)

    def is_viewable(self, wid):
        result = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True, text=True)
        return "IsViewable" in result.stdout

    def focus(self, wid):
        self.xdotool("windowfocus", "--sync", wid, check=False)
        time.sleep(0.2)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
