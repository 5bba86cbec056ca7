#!/usr/bin/env python3
"""The desktop stage: the real program on Xvfb, with openbox and without a window manager, driven
by XTEST input and read back through X (frames, titles, hints, pixels) and the files it writes.

    run.py EXE [--keep] [--only NAME ...] [--shots DIR]

Each check runs on a desktop of its own, several at a time; the last line reads
"N passed, N failed". --keep leaves the failed checks' folders (with screenshots) in place."""
import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from session import Desktop, WaylandDesktop  # noqa: E402
from xlib import Rect, wait_for  # noqa: E402

TITLE = "Wyn HTML XML Post"
FIRST_FRAME = (306, 264, 484, 576)
MIN_FRAME = (400, 361)
THEME_COLOUR = (198, 204, 218)
STYLE_GREY = (239, 239, 239)

# Designed places of the controls, client coordinates of a client 476 pixels wide; controls
# anchored right move with the client's width.
DESIGNED_CLIENT_WIDTH = 476
CONTROLS = {
    "Edit1": (8, 24, 460, 21, "wide"),
    "HostSub": (8, 50, 161, 17, "left"),
    "Button2": (96, 69, 17, 17, "left"),
    "Memo2": (8, 88, 460, 81, "wide"),
    "TrackBar1": (232, 171, 158, 35, "right"),
    "Button4": (392, 176, 75, 25, "right"),
    "Button1": (8, 176, 75, 25, "left"),
    "Memo1": (8, 242, 460, 100, "wide"),
}


class Check(AssertionError):
    pass


def expect(ok, message):
    if not ok:
        raise Check(message)


class Program:
    """One run of the program on a desktop: its process and its main window."""

    def __init__(self, desk, exe):
        self.desk, self.x = desk, desk.x
        self.proc = desk.start(exe)
        self.window = wait_for(lambda: self._main_window(), 15, "the main window")
        self.scale = 1

    def _main_window(self):
        if self.proc.poll() is not None:
            raise Check("the program ended early with %s" % self.proc.returncode)
        for w in self.x.windows_of(self.proc.pid):
            if self.x.title(w) == TITLE:
                return w
        return None

    def windows(self):
        return self.x.windows_of(self.proc.pid)

    def dialog(self, title, timeout=10):
        def find():
            for w in self.windows():
                if w != self.window and self.x.title(w) == title:
                    return w
            return None
        return wait_for(find, timeout, "the dialog %r" % title)

    def frame(self):
        return self.x.frame_rect(self.window)

    def wait_frame(self, expected, what="the frame"):
        seen = []

        def matches():
            f = self.frame()
            seen[:] = [f]
            return f is not None and f.tuple() == tuple(expected)
        try:
            wait_for(matches, 10, what)
        except TimeoutError:
            raise Check("%s is %r, expected %r" % (what, seen[0] if seen else None, expected))

    def framed(self):
        """Waits until the window manager has framed and activated the window; without one,
        gives it the keyboard focus."""
        if self.desk.has_wm:
            wait_for(lambda: self.x.frame_extents(self.window), 10, "the frame extents")
            wait_for(lambda: self.x.active_window() == self.window, 10, "the window's activation")
        else:
            self.x.focus(self.window)
        # Keys typed before the program has taken the activation in are lost: wait until the URL
        # field, which has the focus at start, draws the focus frame of an active window.
        r = self.control("Edit1")
        if r.x + r.w // 2 < 0 or r.y < 0:
            return

        def focus_frame():
            red, _, blue = self.x.grab(Rect(r.x + r.w // 2, r.y, 1, 1)).pixel(0, 0)
            return blue - red > 60
        wait_for(focus_frame, 10, "the focus frame of the URL field")

    def control(self, name):
        """A control's rectangle on the screen, from its designed place."""
        left, top, width, height, anchor = CONTROLS[name]
        c = self.x.client_rect(self.window)
        s = self.scale
        shift = int(c.w / s) - DESIGNED_CLIENT_WIDTH
        if anchor == "right":
            left += shift
        elif anchor == "wide":
            width += shift
        return Rect(c.x + int(left * s), c.y + int(top * s), int(width * s), int(height * s))

    def click(self, name, dx=None, dy=None, button=1):
        r = self.control(name)
        x = r.x + (int(dx * self.scale) if dx is not None else r.w // 2)
        y = r.y + (int(dy * self.scale) if dy is not None else r.h // 2)
        self.x.click(x, y, button)

    def close(self):
        self.x.request_close(self.window)
        try:
            rc = self.proc.wait(timeout=15)
        except Exception:
            raise Check("the program did not end after WM_DELETE_WINDOW")
        expect(rc == 0, "the program ended with %s" % rc)

    def file(self, name):
        path = os.path.join(self.desk.dir, "cwd", name)
        with open(path, "rb") as f:
            return f.read()


def stored_frame(desk):
    v = desk.stored_placement()
    return tuple(v.get(k) for k in ("x", "y", "Width", "Height"))


def observe_dialogs(prog, title, answer_key, quiet=1.5, limit=40):
    """Answers every dialog of that title with the key until none comes for `quiet` seconds;
    returns how many came."""
    count = 0
    while count < limit:
        try:
            w = prog.dialog(title, timeout=quiet)
        except TimeoutError:
            return count
        count += 1
        prog.x.focus(w)
        prog.x.key(answer_key)
        wait_for(lambda: w not in prog.windows(), 10, "the dialog to close")
    return count


def drag(x, fx, fy, tx, ty, steps=8):
    x.move_pointer(fx, fy)
    x.button(1, True)
    for i in range(1, steps + 1):
        x.move_pointer(fx + (tx - fx) * i // steps, fy + (ty - fy) * i // steps)
    x.button(1, False)


def drag_frame(prog, fx, fy, tx, ty, done, what):
    """A drag on the window manager's frame, until done() holds. openbox now and then takes no
    notice of the first drag on a window just mapped; as a person would, the drag is made again
    (at most three times), from the same place."""
    for attempt in range(3):
        drag(prog.x, fx, fy, tx, ty)
        try:
            return wait_for(done, 3 if attempt < 2 else 10, what)
        except TimeoutError:
            if attempt == 2:
                raise


# ---- the checks --------------------------------------------------------------------------

def sizes_shown(desk, window):
    """The sizes the window's top level (its frame under a window manager) had while shown:
    the one it was mapped with, then every later one."""
    top = desk.x.top_level(window)
    size, sizes = None, []
    for event in desk.x.top_level_events():
        if event[1] != top:
            continue
        if event[0] == "map":
            sizes = [size]
        elif sizes:
            sizes.append(event[2:])
        else:
            size = event[2:]
    return sizes


def restarts_keep_the_frame(desk, exe):
    """First start at the designed outer bounds, with no size correction to be seen once the
    window is shown; ten restarts reopen at exactly the same."""
    desk.x.watch_top_levels()
    for run in range(11):
        desk.x.top_level_events()
        prog = Program(desk, exe)
        prog.framed()
        prog.wait_frame(FIRST_FRAME, "the frame at start %d" % (run + 1))
        sizes = sizes_shown(desk, prog.window)
        expect(sizes and all(s in (None, FIRST_FRAME[2:]) for s in sizes),
               "start %d: the shown frame took the sizes %r" % (run + 1, sizes))
        if run == 0:
            desk.shot("main-window", prog.frame())
        prog.close()
        expect(stored_frame(desk) == FIRST_FRAME,
               "start %d stored %r" % (run + 1, stored_frame(desk)))


def move_and_resize_reopen_exactly(desk, exe):
    prog = Program(desk, exe)
    prog.framed()
    prog.wait_frame(FIRST_FRAME)
    f = prog.frame()
    # The title bar moves the window; the frame's bottom-right grip resizes it.
    drag_frame(prog, f.x + 150, f.y + 8, f.x + 150 - 71, f.y + 8 + 43,
               lambda: prog.frame().x == f.x - 71 and prog.frame().y == f.y + 43, "the move")
    f = prog.frame()
    moved = drag_frame(prog, f.x + f.w - 2, f.y + f.h - 2, f.x + f.w - 2 + 57, f.y + f.h - 2 + 33,
                       lambda: prog.frame() if prog.frame().w != f.w else None, "the resize")
    expect(moved.w == f.w + 57 and moved.h == f.h + 33, "resized to %r from %r" % (moved, f))
    prog.close()
    expect(stored_frame(desk) == moved.tuple(), "stored %r, shown %r" % (stored_frame(desk), moved))
    prog = Program(desk, exe)
    prog.framed()
    prog.wait_frame(moved.tuple(), "the reopened frame")
    prog.close()
    expect(stored_frame(desk) == moved.tuple(), "stored after reopening %r" % (stored_frame(desk),))


def minimum_outer_size(desk, exe):
    """Asked for far less, by a drag on the frame's grip and by a pager's request, the window
    manager keeps the outer size at the minimum the program states."""
    prog = Program(desk, exe)
    prog.framed()
    prog.wait_frame(FIRST_FRAME)
    f = prog.frame()
    desk.x.request_size(prog.window, 100, 100)
    prog.wait_frame((f.x, f.y) + MIN_FRAME, "the smallest frame")
    # The grip follows the pointer: from the corner of the smallest frame to (600, 700) within it.
    grown = (f.x, f.y, 602, 702)
    drag_frame(prog, f.x + MIN_FRAME[0] - 2, f.y + MIN_FRAME[1] - 2, f.x + 600, f.y + 700,
               lambda: prog.frame().tuple() == grown, "the frame to grow by its grip")
    f2 = prog.frame()
    drag_frame(prog, f2.x + f2.w - 2, f2.y + f2.h - 2, f.x + 50, f.y + 50,
               lambda: prog.frame().w < f2.w, "the frame to shrink by its grip")
    prog.wait_frame((f.x, f.y) + MIN_FRAME, "the frame shrunk by its grip")
    prog.close()
    expect(stored_frame(desk) == (f.x, f.y) + MIN_FRAME, "stored %r" % (stored_frame(desk),))


# Under openbox a key typed at once after a click into the window may be lost (the focus goes out
# and in again around the click), so the checks reach the fields by keyboard.

def to_response_editor(prog):
    """From the URL field, which has the focus at start, back one tab stop to Memo1."""
    prog.x.key("Shift_L", True)
    prog.x.key("Tab")
    prog.x.key("Shift_L", False)


def make_modified(prog):
    prog.x.key("End")
    prog.x.type_text("x")


def channel_click_asks_at_most_twice(desk, exe):
    """One click on the channel with unsaved edits: Cancel keeps the edits (a Save then writes
    them into the slot shown), Yes loads the slot shown; at most two questions either way, and
    a key typed afterwards asks nothing."""
    for answer, saved in (("Escape", b"http://127.0.0.1x\r\n"), ("Return", b"http://127.0.0.1\r\n")):
        prog = Program(desk, exe)
        prog.framed()
        make_modified(prog)
        # On the channel, right of the thumb at position 0.
        prog.click("TrackBar1", dx=110, dy=13)
        count = observe_dialogs(prog, "Confirm", answer)
        expect(1 <= count <= 2, "%d questions after one click on the channel, answered with %s"
               % (count, answer))
        # The focus is in the request editor now; a key there changes the text but asks nothing.
        prog.x.type_text("y")
        expect(observe_dialogs(prog, "Confirm", "Escape") == 0, "a typed key asked again")
        prog.click("Button4")
        url = os.path.join(desk.dir, "cwd", "HTTPXML_02_URL.txt")
        wait_for(lambda: os.path.exists(url), 10, "the save of slot 2")
        expect(prog.file("HTTPXML_02_URL.txt") == saved,
               "answered with %s, slot 2 holds %r" % (answer, prog.file("HTTPXML_02_URL.txt")))
        prog.close()
        for f in os.listdir(os.path.join(desk.dir, "cwd")):
            os.remove(os.path.join(desk.dir, "cwd", f))


def other_buttons_leave_the_track_bar(desk, exe):
    prog = Program(desk, exe)
    prog.framed()
    # Notes in the response editor are lost if a right click reloads the slot.
    to_response_editor(prog)
    prog.x.type_text("notes")
    for button in (3, 2):
        prog.click("TrackBar1", dx=110, dy=13, button=button)
    prog.click("Button4")
    wait_for(lambda: os.path.exists(os.path.join(desk.dir, "cwd", "HTTPXML_00_Response.xml")),
             10, "the save of slot 0")
    expect(prog.file("HTTPXML_00_Response.xml") == b"notes",
           "slot 0's response holds %r" % prog.file("HTTPXML_00_Response.xml"))
    expect(not os.path.exists(os.path.join(desk.dir, "cwd", "HTTPXML_10_URL.txt")),
           "a middle click moved the track bar")
    prog.close()


def window_switch_is_no_entry(desk, exe):
    prog = Program(desk, exe)
    prog.framed()
    # Text that arrives without a key release: typed in the response editor, selected, and
    # pasted into the URL field with the middle button.
    to_response_editor(prog)
    prog.x.type_text("pasted")
    ctrl(prog, "a")
    prog.click("Edit1", dx=200, button=2)
    other = desk.x.make_window("other", Rect(900, 700, 200, 150))
    wait_for(lambda: desk.x.frame_extents(other), 10, "the other window's frame")
    desk.x.activate(other)
    wait_for(lambda: desk.x.active_window() == other, 10, "the other window to be active")
    # Back by a click on the program's title bar.
    f = prog.frame()
    desk.x.click(f.x + 100, f.y + 8)
    wait_for(lambda: desk.x.active_window() == prog.window, 10, "the program to be active again")
    # A key that changes nothing: the pasted text differs from the baseline taken on entry.
    prog.x.key("End")
    prog.click("TrackBar1", dx=110, dy=13)
    w = prog.dialog("Confirm")
    prog.x.focus(w)
    prog.x.key("Escape")
    prog.close()


def check_box_in_theme_colour(desk, exe):
    prog = Program(desk, exe)
    prog.framed()
    # The box's last column lies under the base field, which starts one pixel inside it.
    r = prog.control("HostSub")
    image = desk.x.grab(Rect(r.x, r.y, r.w - 1, r.h))
    grey = sum(1 for row in image.rows for px in row if px == STYLE_GREY)
    themed = sum(1 for row in image.rows for px in row if px == THEME_COLOUR)
    corners = [image.pixel(0, 0), image.pixel(image.w - 1, 0), image.pixel(0, image.h - 1),
               image.pixel(image.w - 1, image.h - 1)]
    expect(grey == 0, "%d pixels of the style's grey inside the check box" % grey)
    expect(all(c == THEME_COLOUR for c in corners), "check box corners %r" % corners)
    expect(themed > image.w * image.h // 2, "only %d themed pixels" % themed)
    prog.close()


def expect_message_dialog(desk, prog, w, title):
    x = desk.x
    expect(x.title(w) == title, "caption %r" % x.title(w))
    expect(x.text(w, "WM_NAME") == title, "WM_NAME %r" % x.text(w, "WM_NAME"))
    transient = x.cardinals(w, "WM_TRANSIENT_FOR")
    expect(transient == [prog.window], "transient for %r, main window %r" % (transient, prog.window))
    types = x.atoms(w, "_NET_WM_WINDOW_TYPE")
    expect(types[:1] == ["_NET_WM_WINDOW_TYPE_DIALOG"], "window type %r" % types)
    # What the program asks for: Motif functions and decorations without minimise or maximise,
    # and a fixed size (Qt offers the Motif resize function always; the size hints forbid it).
    motif = x.cardinals(w, "_MOTIF_WM_HINTS")
    expect(motif and motif[0] & 3 == 3, "Motif hints %r" % motif)
    expect(motif[1] & (1 | 8 | 16) == 0 and motif[1] & 32, "Motif functions %#x" % motif[1])
    expect(motif[2] & (1 | 32 | 64) == 0 and motif[2] & 8, "Motif decorations %#x" % motif[2])
    hints = x.cardinals(w, "WM_NORMAL_HINTS")
    expect(hints and hints[0] & 48 == 48 and hints[5:7] == hints[7:9], "size hints %r" % hints)
    if desk.has_wm:
        # What openbox makes of it. It keeps a minimise button on every window whatever the
        # hints say (its own policy), so only the rest is asked of it.
        wait_for(lambda: x.frame_extents(w), 10, "the dialog's frame")
        actions = set(x.atoms(w, "_NET_WM_ALLOWED_ACTIONS"))
        for banned in ("MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"):
            expect("_NET_WM_ACTION_" + banned not in actions, "the dialog allows " + banned)
        expect("_NET_WM_ACTION_CLOSE" in actions, "the dialog has no close box")
    screen = x.attributes(x.root)
    sw, sh = screen.width, screen.height

    def centred():
        f = x.frame_rect(w)
        return f if abs(2 * f.x + f.w - sw) <= 1 and abs(2 * f.y + f.h - sh) <= 1 else None
    try:
        wait_for(centred, 5, "a centred frame")
    except TimeoutError:
        raise Check("%s frame %r on a %dx%d screen" % (title, x.frame_rect(w), sw, sh))


def dialogs_are_dialogs_of_the_window(desk, exe):
    # Slot 0 posts to a port where nothing listens, for the error box.
    with open(os.path.join(desk.dir, "cwd", "HTTPXML_00_URL.txt"), "wb") as f:
        f.write(b"http://127.0.0.1:1/\r\n")
    prog = Program(desk, exe)
    prog.framed()
    expect(desk.x.title(prog.window) == TITLE, "main caption %r" % desk.x.title(prog.window))
    prog.click("Button2")
    w = prog.dialog("Confirm")
    expect_message_dialog(desk, prog, w, "Confirm")
    desk.shot("confirm", desk.x.frame_rect(w))
    desk.x.focus(w)
    desk.x.key("Escape")
    wait_for(lambda: w not in prog.windows(), 10, "the question to close")
    prog.click("Button1")
    w = prog.dialog(TITLE)
    expect_message_dialog(desk, prog, w, TITLE)
    desk.shot("error-box", desk.x.frame_rect(w))
    desk.x.focus(w)
    desk.x.key("Return")
    wait_for(lambda: w not in prog.windows(), 10, "the error box to close")
    prog.close()


def scaled_restarts_keep_the_frame(desk, exe):
    """At scale 1.5 and 2: the stored outer bounds stay the same over restarts, and the window
    opens at the stored position times the scale, in device pixels. At 2 they are the designed
    ones; at 1.5 Qt's whole logical pixels cannot always give the frame's device size exactly,
    so they may be a pixel off the designed ones, but never creep."""
    scale = float(desk.extra_env["QT_SCALE_FACTOR"])
    first = None
    for run in range(5):
        prog = Program(desk, exe)
        prog.scale = scale
        prog.framed()
        # Qt keeps positions in whole logical pixels, so a device pixel either way may differ.
        wait_for(lambda: abs(prog.frame().x - scale * FIRST_FRAME[0]) <= 1 and
                 abs(prog.frame().y - scale * FIRST_FRAME[1]) <= 1, 10, "the scaled position")
        if run == 0:
            desk.shot("main-window", prog.frame())
        prog.close()
        stored = stored_frame(desk)
        first = first or stored
        expect(stored == first, "start %d stored %r after %r" % (run + 1, stored, first))
        off = max(abs(a - b) for a, b in zip(stored, FIRST_FRAME))
        expect(off <= (0 if scale == int(scale) else 1), "start %d stored %r" % (run + 1, stored))


def unreachable_frame_is_brought_back(desk, exe):
    """A stored frame above and left of the screen opens with its title bar on the screen."""
    os.makedirs(os.path.dirname(desk.store_file()), exist_ok=True)
    with open(desk.store_file(), "w", encoding="utf-8") as f:
        f.write('[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Form1]\n"y"=dword:fffffc18\n'
                '"x"=dword:fffff830\n"Height"=dword:00000258\n"Width"=dword:000001f4\n')
    prog = Program(desk, exe)
    prog.framed()
    wait_for(lambda: prog.frame().w == 500, 10, "the stored width")
    f = prog.frame()
    expect(f.y == 0 and f.x + f.w > 0 and f.x + f.w <= 500, "frame %r" % f)
    prog.close()


def wayland_keeps_the_stored_position(desk, exe):
    """Natively on Wayland the program can neither place its window nor learn where it is: the
    stored left and top stay as they were, the size is stored."""
    os.makedirs(os.path.dirname(desk.store_file()), exist_ok=True)
    with open(desk.store_file(), "w", encoding="utf-8") as f:
        f.write('[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Form1]\n"y"=dword:00000032\n'
                '"x"=dword:00000064\n"Height"=dword:000001c2\n"Width"=dword:000001f4\n')
    for width, height in ((600, 500), (610, 480)):
        proc = desk.start(exe)
        node = wait_for(lambda: [n for n in desk.windows_of(proc.pid)
                                 if n.get("name") == TITLE], 15, "the main window")[0]
        # The stored size is the outer size; sway draws the border outside it.
        size = (node["window_rect"]["width"], node["window_rect"]["height"])
        expect(size == (desk.stored_placement()["Width"], desk.stored_placement()["Height"]),
               "opened at %r, stored %r" % (size, desk.stored_placement()))
        # sway sizes the container, border included; the window gets what is inside.
        desk.swaymsg("[pid=%d] resize set width %d px height %d px" % (proc.pid, width, height))
        resized = wait_for(lambda: [n for n in desk.windows_of(proc.pid) if n.get("name") == TITLE
                                    and n["window_rect"]["width"] != size[0]], 10, "the resize")[0]
        size = (resized["window_rect"]["width"], resized["window_rect"]["height"])
        desk.swaymsg("[pid=%d] kill" % proc.pid)
        expect(proc.wait(timeout=15) == 0, "the program ended with %s" % proc.returncode)
        stored = desk.stored_placement()
        expect((stored.get("x"), stored.get("y")) == (100, 50), "stored position %r" % stored)
        expect((stored.get("Width"), stored.get("Height")) == size, "stored %r, shown %r" % (stored, size))


def wayland_dialogs_have_the_main_window_as_parent(desk, exe):
    """Natively on Wayland (weston, taking X input), the question and the error box are made
    children of the main window: xdg_toplevel.set_parent, as the protocol log shows it."""
    with open(os.path.join(desk.dir, "cwd", "HTTPXML_00_URL.txt"), "wb") as f:
        f.write(b"http://127.0.0.1:1/\r\n")
    output = desk.start_weston()
    desk.x.focus(output)
    desk.extra_env["WAYLAND_DEBUG"] = "1"
    proc = desk.start(exe)
    log_path = os.path.join(desk.dir, "program-%d.log" % desk.runs)

    def log():
        with open(log_path, errors="replace") as f:
            return f.read()

    def requests(pattern):
        return re.findall(pattern, log())
    main = wait_for(lambda: requests(r'-> (xdg_toplevel@\d+)\.set_title\("%s"\)' % TITLE), 15,
                    "the main window")[0]
    surface = wait_for(lambda: requests(r"wl_keyboard@\d+\.enter\(\d+, (wl_surface@\d+)"), 15,
                       "the keyboard focus")[0]

    def focused_times():
        return requests(r"wl_keyboard@\d+\.enter\(\d+, %s\b" % surface)

    def dialog_focused_times():
        found = requests(r"wl_keyboard@\d+\.enter\(\d+, (wl_surface@\d+)")
        return [f for f in found if f != surface]

    def dialog_made(n):
        found = requests(r"-> (xdg_toplevel@\d+)\.set_parent\((\w+@?\d*)\)")
        return found if len(found) >= n else None

    # An edit, then the track bar's arrow key: the question.
    desk.x.type_text("x")
    for _ in range(5):
        desk.x.key("Tab")
    desk.x.key("Right")
    question, parent = wait_for(lambda: dialog_made(1), 15, "the question")[0]
    expect(parent == main, "the question's parent is %s, the main window %s" % (parent, main))
    wait_for(lambda: dialog_focused_times(), 15, "the keyboard focus in the question")
    desk.x.key("Escape")
    wait_for(lambda: requests(r"-> %s\.destroy\(" % question), 15, "the question to close")
    wait_for(lambda: len(focused_times()) >= 2, 15, "the keyboard focus back in the main window")
    # The slot change leaves the focus in the request editor; the next tab stop is "Post".
    desk.x.key("Tab")
    desk.x.key("space")
    box, parent = wait_for(lambda: dialog_made(2), 15, "the error box")[1]
    expect(parent == main, "the error box's parent is %s, the main window %s" % (parent, main))
    expect(proc.poll() is None, "the program ended")


def xwayland_dialogs_are_centred(desk, exe):
    """Under weston's Xwayland (the program an X client of it), the question is centred on the
    screen as on X, where the program asks: weston's window manager takes no position from a
    dialog transient for a shown window, so the dialog is transient for the program's group.
    It stays in sight when the main window is clicked, and takes the keys."""
    output = desk.start_weston(xwayland=True, width=1280, height=1024)
    x = desk.xwayland
    proc = desk.start(exe)

    def main_window():
        for w in x.windows_of(proc.pid):
            if x.title(w) == TITLE:
                return w
        return None
    main = wait_for(main_window, 15, "the main window")

    # weston draws its decoration where the program places a window and tells no frame
    # extents: once placed, the main window's client lies the decoration's left and top (less
    # than 64 pixels each) from its designed outer place.
    def placed():
        c = x.client_rect(main)
        ox, oy = c.x - FIRST_FRAME[0], c.y - FIRST_FRAME[1]
        return (ox, oy) if 0 <= ox < 64 and 0 <= oy < 64 and c.tuple()[2:] == FIRST_FRAME[2:] else None
    ox, oy = wait_for(placed, 15, "the main window at its designed place")
    # weston shows the screen at its output's top-left, pixel for pixel.
    desk.x.focus(output)
    wait_for(lambda: x.active_window() == main, 15, "the main window's activation")
    c = x.client_rect(main)
    left, top, width, _, _ = CONTROLS["Edit1"]

    def focus_frame():
        red, _, blue = desk.x.grab(Rect(c.x + left + width // 2, c.y + top, 1, 1)).pixel(0, 0)
        return blue - red > 60
    wait_for(focus_frame, 10, "the focus frame of the URL field")
    desk.x.type_text("x")
    for _ in range(5):
        desk.x.key("Tab")
    desk.x.key("Right")

    def question():
        for w in x.windows_of(proc.pid):
            if w != main and x.title(w) == "Confirm":
                return w
        return None
    w = wait_for(question, 15, "the question")
    screen = x.attributes(x.root)
    sw, sh = screen.width, screen.height

    def centred():
        r = x.client_rect(w)
        # Where the program puts the dialog, moved as weston moved the main window.
        ex, ey = (sw - r.w) // 2 + ox, (sh - r.h) // 2 + oy
        return r if abs(r.x - ex) <= 1 and abs(r.y - ey) <= 1 else None
    try:
        wait_for(centred, 5, "a centred question")
    except TimeoutError:
        raise Check("question at %r on a %dx%d screen, weston's offset (%d, %d)"
                    % (x.client_rect(w), sw, sh, ox, oy))
    types = x.atoms(w, "_NET_WM_WINDOW_TYPE")
    expect(types[:1] == ["_NET_WM_WINDOW_TYPE_DIALOG"], "window type %r" % types)
    leader = x.cardinals(main, "WM_CLIENT_LEADER")
    transient = x.cardinals(w, "WM_TRANSIENT_FOR")
    expect(leader and transient == leader, "transient for %r, the group's leader %r" % (transient, leader))

    # The pointer over the main window beside the question, where weston draws it: weston's
    # output takes the pointer when it enters it, from the X screen's part beyond it.
    m = x.client_rect(main)
    at = (m.x + 20, m.y + m.h - 40)
    desk.x.move_pointer(sw + 40, sh + 40)
    desk.x.move_pointer(*at)
    wait_for(lambda: x.pointer() == at, 10, "the pointer over the main window")
    # In sight: the screen shows the question's own pixels where it lies.
    r = x.client_rect(w)

    def in_sight():
        return desk.x.grab(r).rows == x.grab(Rect(0, 0, r.w, r.h), window=w).rows
    wait_for(in_sight, 10, "the question in sight")
    desk.shot("xwayland-question")
    # A click there: weston activates the main window, and the question is in sight again.
    desk.x.button(1, True)
    desk.x.button(1, False)
    wait_for(lambda: x.active_window() != w, 10, "weston to take the click")
    try:
        wait_for(in_sight, 10, "the question in sight after the click")
    except TimeoutError:
        desk.shot("covered")
        raise Check("a click on the main window covered the question")
    desk.x.key("Escape")
    wait_for(lambda: w not in x.windows_of(proc.pid), 15, "the question to close")
    expect(proc.poll() is None, "the program ended")


def ctrl(prog, key):
    prog.x.key("Control_L", True)
    prog.x.key(key)
    prog.x.key("Control_L", False)


def keys_save_step_and_ask(desk, exe):
    """Ctrl+S saves from the URL field and leaves nothing unsaved, so Ctrl+PageDown goes to
    slot 1 without a question; an edit there and Ctrl+PageUp ask before abandoning it, Escape
    answers Cancel, and Ctrl+S then writes the edit into slot 0, which the track bar shows."""
    prog = Program(desk, exe)
    prog.framed()
    make_modified(prog)
    ctrl(prog, "s")
    wait_for(lambda: os.path.exists(os.path.join(desk.dir, "cwd", "HTTPXML_00_URL.txt")), 10,
             "the keyed save of slot 0")
    expect(prog.file("HTTPXML_00_URL.txt") == b"http://127.0.0.1x\r\n",
           "slot 0's URL file holds %r" % prog.file("HTTPXML_00_URL.txt"))
    ctrl(prog, "Next")
    expect(observe_dialogs(prog, "Confirm", "Escape") == 0, "Ctrl+PageDown after a keyed save asked")
    # Slot 1 was never saved; the focus is in its request editor now.
    prog.x.type_text("req")
    ctrl(prog, "Prior")
    count = observe_dialogs(prog, "Confirm", "Escape")
    expect(count == 1, "%d questions before Ctrl+PageUp abandoned an edit" % count)
    os.remove(os.path.join(desk.dir, "cwd", "HTTPXML_00_URL.txt"))
    ctrl(prog, "s")
    wait_for(lambda: os.path.exists(os.path.join(desk.dir, "cwd", "HTTPXML_00_URL.txt")), 10,
             "the second keyed save of slot 0")
    # The save writes the URL file first; the request follows it on the writer.
    try:
        request = os.path.join(desk.dir, "cwd", "HTTPXML_00_Request.xml")
        wait_for(lambda: os.path.exists(request) and prog.file("HTTPXML_00_Request.xml") == b"req", 10,
                 "slot 0's saved request")
    except TimeoutError:
        pass
    expect(prog.file("HTTPXML_00_Request.xml") == b"req",
           "slot 0's request holds %r" % prog.file("HTTPXML_00_Request.xml"))
    expect(prog.file("HTTPXML_00_URL.txt") == b"http://127.0.0.1\r\n",
           "slot 0's URL file holds %r" % prog.file("HTTPXML_00_URL.txt"))
    prog.close()


def formatted_view_from_the_context_menu(desk, exe):
    """The response editor's context menu switches the formatted view on, which shows other
    pixels, and off, which shows the editor exactly as before; the response file stays."""
    cwd = os.path.join(desk.dir, "cwd")
    response = b'<r><a x="1"><b>text</b><c/></a></r>'
    with open(os.path.join(cwd, "HTTPXML_00_URL.txt"), "wb") as f:
        f.write(b"http://127.0.0.1/\r\n")
    with open(os.path.join(cwd, "HTTPXML_00_Response.xml"), "wb") as f:
        f.write(response)
    prog = Program(desk, exe)
    prog.framed()
    m = prog.control("Memo1")
    # Right of the caret at the text's start, left of the scroll bar.
    area = Rect(m.x + 16, m.y + 2, m.w - 40, m.h - 4)

    def switch():
        before = set(prog.windows())
        # A right click at once after a menu closed may go unseen (Qt drops the press that
        # follows a popup's close); as a person would, the click is made again.
        for attempt in range(3):
            prog.click("Memo1", dx=60, dy=40, button=3)
            try:
                wait_for(lambda: set(prog.windows()) - before, 2 if attempt < 2 else 10, "the context menu")
                break
            except TimeoutError:
                if attempt == 2:
                    desk.shot("no-menu", prog.frame())
                    raise
        # The switch is the menu's last entry.
        prog.x.key("Up")
        prog.x.key("Return")
        wait_for(lambda: not (set(prog.windows()) - before), 10, "the menu to close")

    wait_for(lambda: prog.x.grab(area).rows == prog.x.grab(area).rows, 10, "a still editor")
    plain = prog.x.grab(area).rows
    switch()
    wait_for(lambda: prog.x.grab(area).rows != plain, 10, "the formatted view")
    desk.shot("formatted-view", prog.frame())
    switch()
    try:
        wait_for(lambda: prog.x.grab(area).rows == plain, 10, "the editor as before")
    except TimeoutError:
        desk.shot("after-view", prog.frame())
        raise
    expect(prog.file("HTTPXML_00_Response.xml") == response, "the response file changed")
    prog.close()


CHECKS = [
    # name, function, window manager, extra environment, screen size
    ("restarts-wm", restarts_keep_the_frame, True, {}, None),
    ("restarts-no-wm", restarts_keep_the_frame, False, {}, None),
    ("move-resize", move_and_resize_reopen_exactly, True, {}, None),
    ("minimum-size", minimum_outer_size, True, {}, None),
    ("channel-click", channel_click_asks_at_most_twice, True, {}, None),
    ("other-buttons", other_buttons_leave_the_track_bar, True, {}, None),
    ("window-switch", window_switch_is_no_entry, True, {}, None),
    ("check-box-colour", check_box_in_theme_colour, True, {}, None),
    ("dialogs-wm", dialogs_are_dialogs_of_the_window, True, {}, None),
    ("dialogs-no-wm", dialogs_are_dialogs_of_the_window, False, {}, None),
    ("scale-2", scaled_restarts_keep_the_frame, True,
     {"QT_SCALE_FACTOR": "2", "QT_ENABLE_HIGHDPI_SCALING": "1"}, (2560, 2048)),
    ("scale-1.5", scaled_restarts_keep_the_frame, True,
     {"QT_SCALE_FACTOR": "1.5", "QT_ENABLE_HIGHDPI_SCALING": "1"}, (1920, 1536)),
    ("off-screen-frame", unreachable_frame_is_brought_back, True, {}, None),
    ("wayland", wayland_keeps_the_stored_position, "wayland", {}, None),
    ("wayland-dialogs", wayland_dialogs_have_the_main_window_as_parent, False, {}, None),
    # The X screen is larger than weston's output, for the pointer to enter the output.
    ("xwayland-dialogs", xwayland_dialogs_are_centred, False, {}, (1400, 1100)),
    ("keys", keys_save_step_and_ask, True, {}, None),
    ("formatted-view", formatted_view_from_the_context_menu, True, {}, None),
]


def run_check(entry, exe, keep, shots=None):
    name, fn, wm, env, size = entry
    started = time.monotonic()
    w, h = size or (1280, 1024)
    desk = None
    try:
        if wm == "wayland":
            desk = WaylandDesktop(name)
        else:
            desk = Desktop(name, window_manager=wm, width=w, height=h, env=env)
            desk.has_wm = wm
        fn(desk, exe)
        ok, detail = True, ""
    except Exception as e:  # a failed check reports and the others go on
        ok = False
        detail = "%s: %s" % (type(e).__name__, e)
        if not isinstance(e, (Check, TimeoutError)):
            detail += "\n" + traceback.format_exc()
    finally:
        if desk:
            if shots and os.path.isdir(os.path.join(desk.dir, "shots")):
                os.makedirs(shots, exist_ok=True)
                for f in os.listdir(os.path.join(desk.dir, "shots")):
                    shutil.copy(os.path.join(desk.dir, "shots", f), os.path.join(shots, name + "-" + f))
            if not ok and keep:
                try:
                    if hasattr(desk, "shot"):
                        desk.shot("at-failure")
                except Exception:
                    pass
                detail += "\n  kept: " + desk.dir
            desk.close(keep=keep and not ok)
    return name, ok, detail, time.monotonic() - started


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--shots", help="a folder to copy every check's screenshots into")
    ap.add_argument("--jobs", type=int, default=max(2, min(4, (os.cpu_count() or 2) // 2)))
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    checks = [c for c in CHECKS if not args.only or c[0] in args.only]
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, ok, detail, secs in pool.map(lambda c: run_check(c, exe, args.keep, args.shots), checks):
            print("%s %s (%.1f s)%s" % ("PASS" if ok else "FAIL", name, secs,
                                        "" if ok else "\n  " + detail), flush=True)
            passed += ok
            failed += not ok
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
