/*
 * Asks the X11 window manager how thick a frame it will put round a window that is not mapped yet.
 * The function checks that a manager is running and that it lists the request, sends the request
 * to the root window, then polls the property in which the answer appears. It blocks the calling
 * thread while it polls, until an answer comes or the wait runs out.
 */
#include "platform/FrameExtents.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

#ifdef WYN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace {

// A window manager answers the request at once; this only bounds a wait for one that does not.
constexpr int AnswerWaitMs = 200;

#ifdef WYN_HAVE_XCB

// xcb allocates replies with malloc and leaves them to the caller to free.
template <class T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// All requests first, then the replies: one round trip to the server, not one per name.
template <size_t N> void Atoms(xcb_connection_t* c, const char* const (&names)[N], xcb_atom_t (&atoms)[N])
{
    xcb_intern_atom_cookie_t cookies[N];
    for (size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
    for (size_t i = 0; i < N; ++i) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr), &std::free);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
}

// The 32-bit values of a property, empty when it is missing.
std::vector<uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, property, type, 0, 1024);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
    // A missing property still comes back as a reply, with the type None, so testing the pointer
    // is not enough.
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes, so 16 bytes make four values.
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

#endif

}  // namespace

std::optional<QMargins> FrameExtentsBeforeShow(QWindow* window)
{
#ifdef WYN_HAVE_XCB
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* const names[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_REQUEST_FRAME_EXTENTS",
                                 "_NET_FRAME_EXTENTS"};
    xcb_atom_t atoms[4];
    Atoms(c, names, atoms);
    const xcb_atom_t check = atoms[0], supported = atoms[1], request = atoms[2], extents = atoms[3];
    // Without a manager nothing will draw a frame, so the answer is a known zero and not
    // "unknown".
    if (Cardinals(c, root, check, XCB_ATOM_WINDOW).empty()) return QMargins();
    const std::vector<uint32_t> features = Cardinals(c, root, supported, XCB_ATOM_ATOM);
    if (std::find(features.begin(), features.end(), request) == features.end()) return std::nullopt;

    // winId() creates the native window if there is none yet; the request needs an id to name.
    const auto id = xcb_window_t(window->winId());
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    const QDeadlineTimer deadline(AnswerWaitMs);
    for (;;) {
        // Read before the deadline is tested, so the property is looked at once more after the
        // last sleep.
        const std::vector<uint32_t> v = Cardinals(c, id, extents, XCB_ATOM_CARDINAL);
        if (v.size() == 4) {
            // left, right, top, bottom in device pixels; Qt rounds its logical margins so.
            const qreal scale = 1.0 / window->devicePixelRatio();
            const auto logical = [scale](uint32_t px) { return int(std::lround(px * scale)); };
            // The property runs left, right, top, bottom but QMargins takes left, top, right,
            // bottom: 4, 4, 60, 8 at a ratio of 2 gives margins of 2, 30, 2, 4.
            return QMargins(logical(v[0]), logical(v[2]), logical(v[1]), logical(v[3]));
        }
        if (deadline.hasExpired()) return std::nullopt;
        QThread::usleep(500);
    }
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}
