#include "platform/Canvas.h"

#include "platform/core/Exception.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

__extension__ using Wide = __int128;  // g++ and clang, MinGW too

// Keeps doubled coordinates and their squared products well inside 128 bits.
constexpr int CoordLimit = 1 << 28;

int ClampCoord(int v)
{
    return std::clamp(v, -CoordLimit, CoordLimit);
}

// Floor and ceiling of a / b for b > 0, also for negative a.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    return -FloorDiv(-a, b);
}

QRgb ToRgb(TColor c)
{
    return ColorToQColor(c).rgb() | 0xFF000000u;
}

TColor FromRgb(QRgb p)
{
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

QRgb Rop2(TPenMode mode, QRgb d, QRgb p)
{
    quint32 r = 0;
    switch (mode) {
    case pmBlack:
        r = 0;
        break;
    case pmWhite:
        r = 0xFFFFFF;
        break;
    case pmNop:
        r = d;
        break;
    case pmNot:
        r = ~d;
        break;
    case pmCopy:
        r = p;
        break;
    case pmNotCopy:
        r = ~p;
        break;
    case pmMergePenNot:
        r = p | ~d;
        break;
    case pmMaskPenNot:
        r = p & ~d;
        break;
    case pmMergeNotPen:
        r = ~p | d;
        break;
    case pmMaskNotPen:
        r = ~p & d;
        break;
    case pmMerge:
        r = p | d;
        break;
    case pmNotMerge:
        r = ~(p | d);
        break;
    case pmMask:
        r = p & d;
        break;
    case pmNotMask:
        r = ~(p & d);
        break;
    case pmXor:
        r = p ^ d;
        break;
    case pmNotXor:
        r = ~(p ^ d);
        break;
    }
    return (r & 0xFFFFFF) | 0xFF000000u;
}

QRgb Rop3(TCopyMode mode, QRgb d, QRgb s)
{
    quint32 r = 0;
    switch (mode) {
    case cmSrcCopy:
        r = s;
        break;
    case cmSrcInvert:
        r = s ^ d;
        break;
    case cmSrcAnd:
        r = s & d;
        break;
    case cmSrcPaint:
        r = s | d;
        break;
    case cmNotSrcCopy:
        r = ~s;
        break;
    case cmDstInvert:
        r = ~d;
        break;
    case cmBlackness:
        r = 0;
        break;
    case cmWhiteness:
        r = 0xFFFFFF;
        break;
    }
    return (r & 0xFFFFFF) | 0xFF000000u;
}

TRect Normalised(TRect r)
{
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    return r;
}

// The pixels [First, Last] of one row that lie inside a rounded box. The box and the corner sizes
// are doubled, so that pixel centres (2x + 1) and the box's centre are integers and the test is
// exact: a centre belongs when its distance beyond the box's inner rectangle, scaled by the corner
// radii, is at most 1.
struct Span {
    int First = 0;
    int Last = -1;
    bool Empty() const { return Last < First; }
};

struct RoundBox {
    std::int64_t L, T, R, B;  // doubled edges
    std::int64_t Rx, Ry;      // doubled corner radii = corner width and height
    bool Valid = false;

    RoundBox(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
    {
        Valid = right > left && bottom > top;
        L = 2 * std::int64_t(left);
        T = 2 * std::int64_t(top);
        R = 2 * std::int64_t(right);
        B = 2 * std::int64_t(bottom);
        Rx = std::clamp<std::int64_t>(cornerWidth, 0, std::int64_t(right) - left);
        Ry = std::clamp<std::int64_t>(cornerHeight, 0, std::int64_t(bottom) - top);
        if (Rx == 0 || Ry == 0) Rx = Ry = 0;  // a corner without height or width is sharp
    }

    Span Row(int y) const
    {
        Span s;
        if (!Valid) return s;
        const std::int64_t py = 2 * std::int64_t(y) + 1;
        if (py < T || py > B) return s;
        std::int64_t exMax = 0;
        if (Rx > 0) {
            const std::int64_t ey = std::max<std::int64_t>({0, T + Ry - py, py - (B - Ry)});
            if (ey > Ry) return s;
            // Largest ex with ex^2 * Ry^2 + ey^2 * Rx^2 <= Rx^2 * Ry^2.
            const Wide num = Wide(Rx) * Rx * (Wide(Ry) * Ry - Wide(ey) * ey);
            const Wide ry2 = Wide(Ry) * Ry;
            std::int64_t e = std::int64_t(std::sqrt(double(num / ry2)));
            while (e > 0 && Wide(e) * e * ry2 > num) --e;
            while (Wide(e + 1) * (e + 1) * ry2 <= num) ++e;
            exMax = e;
        }
        const std::int64_t lo = L + Rx - exMax;
        const std::int64_t hi = R - Rx + exMax;
        // 2x + 1 in [lo, hi]
        s.First = int(CeilDiv(lo - 1, 2));
        s.Last = int(FloorDiv(hi - 1, 2));
        return s;
    }
};

}  // namespace

int MulDiv(int a, int b, int c)
{
    if (c == 0) return -1;
    const std::int64_t p = std::int64_t(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const std::uint64_t up = p < 0 ? std::uint64_t(0) - std::uint64_t(p) : std::uint64_t(p);
    const std::uint64_t uc = c < 0 ? std::uint64_t(0) - std::uint64_t(std::int64_t(c)) : std::uint64_t(c);
    // Nearest, halves away from zero: (|p| + |c| / 2) / |c| computed without overflow.
    std::uint64_t q = up / uc;
    const std::uint64_t rem = up % uc;
    if (rem >= uc - rem) ++q;
    if (!negative && q > std::uint64_t(INT_MAX)) return -1;
    if (negative && q > std::uint64_t(INT_MAX) + 1) return -1;
    return negative ? int(-std::int64_t(q)) : int(q);
}

// ---- TCanvas -------------------------------------------------------------------------------

TCanvas::TCanvas(QImage* image) : FImage(image) {}

TColor TCanvas::Pixels(int x, int y) const
{
    if (!FImage->valid(x, y)) return -1;
    return FromRgb(FImage->pixel(x, y));
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    if (!FImage->valid(x, y)) return;
    FImage->setPixel(x, y, ToRgb(color));
}

void TCanvas::Plot(int x, int y, QRgb color, TPenMode mode)
{
    if (!FImage->valid(x, y)) return;
    QRgb* line = reinterpret_cast<QRgb*>(FImage->scanLine(y));
    line[x] = mode == pmCopy ? (color | 0xFF000000u) : Rop2(mode, line[x], color);
}

void TCanvas::FillRect(const TRect& rect)
{
    if (Brush.Style == bsClear || FImage->isNull()) return;
    const TRect r = Normalised(rect);
    const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const int rr = std::min(r.Right, FImage->width()), b = std::min(r.Bottom, FImage->height());
    if (l >= rr || t >= b) return;
    const QRgb c = ToRgb(Brush.Color);
    for (int y = t; y < b; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(FImage->scanLine(y));
        std::fill(line + l, line + rr, c);
    }
}

void TCanvas::FrameRect(const TRect& rect)
{
    if (Brush.Style == bsClear) return;
    const TRect r = Normalised(rect);
    if (r.Width() <= 0 || r.Height() <= 0) return;
    FillRect(Rect(r.Left, r.Top, r.Right, r.Top + 1));
    FillRect(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
    FillRect(Rect(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1));
    FillRect(Rect(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1));
}

void TCanvas::DrawFocusRect(const TRect& rect)
{
    const TRect r = Normalised(rect);
    if (r.Width() <= 0 || r.Height() <= 0) return;
    const QRgb white = 0xFFFFFF;
    auto dot = [&](int x, int y) {
        if (((x + y) & 1) == 0) Plot(x, y, white, pmXor);
    };
    for (int x = r.Left; x < r.Right; ++x) {
        dot(x, r.Top);
        if (r.Bottom - 1 > r.Top) dot(x, r.Bottom - 1);
    }
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
        dot(r.Left, y);
        if (r.Right - 1 > r.Left) dot(r.Right - 1, y);
    }
}

void TCanvas::MoveTo(int x, int y)
{
    FPenPos = Point(x, y);
}

void TCanvas::LinePixels(TPoint from, TPoint to, std::vector<TPoint>& out) const
{
    const std::int64_t dx = std::int64_t(to.X) - from.X, dy = std::int64_t(to.Y) - from.Y;
    const std::int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const std::int64_t n = std::max(ax, ay);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    // Only the pixels that can reach the image are kept.
    for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t x, y;
        if (ax >= ay) {
            x = from.X + sx * k;
            y = from.Y + sy * ((2 * k * ay + n) / (2 * n));
        } else {
            y = from.Y + sy * k;
            x = from.X + sx * ((2 * k * ax + n) / (2 * n));
        }
        const int reach = std::max(1, Pen.Width);
        if (x < -reach || y < -reach || x > FImage->width() + reach || y > FImage->height() + reach) continue;
        out.push_back(Point(int(x), int(y)));
    }
}

void TCanvas::PlotPenPixels(std::vector<TPoint>& pixels)
{
    if (Pen.Style == psClear) return;
    if (Pen.Width > 1) {
        std::vector<TPoint> wide;
        const int w = Pen.Width, off = (w - 1) / 2;
        for (const TPoint& p : pixels)
            for (int j = 0; j < w; ++j)
                for (int i = 0; i < w; ++i) wide.push_back(Point(p.X - off + i, p.Y - off + j));
        pixels.swap(wide);
    }
    // Each pixel is combined once, so that XOR outlines undo themselves.
    std::sort(pixels.begin(), pixels.end(),
              [](const TPoint& a, const TPoint& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    const QRgb c = ToRgb(Pen.Color);
    for (const TPoint& p : pixels) Plot(p.X, p.Y, c, Pen.Mode);
}

void TCanvas::LineTo(int x, int y)
{
    std::vector<TPoint> pixels;
    LinePixels(FPenPos, Point(x, y), pixels);
    PlotPenPixels(pixels);
    FPenPos = Point(x, y);
}

void TCanvas::Polyline(const std::vector<TPoint>& points)
{
    if (points.empty()) return;
    std::vector<TPoint> pixels;
    for (size_t i = 1; i < points.size(); ++i) LinePixels(points[i - 1], points[i], pixels);
    PlotPenPixels(pixels);
    FPenPos = points.back();
}

void TCanvas::Shape(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    TRect r = Normalised(Rect(ClampCoord(left), ClampCoord(top), ClampCoord(right), ClampCoord(bottom)));
    const RoundBox outer(r.Left, r.Top, r.Right, r.Bottom, cornerWidth, cornerHeight);
    if (!outer.Valid) return;
    const int pw = Pen.Style == psClear ? 0 : std::max(1, Pen.Width);
    const int cw = int(outer.Rx), ch = int(outer.Ry);
    const RoundBox inner(r.Left + pw, r.Top + pw, r.Right - pw, r.Bottom - pw,
                         cw == 0 ? 0 : std::max(0, cw - 2 * pw), ch == 0 ? 0 : std::max(0, ch - 2 * pw));
    const QRgb penColor = ToRgb(Pen.Color), brushColor = ToRgb(Brush.Color);
    const bool fill = Brush.Style == bsSolid;
    const int y0 = std::max(r.Top, 0), y1 = std::min(r.Bottom, FImage->height());
    const int width = FImage->width();
    for (int y = y0; y < y1; ++y) {
        const Span o = outer.Row(y);
        if (o.Empty()) continue;
        const Span in = inner.Row(y);
        const int first = std::max(o.First, 0), last = std::min(o.Last, width - 1);
        for (int x = first; x <= last; ++x) {
            const bool interior = !in.Empty() && x >= in.First && x <= in.Last;
            if (interior) {
                if (fill) Plot(x, y, brushColor, Pen.Mode);
            } else if (pw > 0) {
                Plot(x, y, penColor, Pen.Mode);
            }
        }
    }
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    Shape(left, top, right, bottom, 0, 0);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    Shape(left, top, right, bottom, INT_MAX, INT_MAX);
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    Shape(left, top, right, bottom, cornerWidth, cornerHeight);
}

void TCanvas::Polygon(const std::vector<TPoint>& points)
{
    if (points.size() < 2) return;
    std::vector<TPoint> outline;
    for (size_t i = 0; i < points.size(); ++i)
        LinePixels(points[i], points[(i + 1) % points.size()], outline);
    if (Pen.Style == psClear) outline.clear();
    PlotPenPixels(outline);  // sorted and unique afterwards
    if (Brush.Style == bsClear || FImage->isNull()) return;
    int minY = INT_MAX, maxY = INT_MIN;
    for (const TPoint& p : points) {
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    const QRgb c = ToRgb(Brush.Color);
    const auto less = [](const TPoint& a, const TPoint& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; };
    std::vector<double> xs;
    for (int y = std::max(minY, 0); y < std::min(maxY, FImage->height()); ++y) {
        const double py = y + 0.5;
        xs.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            const TPoint a = points[i], b = points[(i + 1) % points.size()];
            if ((a.Y <= py) == (b.Y <= py)) continue;
            xs.push_back(a.X + (py - a.Y) * double(b.X - a.X) / double(b.Y - a.Y));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // pixel centres x + 0.5 in [xs[i], xs[i + 1])
            const int first = std::max(0, int(std::ceil(xs[i] - 0.5)));
            const int last = std::min(FImage->width() - 1, int(std::ceil(xs[i + 1] - 0.5)) - 1);
            for (int x = first; x <= last; ++x)
                if (!std::binary_search(outline.begin(), outline.end(), Point(x, y), less))
                    Plot(x, y, c, Pen.Mode);
        }
    }
}

namespace {
QFont PlainFont(const QFont& font)
{
    QFont f = font;
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::NoAntialias));
    return f;
}
}  // namespace

int TCanvas::TextWidth(const QString& text) const
{
    return QFontMetrics(PlainFont(Font.Font), FImage).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString&) const
{
    return QFontMetrics(PlainFont(Font.Font), FImage).height();
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    const QFont f = PlainFont(Font.Font);
    const QFontMetrics fm(f, FImage);
    const int w = fm.horizontalAdvance(text);
    if (!FImage->isNull()) {
        if (Brush.Style == bsSolid) FillRect(Bounds(x, y, w, fm.height()));
        QPainter p(FImage);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(f);
        p.setPen(ColorToQColor(Font.Color));
        // The point form draws the characters as they are: no mnemonics, no line breaking.
        p.drawText(QPoint(x, y + fm.ascent()), text);
    }
    FPenPos = Point(x + w, y);
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap)
{
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
    if (!bitmap.Transparent()) {
        CopyRect(Bounds(x, y, bitmap.Width(), bitmap.Height()), bitmap.Canvas(),
                 Rect(0, 0, bitmap.Width(), bitmap.Height()));
        return;
    }
    const QImage& src = bitmap.Image();
    const QRgb key = src.pixel(0, src.height() - 1) & 0xFFFFFF;
    for (int j = 0; j < src.height(); ++j) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(j));
        for (int i = 0; i < src.width(); ++i)
            if ((line[i] & 0xFFFFFF) != key) Plot(x + i, y + j, line[i], pmCopy);
    }
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect)
{
    const int dw = dest.Width(), dh = dest.Height();
    const int sw = sourceRect.Width(), sh = sourceRect.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || FImage->isNull()) return;
    // Copying within one image reads from a snapshot, so overlapping blocks come out whole.
    const QImage snapshot = &source.Image() == FImage ? FImage->copy() : QImage();
    const QImage& src = snapshot.isNull() ? source.Image() : snapshot;
    const int x0 = std::max(dest.Left, 0), x1 = std::min(dest.Right, FImage->width());
    const int y0 = std::max(dest.Top, 0), y1 = std::min(dest.Bottom, FImage->height());
    for (int y = y0; y < y1; ++y) {
        const std::int64_t sy =
            sourceRect.Top + (2 * std::int64_t(y - dest.Top) + 1) * sh / (2 * std::int64_t(dh));
        QRgb* line = reinterpret_cast<QRgb*>(FImage->scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const std::int64_t sx =
                sourceRect.Left + (2 * std::int64_t(x - dest.Left) + 1) * sw / (2 * std::int64_t(dw));
            if (!src.valid(int(sx), int(sy))) continue;
            line[x] = Rop3(CopyMode, line[x], src.pixel(int(sx), int(sy)));
        }
    }
}

// ---- TBitmap -------------------------------------------------------------------------------

TBitmap::TBitmap() : FCanvas(&FImage) {}

TBitmap::TBitmap(int width, int height) : FCanvas(&FImage)
{
    SetSize(width, height);
}

void TBitmap::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight) return;
    FWidth = width;
    FHeight = height;
    if (width == 0 || height == 0) {
        FImage = QImage();
        return;
    }
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(Qt::white);
    const int w = std::min(width, FImage.width()), h = std::min(height, FImage.height());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(FImage.constScanLine(y)), w,
                    reinterpret_cast<QRgb*>(next.scanLine(y)));
    FImage = next;
}

TColor TBitmap::TransparentColor() const
{
    if (FImage.isNull()) return -1;
    return FromRgb(FImage.pixel(0, FImage.height() - 1));
}

void TBitmap::LoadFromResource(const QString& name)
{
    QImage image(QStringLiteral(":/bitmaps/%1.bmp").arg(name));
    if (image.isNull()) throw Exception(QStringLiteral("Resource %1 not found").arg(name));
    Assign(image);
}

void TBitmap::Assign(const QImage& image)
{
    FImage = image.convertToFormat(QImage::Format_RGB32);
    FWidth = FImage.width();
    FHeight = FImage.height();
}
