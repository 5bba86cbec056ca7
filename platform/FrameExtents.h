#pragma once
// The window manager's frame of a window that is not shown yet. On X11 a window manager that
// supports _NET_REQUEST_FRAME_EXTENTS tells a client the frame it will give a window before the
// window is mapped, so the client can size it to an outer size without a visible correction.
#include <QMargins>
#include <optional>

class QWindow;

// The frame around the window's client area in logical pixels: zero without a window manager,
// none where it cannot be learnt beforehand (another platform, a window manager without the
// request, or no answer within the bound).
std::optional<QMargins> FrameExtentsBeforeShow(QWindow* window);
