"""What the desktop stage needs of an X server, through ctypes on libX11 and libXtst: the
windows of a process, their properties and on-screen geometry, pixels as shown, input through
XTEST as a person's, and the close request a window manager sends."""
import ctypes
import ctypes.util
import struct
import time
import zlib

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", Window), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImageFuncs(ctypes.Structure):
    _fields_ = [("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p),
                ("sub_image", ctypes.c_void_p), ("add_pixel", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("f", XImageFuncs)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XConfigureEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", Window), ("window", Window),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("above", Window),
                ("override_redirect", ctypes.c_int)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", Window), ("window", Window),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent),
                ("xconfigure", XConfigureEvent), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _proto(fn, res, *args):
    fn.restype = res
    fn.argtypes = list(args)


_vp, _int, _uint, _ul = ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong
_proto(_x11.XInitThreads, ctypes.c_int)
_x11.XInitThreads()  # the stage drives several desktops from threads of one process
_proto(_x11.XOpenDisplay, _vp, ctypes.c_char_p)
_proto(_x11.XCloseDisplay, _int, _vp)
_proto(_x11.XDefaultRootWindow, Window, _vp)
_proto(_x11.XInternAtom, Atom, _vp, ctypes.c_char_p, _int)
_proto(_x11.XGetAtomName, ctypes.c_void_p, _vp, Atom)
_proto(_x11.XFree, _int, _vp)
_proto(_x11.XSync, _int, _vp, _int)
_proto(_x11.XFlush, _int, _vp)
_proto(_x11.XQueryTree, _int, _vp, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
       ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(_uint))
_proto(_x11.XGetWindowAttributes, _int, _vp, Window, ctypes.POINTER(XWindowAttributes))
_proto(_x11.XTranslateCoordinates, _int, _vp, Window, Window, _int, _int, ctypes.POINTER(_int),
       ctypes.POINTER(_int), ctypes.POINTER(Window))
_proto(_x11.XGetWindowProperty, _int, _vp, Window, Atom, ctypes.c_long, ctypes.c_long, _int, Atom,
       ctypes.POINTER(Atom), ctypes.POINTER(_int), ctypes.POINTER(_ul), ctypes.POINTER(_ul),
       ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)))
_proto(_x11.XGetImage, ctypes.POINTER(XImage), _vp, Window, _int, _int, _uint, _uint, _ul, _int)
_proto(_x11.XSendEvent, _int, _vp, Window, _int, ctypes.c_long, ctypes.POINTER(XEvent))
_proto(_x11.XStringToKeysym, _ul, ctypes.c_char_p)
_proto(_x11.XKeysymToKeycode, ctypes.c_ubyte, _vp, _ul)
_proto(_x11.XAutoRepeatOff, _int, _vp)
_proto(_x11.XSetErrorHandler, _vp, _ERROR_HANDLER)
_proto(_x11.XSetInputFocus, _int, _vp, Window, _int, _ul)
_proto(_x11.XCreateSimpleWindow, Window, _vp, Window, _int, _int, _uint, _uint, _uint, _ul, _ul)
_proto(_x11.XMapWindow, _int, _vp, Window)
_proto(_x11.XStoreName, _int, _vp, Window, ctypes.c_char_p)
_proto(_x11.XSelectInput, _int, _vp, Window, ctypes.c_long)
_proto(_x11.XPending, _int, _vp)
_proto(_x11.XNextEvent, _int, _vp, ctypes.POINTER(XEvent))
_proto(_x11.XQueryPointer, _int, _vp, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
       ctypes.POINTER(_int), ctypes.POINTER(_int), ctypes.POINTER(_int), ctypes.POINTER(_int),
       ctypes.POINTER(_uint))
_proto(_xtst.XTestFakeMotionEvent, _int, _vp, _int, _int, _int, _ul)
_proto(_xtst.XTestFakeButtonEvent, _int, _vp, _uint, _int, _ul)
_proto(_xtst.XTestFakeKeyEvent, _int, _vp, _uint, _int, _ul)


@_ERROR_HANDLER
def _ignore_errors(_display, _event):
    # A window may vanish between listing it and asking about it; such a window is skipped.
    return 0


_x11.XSetErrorHandler(_ignore_errors)

IS_VIEWABLE = 2
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2
CLIENT_MESSAGE = 33
MAP_NOTIFY = 19
CONFIGURE_NOTIFY = 22
SUBSTRUCTURE_MASKS = (1 << 19) | (1 << 20)


class Rect:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h

    def tuple(self):
        return (self.x, self.y, self.w, self.h)

    def center(self):
        return (self.x + self.w // 2, self.y + self.h // 2)

    def __eq__(self, other):
        return isinstance(other, Rect) and self.tuple() == other.tuple()

    def __repr__(self):
        return "%d,%d %dx%d" % self.tuple()


class Image:
    """Pixels as (r, g, b), row by row."""

    def __init__(self, w, h, rows):
        self.w, self.h, self.rows = w, h, rows

    def pixel(self, x, y):
        return self.rows[y][x]

    def save_png(self, path):
        raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


class XConnection:
    def __init__(self, display_name):
        self.d = _x11.XOpenDisplay(display_name.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display_name)
        self.root = _x11.XDefaultRootWindow(self.d)
        self._atoms = {}

    def close(self):
        if self.d:
            _x11.XCloseDisplay(self.d)
            self.d = None

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = _x11.XInternAtom(self.d, name.encode(), 0)
        return self._atoms[name]

    def atom_name(self, atom):
        p = _x11.XGetAtomName(self.d, atom)
        if not p:
            return None
        name = ctypes.string_at(p).decode()
        _x11.XFree(p)
        return name

    def sync(self):
        _x11.XSync(self.d, 0)

    # ---- windows and properties ----------------------------------------------------------

    def _query_tree(self, window):
        """(parent, children) of the window, or None when the server does not know it."""
        root, parent = Window(), Window()
        kids = ctypes.POINTER(Window)()
        n = _uint()
        if not _x11.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(kids), ctypes.byref(n)):
            return None
        out = [kids[i] for i in range(n.value)]
        if kids:
            _x11.XFree(kids)
        return parent.value, out

    def children(self, window):
        tree = self._query_tree(window)
        return tree[1] if tree else []

    def parent(self, window):
        tree = self._query_tree(window)
        return tree[0] if tree else None

    def property(self, window, name):
        """(type name, format, bytes) or None."""
        actual, fmt = Atom(), _int()
        n, after = _ul(), _ul()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if _x11.XGetWindowProperty(self.d, window, self.atom(name), 0, 65536, 0, 0,
                                   ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(n),
                                   ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        if not actual.value:
            return None
        unit = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}[fmt.value]
        raw = ctypes.string_at(data, n.value * unit)
        _x11.XFree(data)
        return self.atom_name(actual.value), fmt.value, raw

    def cardinals(self, window, name):
        p = self.property(window, name)
        if not p or p[1] != 32:
            return None
        count = len(p[2]) // ctypes.sizeof(ctypes.c_long)
        return list(struct.unpack("%dl" % count, p[2]))

    def text(self, window, name):
        p = self.property(window, name)
        return p[2].decode("utf-8", "replace") if p else None

    def atoms(self, window, name):
        values = self.cardinals(window, name)
        return [self.atom_name(a & 0xFFFFFFFF) for a in values] if values else []

    def attributes(self, window):
        a = XWindowAttributes()
        if not _x11.XGetWindowAttributes(self.d, window, ctypes.byref(a)):
            return None
        return a

    def client_rect(self, window):
        """The window's area in root coordinates."""
        a = self.attributes(window)
        if a is None:
            return None
        x, y, child = _int(), _int(), Window()
        _x11.XTranslateCoordinates(self.d, window, self.root, 0, 0, ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(child))
        return Rect(x.value, y.value, a.width, a.height)

    def frame_extents(self, window):
        """(left, right, top, bottom) as the window manager set them, or None."""
        values = self.cardinals(window, "_NET_FRAME_EXTENTS")
        return tuple(values[:4]) if values and len(values) >= 4 else None

    def frame_rect(self, window):
        """The outer bounds: the client's area grown by the frame extents (none without a WM)."""
        c = self.client_rect(window)
        if c is None:
            return None
        left, right, top, bottom = self.frame_extents(window) or (0, 0, 0, 0)
        return Rect(c.x - left, c.y - top, c.w + left + right, c.h + top + bottom)

    def windows_of(self, pid):
        """The viewable windows that carry the process's _NET_WM_PID, top-level clients only."""
        found = []
        stack = [self.root]
        while stack:
            w = stack.pop()
            for kid in self.children(w):
                pids = self.cardinals(kid, "_NET_WM_PID")
                if pids and pids[0] == pid:
                    a = self.attributes(kid)
                    if a is not None and a.map_state == IS_VIEWABLE:
                        found.append(kid)
                else:
                    stack.append(kid)
        return found

    def title(self, window):
        return self.text(window, "_NET_WM_NAME") or self.text(window, "WM_NAME")

    def top_level(self, window):
        """The window's ancestor that is a child of the root: its frame under a window manager."""
        while True:
            parent = self.parent(window)
            if parent is None or parent == self.root:
                return window
            window = parent

    def watch_top_levels(self):
        """From now on, maps and geometry changes of the root's children are recorded."""
        _x11.XSelectInput(self.d, self.root, 1 << 19)  # SubstructureNotify
        self.sync()

    def top_level_events(self):
        """The recorded events since the last call: ("map", window) or ("configure", window, w, h)."""
        out = []
        ev = XEvent()
        self.sync()
        while _x11.XPending(self.d):
            _x11.XNextEvent(self.d, ctypes.byref(ev))
            if ev.type == MAP_NOTIFY:
                out.append(("map", ev.xmap.window))
            elif ev.type == CONFIGURE_NOTIFY:
                c = ev.xconfigure
                out.append(("configure", c.window, c.width, c.height))
        return out

    # ---- pixels --------------------------------------------------------------------------

    def grab(self, rect, window=None):
        """The pixels of rect: as shown on the root, or of window's own content (rect in its
        coordinates)."""
        img = _x11.XGetImage(self.d, window or self.root, rect.x, rect.y, rect.w, rect.h, ALL_PLANES,
                             Z_PIXMAP)
        if not img:
            raise RuntimeError("XGetImage failed for %r" % rect)
        try:
            im = img.contents
            if im.bits_per_pixel != 32:
                raise RuntimeError("unexpected pixel size %d" % im.bits_per_pixel)
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            rows = []
            for y in range(im.height):
                line = raw[y * im.bytes_per_line: y * im.bytes_per_line + 4 * im.width]
                rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
            return Image(im.width, im.height, rows)
        finally:
            img.contents.f.destroy_image(ctypes.cast(img, ctypes.c_void_p))

    # ---- input ---------------------------------------------------------------------------

    def auto_repeat_off(self):
        _x11.XAutoRepeatOff(self.d)
        self.sync()

    def move_pointer(self, x, y):
        _xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.sync()

    def pointer(self):
        """Where this server has the pointer, in root coordinates."""
        root, child = Window(), Window()
        rx, ry, wx, wy, mask = _int(), _int(), _int(), _int(), _uint()
        _x11.XQueryPointer(self.d, self.root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(rx),
                           ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return rx.value, ry.value

    def button(self, number, press):
        _xtst.XTestFakeButtonEvent(self.d, number, 1 if press else 0, 0)
        self.sync()

    def click(self, x, y, number=1):
        self.move_pointer(x, y)
        self.button(number, True)
        self.button(number, False)

    def keycode(self, keysym_name):
        sym = _x11.XStringToKeysym(keysym_name.encode())
        code = _x11.XKeysymToKeycode(self.d, sym)
        if not code:
            raise RuntimeError("no key for " + keysym_name)
        return code

    def key(self, keysym_name, press=None):
        code = self.keycode(keysym_name)
        for down in ([True, False] if press is None else [press]):
            _xtst.XTestFakeKeyEvent(self.d, code, 1 if down else 0, 0)
        self.sync()

    _PUNCTUATION = {" ": ("space", False), ":": ("colon", True), "/": ("slash", False),
                    ".": ("period", False), "-": ("minus", False)}

    def type_text(self, text):
        """Letters, digits, spaces and the punctuation of a URL, as typed on the keyboard."""
        for ch in text:
            name, shift = self._PUNCTUATION.get(ch, (ch.lower(), ch.isupper()))
            if shift:
                self.key("Shift_L", True)
            self.key(name)
            if shift:
                self.key("Shift_L", False)

    def make_window(self, name, rect):
        """A plain window of this connection, to switch to and away from the program."""
        w = _x11.XCreateSimpleWindow(self.d, self.root, rect.x, rect.y, rect.w, rect.h, 0, 0,
                                     0xFFFFFF)
        _x11.XStoreName(self.d, w, name.encode())
        _x11.XMapWindow(self.d, w)
        self.sync()
        return w

    def activate(self, window):
        """Asks the window manager to activate the window, as a pager or task bar does."""
        self._client_message(self.root, window, "_NET_ACTIVE_WINDOW", {0: 2}, SUBSTRUCTURE_MASKS)

    def request_size(self, window, width, height):
        """Asks the window manager to resize the window's client area, as a pager does; the
        window manager holds the window's size hints."""
        self._client_message(self.root, window, "_NET_MOVERESIZE_WINDOW",
                             {0: (1 << 10) | (1 << 11) | (2 << 12), 3: width, 4: height},
                             SUBSTRUCTURE_MASKS)

    def active_window(self):
        values = self.cardinals(self.root, "_NET_ACTIVE_WINDOW")
        return values[0] if values else None

    def focus(self, window):
        _x11.XSetInputFocus(self.d, window, 1, 0)
        self.sync()

    # ---- closing -------------------------------------------------------------------------

    def request_close(self, window):
        """WM_DELETE_WINDOW through WM_PROTOCOLS, as a window manager's close box sends it."""
        self._client_message(window, window, "WM_PROTOCOLS", {0: self.atom("WM_DELETE_WINDOW")}, 0)

    def _client_message(self, destination, window, message_type, longs, mask):
        """A 32-bit ClientMessage about window, sent to destination with the event mask given."""
        ev = XEvent()
        ev.xclient.type = CLIENT_MESSAGE
        ev.xclient.window = window
        ev.xclient.message_type = self.atom(message_type)
        ev.xclient.format = 32
        for index, value in longs.items():
            ev.xclient.l[index] = value
        _x11.XSendEvent(self.d, destination, 0, mask, ctypes.byref(ev))
        self.sync()


def wait_for(predicate, timeout=10.0, what="condition"):
    """Polls predicate until it gives a true value; fails after the bound with what was awaited."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(0.02)
