#!/usr/bin/env python3
"""Checks the Windows package as a user would meet it: unzipped into a folder of its own and run
from a fresh Wine prefix on an X display of its own, with nothing of the build or of Qt on Wine's
search paths (no WINEPATH, no QT_ variables). wynpost answers --version and posts a slot to a
local server; the window starts, posts with Ctrl+Enter, is moved and closed, keeps its place in
the registry key HKCU\\SOFTWARE\\keLdor\\WynHTTPXMLPost\\Form1 as REG_DWORD values and its
substitution base beside the executable, and reopens where it was closed.

    python3 scripts/windows/package_check.py build/windows/package/WynHTTPXMLPost-V-win64.zip

Talks to nothing but 127.0.0.1. Exits 0 when every check holds; otherwise names the first that
failed."""
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "desktop"))
from xlib import XConnection, wait_for  # noqa: E402

TITLE = "Wyn HTML XML Post"
KEY = r"HKCU\SOFTWARE\keLdor\WynHTTPXMLPost\Form1"


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)
    print("ok: " + what)


class Server(http.server.ThreadingHTTPServer):
    """Answers each POST with a numbered reply and keeps what it was sent."""

    def __init__(self):
        self.requests = []
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), Handler)

    def reply_for(self, n):
        return ('<reply n="%d"/>\r\n' % n).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with self.server.lock:
            self.server.requests.append((self.path, body))
            reply = self.server.reply_for(len(self.server.requests))
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def start_x():
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                             "-dpi", "96", "-nolisten", "tcp"], pass_fds=[write],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        raise Failed("Xvfb started")
    return proc, ":" + number


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    package = os.path.abspath(sys.argv[1])
    version = re.search(r"WynHTTPXMLPost-(.+)-win64\.zip$", package).group(1)
    tmp = tempfile.mkdtemp(prefix="wyn-package-check-")
    xvfb = server = None
    env = None
    try:
        with zipfile.ZipFile(package) as z:
            z.extractall(os.path.join(tmp, "unzipped"))
        folder = os.path.join(tmp, "unzipped", "WynHTTPXMLPost-%s-win64" % version)
        check(os.path.isfile(os.path.join(folder, "WynHTTPXMLPost.exe")), "the package unzips into its folder")

        xvfb, display = start_x()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("WINE", "QT_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(WINEPREFIX=os.path.join(tmp, "prefix"), WINEDEBUG="-all", WINEARCH="win64",
                   WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display)
        wine = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else "wine"
        subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # One server for the whole check (one may still run from wineboot).
        subprocess.run(["wineserver", "-p"], env=env, stderr=subprocess.DEVNULL)

        def run(args, cwd):
            return subprocess.run([wine] + args, env=env, cwd=cwd, capture_output=True, timeout=120)

        def placement():
            out = run(["reg", "query", KEY], tmp)
            return dict((m.group(1), (m.group(2), int(m.group(3), 16)))
                        for m in re.finditer(r"^\s*(\S+)\s+(REG_\w+)\s+0x([0-9a-fA-F]+)", out.stdout.decode(),
                                             re.M))

        out = run([os.path.join(folder, "wynpost.exe"), "--version"], tmp)
        check(out.returncode == 0 and out.stdout == ("wynpost %s\n" % version).encode(),
              "wynpost --version says %r" % out.stdout)

        server = Server()
        threading.Thread(target=server.serve_forever, daemon=True).start()
        port = server.server_address[1]
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        with open(os.path.join(work, "HTTPXML_00_URL.txt"), "wb") as f:
            f.write(b"http://127.0.0.1:%d/svc\r\n" % port)
        with open(os.path.join(work, "HTTPXML_00_Request.xml"), "wb") as f:
            f.write(b"<ping>\r\n<a/>\r\n</ping>")
        response = os.path.join(work, "HTTPXML_00_Response.xml")

        out = run([os.path.join(folder, "wynpost.exe"), "0"], work)
        check(out.returncode == 0, "wynpost posts slot 0 with exit 0 (%s)" % out.stderr.decode(errors="replace").strip())
        check(server.requests == [("/svc", b"<ping>\r\n<a/>\r\n</ping>")], "the server got the request file's bytes")
        with open(response, "rb") as f:
            check(f.read() == server.reply_for(1), "the response file holds the reply's bytes")

        x = XConnection(display)

        def start_window():
            proc = subprocess.Popen([wine, os.path.join(folder, "WynHTTPXMLPost.exe")], env=env, cwd=work,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            def shown():
                for w in x.children(x.root):
                    a = x.attributes(w)
                    if a is not None and a.map_state == 2 and x.title(w) == TITLE:
                        return w
                return None
            return proc, wait_for(shown, 60, "the window")

        proc, window = start_window()
        check(True, "the window starts from the package")
        x.focus(window)
        x.key("Control_L", True)
        x.key("Return")
        x.key("Control_L", False)
        wait_for(lambda: len(server.requests) == 2, 30, "the window's post")
        wait_for(lambda: open(response, "rb").read() == server.reply_for(2), 30, "the reply in the slot's file")
        check(server.requests[1] == ("/svc", b"<ping>\r\n<a/>\r\n</ping>"), "the window posts the slot")

        subprocess.run(["xdotool", "windowmove", str(window), "210", "150"], env=env, check=True)
        moved = wait_for(lambda: (lambda r: r if r and (r.x, r.y) == (210, 150) else None)(x.client_rect(window)),
                         20, "the window at its new place")
        x.request_close(window)
        proc.wait(timeout=30)
        check(proc.returncode == 0, "the window closes and the program ends with 0")

        values = placement()
        check(all(values.get(n, ("",))[0] == "REG_DWORD" for n in ("y", "x", "Height", "Width")),
              "the placement is in %s as REG_DWORD values: %s" % (KEY, values))
        with open(os.path.join(folder, "WynHTTPXMLPost_url.txt"), "rb") as f:
            check(f.read() == b"http://127.0.0.1/\r\n", "the substitution base is kept beside the executable")

        proc, window = start_window()
        again = wait_for(lambda: x.client_rect(window), 20, "the window's place")
        check(again == moved, "the window reopens where it was closed (%s, then %s)" % (moved, again))
        x.request_close(window)
        proc.wait(timeout=30)
        check(placement() == values, "closed again where it opened, it stores the same place: no creep")
        print("package check: all good")
    except (Failed, TimeoutError, subprocess.SubprocessError) as e:
        print("package check FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        if server is not None:
            server.shutdown()
        if env is not None:
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        if xvfb is not None:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
