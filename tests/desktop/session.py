"""One desktop per test: an Xvfb server on a display it picks itself, optionally openbox, and the
program started in its own process group with its own home, config home, runtime folder and
working directory inside the test's temporary folder."""
import glob
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile

from xlib import Rect, XConnection, wait_for


def _base_env():
    """This process's environment without anything that would pick a display or a Qt platform."""
    return {k: v for k, v in os.environ.items()
            if not k.startswith(("QT_", "WAYLAND_", "XDG_")) and k != "DISPLAY"}


def _end_group(proc):
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def _connect(display):
    try:
        return XConnection(display)
    except RuntimeError:
        return None


class Desktop:
    def __init__(self, name, window_manager=True, width=1280, height=1024, env=None):
        self.dir = tempfile.mkdtemp(prefix="wyn-desktop-%s-" % name)
        self.extra_env = dict(env or {})
        self.procs = []
        self.x = None
        for sub in ("home", "config", "cwd", "shots"):
            os.makedirs(os.path.join(self.dir, sub))
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        try:
            self._start_x(width, height)
            if window_manager:
                self._start_openbox()
        except BaseException:
            self.close()
            raise

    def _start_x(self, width, height):
        r, w = os.pipe()
        try:
            proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
                 "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            self.procs.append(proc)
            os.close(w)
            w = -1
            text = b""
            while not text.endswith(b"\n"):
                ready, _, _ = select.select([r], [], [], 10)
                chunk = os.read(r, 64) if ready else b""
                if not chunk:
                    raise RuntimeError("Xvfb gave no display number")
                text += chunk
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)
        self.display = ":" + text.decode().strip()
        self.x = XConnection(self.display)
        self.x.auto_repeat_off()

    def _start_openbox(self):
        self.procs.append(subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env(), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True))
        wait_for(lambda: self.x.cardinals(self.x.root, "_NET_SUPPORTING_WM_CHECK"), 10,
                 "openbox to take the screen")

    def start_weston(self, xwayland=False, width=1024, height=768):
        """weston on this X server (its x11 backend), for native Wayland clients that take X
        input through it. Returns weston's X window; clients get WAYLAND_DISPLAY from env().
        With xwayland, weston also runs Xwayland, and clients are X clients of it instead: env()
        gives its DISPLAY, and self.xwayland is a connection to it."""
        log_path = os.path.join(self.dir, "weston.log")
        command = ["weston", "--backend=x11-backend.so", "--socket=wyn-weston", "--width=%d" % width,
                   "--height=%d" % height, "--idle-time=0"]
        if xwayland:
            # No panel, whose launcher a stray click would start, and no animations, so that
            # what is shown is what the windows drew.
            config = os.path.join(self.dir, "weston.ini")
            with open(config, "w") as f:
                f.write("[shell]\npanel-position=none\nanimation=none\nclose-animation=none\n"
                        "startup-animation=none\nfocus-animation=none\n")
            command += ["--xwayland", "--config=" + config]
        with open(log_path, "wb") as log:
            self.procs.append(subprocess.Popen(
                command, env=self.env(), stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True))

        def logged(pattern):
            return re.search(pattern, open(log_path, errors="replace").read())
        found = wait_for(lambda: logged(r"x11 output .*window id (\d+)"), 15, "weston's output window")
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "wyn-weston")), 15,
                 "weston's socket")
        if xwayland:
            display = wait_for(lambda: logged(r"xserver listening on display (:\d+)"), 15,
                               "Xwayland's display").group(1)
            self.xwayland = wait_for(lambda: _connect(display), 15, "a connection to Xwayland")
            self.extra_env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
        else:
            self.extra_env.update({"WAYLAND_DISPLAY": "wyn-weston", "QT_QPA_PLATFORM": "wayland"})
        return int(found.group(1))

    def env(self):
        env = _base_env()
        env.update({
            "DISPLAY": self.display,
            "HOME": os.path.join(self.dir, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_RUNTIME_DIR": self.runtime,
            "QT_QPA_PLATFORM": "xcb",
            "QT_ENABLE_HIGHDPI_SCALING": "0",
        })
        env.update(self.extra_env)
        return env

    def store_file(self):
        return os.path.join(self.dir, "config", "keLdor", "registry.ini")

    def stored_placement(self):
        """The integer values of the main window's key, by name."""
        try:
            with open(self.store_file(), encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return {}
        values = {}
        section = None
        for line in text.splitlines():
            if line.startswith("["):
                section = line.strip("[]")
            elif section and section.lower().endswith("\\form1"):
                m = re.match(r'"([^"]+)"\s*=\s*dword:([0-9a-fA-F]{8})', line)
                if m:
                    v = int(m.group(2), 16)
                    values[m.group(1)] = v - (1 << 32) if v >= 1 << 31 else v
        return values

    def start(self, exe):
        self.runs = getattr(self, "runs", 0) + 1
        with open(os.path.join(self.dir, "program-%d.log" % self.runs), "wb") as log:
            proc = subprocess.Popen([exe], cwd=os.path.join(self.dir, "cwd"), env=self.env(),
                                    stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(proc)
        return proc

    def shot(self, name, rect=None):
        a = self.x.attributes(self.x.root)
        image = self.x.grab(rect or Rect(0, 0, a.width, a.height))
        path = os.path.join(self.dir, "shots", name + ".png")
        image.save_png(path)
        return path

    def close(self, keep=False):
        if self.x:
            self.x.close()
            self.x = None
        if getattr(self, "xwayland", None):
            self.xwayland.close()
            self.xwayland = None
        for proc in reversed(self.procs):
            _end_group(proc)
        self.procs = []
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)


class WaylandDesktop:
    """A headless sway for one test. sway refuses to run as root: run by root, it is dropped to
    the unprivileged user "nobody" with setpriv, in a runtime folder of that user's; the program
    (root may use any socket) connects to it as a native Wayland client."""

    def __init__(self, name):
        self.dir = tempfile.mkdtemp(prefix="wyn-wayland-%s-" % name)
        self.procs = []
        for sub in ("home", "config", "cwd", "shots"):
            os.makedirs(os.path.join(self.dir, sub))
        # Away from the test's own folder, which "nobody" may not enter.
        self.runtime = tempfile.mkdtemp(prefix="wyn-wayland-runtime-")
        command = ["sway", "-c", os.path.join(self.runtime, "sway.conf")]
        if os.geteuid() == 0:
            import pwd
            user = pwd.getpwnam("nobody")
            os.chown(self.runtime, user.pw_uid, user.pw_gid)
            command = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                       "--clear-groups"] + command
        with open(os.path.join(self.runtime, "sway.conf"), "w") as f:
            # Every window floats, so that its size is its own and not the tiling's.
            f.write('output HEADLESS-1 resolution 1280x1024\nfor_window [app_id=".*"] floating enable\n')
        os.chmod(os.path.join(self.runtime, "sway.conf"), 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "HOME": self.runtime, "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman"}
        try:
            self.procs.append(subprocess.Popen(
                command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True))
            self.socket = wait_for(lambda: self._find("wayland-[0-9]"), 15, "sway's socket")
            self.ipc = wait_for(lambda: self._find("sway-ipc.*.sock"), 15, "sway's IPC socket")
        except BaseException:
            self.close()
            raise

    def _find(self, pattern):
        found = [p for p in glob.glob(os.path.join(self.runtime, pattern))
                 if not p.endswith(".lock")]
        return os.path.basename(found[0]) if found else None

    def env(self):
        env = _base_env()
        env.update({"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.runtime,
                    "QT_QPA_PLATFORM": "wayland", "HOME": os.path.join(self.dir, "home"),
                    "XDG_CONFIG_HOME": os.path.join(self.dir, "config")})
        return env

    store_file = Desktop.store_file
    stored_placement = Desktop.stored_placement
    start = Desktop.start

    def swaymsg(self, *args):
        out = subprocess.run(["swaymsg", "-s", os.path.join(self.runtime, self.ipc)] + list(args),
                             capture_output=True, text=True, timeout=10)
        return out.stdout

    def windows_of(self, pid):
        """sway's nodes of the process's windows: name, app_id, rect, window_rect."""
        tree = json.loads(self.swaymsg("-t", "get_tree"))
        found, stack = [], [tree]
        while stack:
            node = stack.pop()
            if node.get("pid") == pid:
                found.append(node)
            stack += node.get("nodes", []) + node.get("floating_nodes", [])
        return found

    def close(self, keep=False):
        for proc in reversed(self.procs):
            _end_group(proc)
        self.procs = []
        shutil.rmtree(self.runtime, ignore_errors=True)
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)
