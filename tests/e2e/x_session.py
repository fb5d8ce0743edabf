"""An X display of its own for an end-to-end test: Xvfb on a free display
number, the program folder in a temporary directory, and helpers over xdotool.
Everything started here is stopped by close()."""

import http.client
import http.server
import os
import select
import shutil
import subprocess
import tempfile
import threading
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
        self.cleanups = []  # callables run by close() before the processes stop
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
        # Xvfb picks the free display itself and writes its number back: two
        # sessions starting at once cannot both settle on the same one.
        read_fd, write_fd = os.pipe()
        try:
            proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp"], pass_fds=(write_fd,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_fd)
            write_fd = None
            answer = b""
            end = time.monotonic() + 15
            while not answer.endswith(b"\n") and time.monotonic() < end:
                if select.select([read_fd], [], [], 0.2)[0]:
                    chunk = os.read(read_fd, 32)
                    if not chunk:
                        break
                    answer += chunk
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        number = answer.strip().decode(errors="replace")
        if not number.isdigit() or proc.poll() is not None:
            proc.kill()
            proc.wait()
            raise RuntimeError(f"Xvfb found no free display ({answer!r})")
        self.procs.append(proc)
        return f":{number}"

    def install_program(self, with_updater=True, name="brambell"):
        """Copies the client (and the updater and help) into the program folder.
        Under another name the copy is alone in its single-instance rule, which
        otherwise ends any "brambell" of the same user, another test's included."""
        shutil.copy2(os.path.join(self.bin_dir, "brambell"), os.path.join(self.program_dir, name))
        if with_updater:
            shutil.copy2(os.path.join(self.bin_dir, "update"), self.program_dir)
        help_txt = os.path.join(self.bin_dir, "help.txt")
        if os.path.exists(help_txt):
            shutil.copy2(help_txt, self.program_dir)
        return os.path.join(self.program_dir, name)

    def settings_text(self):
        """brbl.ini of the program folder as text ("" while it does not exist)."""
        path = os.path.join(self.program_dir, "brbl.ini")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("gbk", errors="replace")

    def skip_update_log(self, more_settings=""):
        """Settings under which the client starts straight into its main window.
        "alert=1" alone is not enough: the updater, which the client starts at
        every start, resets it whenever the recorded version differs from its own,
        racing with the client's read. So the installed updater records its version
        first; then the log is marked as read and more_settings (ini text) added.
        The file is GBK, with CRLF line ends."""
        subprocess.run([os.path.join(self.program_dir, "update")], env=self.env, timeout=30, check=True)
        path = os.path.join(self.program_dir, "brbl.ini")
        with open(path, "rb") as f:
            text = f.read().decode("gbk")
        if "alert=0" not in text:
            raise RuntimeError(f"the updater did not record its version: {text!r}")
        text = text.replace("alert=0", "alert=1") + more_settings.replace("\r\n", "\n").replace("\n", "\r\n")
        with open(path, "wb") as f:
            f.write(text.encode("gbk"))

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

    def start_demo_service(self, key="e2e-key", record=False, record_all=False):
        """The demo search service on a free port; sets BRAMBELL_SERVICE_URL and
        BRAMBELL_SERVICE_KEY. With record, the client reaches it through a relay in
        this process that appends each request's path to the returned list. With
        record_all as well, the service's own address in its answers (lyrics, play
        and download addresses) is replaced by the relay's, so those requests are
        recorded too."""
        service = os.path.join(self.bin_dir, "brambell-demo-service")
        proc = subprocess.Popen([service, "--port", "0", "--key", key], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        # "brambell-demo-service listening on http://127.0.0.1:PORT (key K)"
        line = b""
        end = time.monotonic() + 15
        while not line.endswith(b"\n") and time.monotonic() < end and proc.poll() is None:
            if select.select([proc.stdout], [], [], 0.2)[0]:
                chunk = os.read(proc.stdout.fileno(), 256)
                if not chunk:
                    break
                line += chunk
        words = line.decode(errors="replace").split()
        url = next((w for w in words if w.startswith("http://")), None)
        if url is None:
            raise RuntimeError(f"demo service did not start: {line!r}")
        requests = []
        if record:
            url = self._start_relay(url.split("//", 1)[1], requests, record_all)
        self.env["BRAMBELL_SERVICE_URL"] = url
        self.env["BRAMBELL_SERVICE_KEY"] = key
        return requests

    def _start_relay(self, target, requests, rewrite=False):
        """Forwards every GET to target ("host:port") and records its path; with
        rewrite, the target's address in an answer becomes the relay's."""
        origin = []  # the relay's own "http://host:port", once it listens

        class Relay(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                conn = http.client.HTTPConnection(target, timeout=10)
                try:
                    conn.request("GET", self.path, headers={k: v for k, v in self.headers.items()
                                                            if k.lower() != "connection"})
                    answer = conn.getresponse()
                    body = answer.read()
                    if rewrite and self.path.startswith("/api"):
                        body = body.replace(f"http://{target}".encode(), origin[0].encode())
                finally:
                    conn.close()
                self.send_response(answer.status)
                for name, value in answer.getheaders():
                    if name.lower() not in ("connection", "content-length", "transfer-encoding"):
                        self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Relay)
        server.daemon_threads = True
        origin.append(f"http://127.0.0.1:{server.server_address[1]}")
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()

        def stop():
            server.shutdown()
            server.server_close()
        self.cleanups.append(stop)
        return f"http://127.0.0.1:{server.server_address[1]}"

    def start_accessibility_bus(self):
        """An AT-SPI bus for this session, and Qt told to serve it."""
        bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(bus)
        ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
               "org.a11y.Bus.GetAddress"]
        if not wait_until(lambda: subprocess.run(ask, capture_output=True, timeout=10).returncode == 0, 10, 0.1):
            raise RuntimeError("the AT-SPI bus did not come up")
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_ACCESSIBILITY"] = "1"
        # pyatspi, imported by the test itself, finds the bus through the display.
        os.environ["DISPLAY"] = self.display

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
        for cleanup in self.cleanups:
            try:
                cleanup()
            except Exception:
                pass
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
