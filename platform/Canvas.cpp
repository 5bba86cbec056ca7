/*
 * Draws lines, shapes, text and bitmaps into a QImage, mostly by writing its pixels directly.
 * Callers use logical pixels; the image's device pixel ratio, rounded to quarters, becomes a
 * fraction, and Dev turns logical edges into device columns and rows. Outlines are gathered as
 * pixel lists, sorted, stripped of repeats and only then combined with the image by pen mode. The
 * bitmap class owns an image with its logical size, and its canvas points to that image, so a
 * resize must replace the image in place. The row pointers assume 32-bit pixels.
 */
#include "platform/Canvas.h"

#include "platform/core/Exception.h"

#include <QFile>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace {

// RoundBox multiplies four figures of up to 2^29 each, so a product can reach 2^116: far past 64
// bits, but inside a signed 128-bit integer.
__extension__ using Wide = __int128;  // g++ and clang, MinGW too

// Keeps doubled coordinates and their squared products well inside 128 bits.
constexpr int CoordLimit = 1 << 28;

// Floor and ceiling of a / b for b > 0, also for negative a.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    // Plain division truncates toward zero, so -3 / 2 gives -1; here it is -((3 + 2 - 1) / 2) =
    // -2. Coordinates left of or above the image depend on this.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    // By symmetry: CeilDiv(3, 2) = -FloorDiv(-3, 2) = 2.
    return -FloorDiv(-a, b);
}

QRgb ToRgb(TColor c)
{
    // The top byte is forced to 0xFF, which Qt expects in the unused byte of Format_RGB32.
    return ColorToQColor(c).rgb() | 0xFF000000u;
}

TColor FromRgb(QRgb p)
{
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// The device pixels per logical pixel as the fraction P / Q, in quarters.
struct TScale {
    // ScaleFor stores the fraction in lowest terms, which lets == compare the members one by one:
    // 2 / 2 and 1 / 1 would count as different scales.
    std::int64_t P = 1;
    std::int64_t Q = 1;
    bool One() const { return P == Q; }
    friend bool operator==(const TScale&, const TScale&) = default;
};

int Quarters(qreal ratio)
{
    // The result stays within 1 to 64 quarters, a ratio of 0.25 to 16. For 1.3 the product 5.2
    // rounds to 5, so the scale in use is 1.25.
    return std::clamp(int(std::lround(ratio * 4)), 1, 64);
}

TScale ScaleFor(qreal ratio)
{
    const int quarters = Quarters(ratio);
    // A ratio of 1.5 is 6 quarters; gcd(6, 4) = 2 leaves 3 / 2.
    const int common = std::gcd(quarters, 4);
    return TScale{quarters / common, 4 / common};
}

TScale ScaleOf(const QImage& image)
{
    return ScaleFor(image.devicePixelRatio());
}

// The device column (or row) where logical v begins: v * P / Q rounded, halves up. A device pixel
// lies in [Dev(l), Dev(r)) when its centre lies in (l, r] logically.
std::int64_t Dev(std::int64_t v, TScale s)
{
    // At 5 / 4, logical 1, 2 and 3 begin at 14 / 8 = 1, 24 / 8 = 3 and 34 / 8 = 4. Since a pixel
    // ends where its neighbour begins, adjoining shapes neither overlap nor leave a gap, though
    // logical pixels differ in device width.
    return FloorDiv(2 * s.P * v + s.Q, 2 * s.Q);
}

// Coordinates of a scaled shape are kept within this many logical pixels, so that its figures in
// units of 1 / (2 P) logical pixel stay as far inside 128 bits as those of an unscaled one.
int ClampScaled(int v, TScale s)
{
    // Dividing by P keeps 2 * P * v within 2^29 at every scale.
    const int limit = int(CoordLimit / s.P);
    return std::clamp(v, -limit, limit);
}

// A point in units of 1 / (2 P) logical pixel: the centre of device pixel i lies at Q (2 i + 1).
struct TUnitPoint {
    std::int64_t X = 0;
    std::int64_t Y = 0;
    friend bool operator==(const TUnitPoint&, const TUnitPoint&) = default;
};

Wide FloorDivWide(Wide a, Wide b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The device index of the last centre at or before x = Num / Den (Den > 0), in units.
std::int64_t LastCentreAtOrBefore(Wide num, Wide den, TScale s)
{
    // Solves Q (2 i + 1) <= Num / Den for the largest i, multiplied through by Den to stay in
    // integers. Unscaled, x = 3 gives (3 - 1) / 2 = 1, whose centre is exactly 3, while x = 2
    // gives 0.
    return std::int64_t(FloorDivWide(num - Wide(s.Q) * den, Wide(2 * s.Q) * den));
}

// Device pixels whose centres lie inside the polygon by the even-odd rule, each crossing taken
// half-open: (left, right] along a row, rows with centres in (top, bottom]. Calls span(y, x0, x1)
// for x0..x1 inclusive, clipped to width x height.
template <typename F>
void PolygonSpans(const std::vector<TUnitPoint>& poly, TScale s, int width, int height, F span)
{
    // Fewer than three points enclose no area; ConvexHull can return so few.
    if (poly.size() < 3 || width <= 0 || height <= 0) return;
    std::int64_t top = poly[0].Y, bottom = poly[0].Y;
    for (const TUnitPoint& p : poly) {
        top = std::min(top, p.Y);
        bottom = std::max(bottom, p.Y);
    }
    // A centre exactly on the top edge is outside and one on the bottom edge inside, so two
    // polygons that share a level edge do not both claim a row.
    const std::int64_t firstRow = std::max<std::int64_t>(0, LastCentreAtOrBefore(top, 1, s) + 1);
    const std::int64_t lastRow = std::min<std::int64_t>(height - 1, LastCentreAtOrBefore(bottom, 1, s));
    struct TCross {
        Wide Num, Den;
    };
    std::vector<TCross> xs;
    for (std::int64_t y = firstRow; y <= lastRow; ++y) {
        const std::int64_t yc = s.Q * (2 * y + 1);
        xs.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            TUnitPoint a = poly[i], b = poly[(i + 1) % poly.size()];
            // A level side adds no crossing, and skipping it keeps Den above zero.
            if (a.Y == b.Y) continue;
            if (a.Y > b.Y) std::swap(a, b);
            // A corner exactly on the row's centre counts once where the outline passes through
            // it, and twice or not at all where the outline turns back. The crossings therefore
            // stay even in number and can be taken in pairs.
            if (!(a.Y < yc && yc <= b.Y)) continue;
            const Wide den = b.Y - a.Y;
            xs.push_back({Wide(a.X) * den + Wide(yc - a.Y) * (b.X - a.X), den});
        }
        // Fractions are compared by cross multiplication, which is exact and keeps the order
        // because every Den is positive.
        std::sort(xs.begin(), xs.end(),
                  [](const TCross& l, const TCross& r) { return l.Num * r.Den < r.Num * l.Den; });
        // The inside lies between crossings 0 and 1, 2 and 3, and so on. Unscaled, crossings at 0
        // and 4 units give x0 = -1 + 1 = 0 and x1 = 1, two pixels.
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const std::int64_t x0 =
                std::max<std::int64_t>(0, LastCentreAtOrBefore(xs[i].Num, xs[i].Den, s) + 1);
            const std::int64_t x1 =
                std::min<std::int64_t>(width - 1, LastCentreAtOrBefore(xs[i + 1].Num, xs[i + 1].Den, s));
            if (x0 <= x1) span(int(y), int(x0), int(x1));
        }
    }
}

// The convex hull of the points, counter-clockwise in screen terms, without repeats.
std::vector<TUnitPoint> ConvexHull(std::vector<TUnitPoint> pts)
{
    std::sort(pts.begin(), pts.end(),
              [](const TUnitPoint& a, const TUnitPoint& b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() < 3) return pts;
    const auto cross = [](const TUnitPoint& o, const TUnitPoint& a, const TUnitPoint& b) {
        return Wide(a.X - o.X) * (b.Y - o.Y) - Wide(a.Y - o.Y) * (b.X - o.X);
    };
    // A monotone chain: one pass over the sorted points builds one side of the hull, a pass back
    // builds the other. A point is dropped when the turn at it is not strictly positive, so points
    // along a straight side vanish too.
    std::vector<TUnitPoint> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    // The bound t keeps the way back from removing points of the finished first side.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) --k;
        hull[k++] = pts[i - 1];
    }
    // The second pass ends on the starting point, which is already in the hull.
    hull.resize(k - 1);
    return hull;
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
    // The complements flip the top byte as well, so it is cut off and set again. With pmXor and a
    // white pen 0x102030 becomes 0xEFDFCF, and a second pass brings 0x102030 back.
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
// are doubled (and multiplied by the scale's P), so that pixel centres (Q (2x + 1)) and the box's
// centre are integers and the test is exact: a centre belongs when its distance beyond the box's
// inner rectangle, scaled by the corner radii, is at most 1.
struct Span {
    // The default of 0 to -1 is the empty span, which Row returns for a row outside the box.
    int First = 0;
    int Last = -1;
    bool Empty() const { return Last < First; }
};

struct RoundBox {
    std::int64_t L, T, R, B;  // doubled edges
    std::int64_t Rx, Ry;      // doubled corner radii = corner width and height
    bool Valid = false;

    TScale Scale;

    RoundBox(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight, TScale scale = {})
        : Scale(scale)
    {
        Valid = right > left && bottom > top;
        L = 2 * scale.P * left;
        T = 2 * scale.P * top;
        R = 2 * scale.P * right;
        B = 2 * scale.P * bottom;
        // The corner size is the whole width of the corner's ellipse, hence already twice its
        // radius. Limiting it to the box lets opposite corners meet but not overlap, and a
        // negative size becomes 0.
        Rx = scale.P * std::clamp<std::int64_t>(cornerWidth, 0, std::int64_t(right) - left);
        Ry = scale.P * std::clamp<std::int64_t>(cornerHeight, 0, std::int64_t(bottom) - top);
        if (Rx == 0 || Ry == 0) Rx = Ry = 0;  // a corner without height or width is sharp
    }

    Span Row(int y) const
    {
        Span s;
        if (!Valid) return s;
        const std::int64_t py = Scale.Q * (2 * std::int64_t(y) + 1);
        if (py < T || py > B) return s;
        std::int64_t exMax = 0;
        if (Rx > 0) {
            // The centre's distance above or below the inner rectangle. Between the corners it is
            // 0, exMax then comes out as the full Rx, and the row reaches from L to R.
            const std::int64_t ey = std::max<std::int64_t>({0, T + Ry - py, py - (B - Ry)});
            if (ey > Ry) return s;
            // Largest ex with ex^2 * Ry^2 + ey^2 * Rx^2 <= Rx^2 * Ry^2.
            const Wide num = Wide(Rx) * Rx * (Wide(Ry) * Ry - Wide(ey) * ey);
            // The square root in double is only a first guess; the two loops then step e until the
            // exact integer test holds, so that rounding cannot shift an edge by a pixel.
            const Wide ry2 = Wide(Ry) * Ry;
            std::int64_t e = std::int64_t(std::sqrt(double(num / ry2)));
            while (e > 0 && Wide(e) * e * ry2 > num) --e;
            while (Wide(e + 1) * (e + 1) * ry2 <= num) ++e;
            exMax = e;
        }
        // For an unscaled circle in a 4 x 4 box, row 0 has py = 1 and ey = 3, so num / ry2 = 7 and
        // exMax = 2. That gives lo = 2 and hi = 6, and the centres 3 and 5 inside them are pixels
        // 1 and 2.
        const std::int64_t lo = L + Rx - exMax;
        const std::int64_t hi = R - Rx + exMax;
        // Q (2x + 1) in [lo, hi]
        s.First = int(CeilDiv(lo - Scale.Q, 2 * Scale.Q));
        s.Last = int(FloorDiv(hi - Scale.Q, 2 * Scale.Q));
        return s;
    }
};

}  // namespace

// Computes a * b / c with a 64-bit product, so that only the final quotient has to fit an int.
// Returns -1 when c is zero or the quotient does not fit.
int MulDiv(int a, int b, int c)
{
    if (c == 0) return -1;
    const std::int64_t p = std::int64_t(a) * b;
    const bool negative = (p < 0) != (c < 0);
    // Magnitudes are taken in unsigned arithmetic, where negating even the lowest int is well
    // defined.
    const std::uint64_t up = p < 0 ? std::uint64_t(0) - std::uint64_t(p) : std::uint64_t(p);
    const std::uint64_t uc = c < 0 ? std::uint64_t(0) - std::uint64_t(std::int64_t(c)) : std::uint64_t(c);
    // Nearest, halves away from zero: (|p| + |c| / 2) / |c| computed without overflow.
    std::uint64_t q = up / uc;
    const std::uint64_t rem = up % uc;
    // Compares the remainder with what is missing to the next multiple instead of doubling it. For
    // 5 * 1 / 2, q = 2 and rem = 1, and 1 >= 2 - 1 rounds up to 3; with -5 the result is -3.
    if (rem >= uc - rem) ++q;
    if (!negative && q > std::uint64_t(INT_MAX)) return -1;
    // The negative side reaches one further, to INT_MIN.
    if (negative && q > std::uint64_t(INT_MAX) + 1) return -1;
    return negative ? int(-std::int64_t(q)) : int(q);
}

// ---- TCanvas -------------------------------------------------------------------------------

TCanvas::TCanvas(QImage* image) : FImage(image) {}

qreal QuantisedScale(qreal ratio)
{
    return Quarters(ratio) / 4.0;
}

qreal PaintScale(const QPainter& painter)
{
    // The engine's device is the one pixels go to: the backing store, or the image or pixmap a
    // grab or render paints into.
    const QPaintDevice* device =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    return QuantisedScale(device ? device->devicePixelRatio() : 1.0);
}

qreal TCanvas::Scale() const
{
    const TScale s = ScaleOf(*FImage);
    return qreal(s.P) / qreal(s.Q);
}

TColor TCanvas::Pixels(int x, int y) const
{
    const TScale s = ScaleOf(*FImage);
    // A logical pixel may cover several device pixels; the first one, at its top left, stands for
    // all. Outside the image the result is -1.
    const std::int64_t dx = Dev(x, s), dy = Dev(y, s);
    if (dx > INT_MAX || dy > INT_MAX || !FImage->valid(int(dx), int(dy))) return -1;
    return FromRgb(FImage->pixel(int(dx), int(dy)));
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    PlotBlock(x, y, ToRgb(color), pmCopy);
}

void TCanvas::PlotBlock(int x, int y, QRgb color, TPenMode mode)
{
    const TScale s = ScaleOf(*FImage);
    if (s.One()) {
        Plot(x, y, color, mode);
        return;
    }
    // The block runs from this pixel's beginning to the next one's. At 1.25, logical column 0
    // covers device column 0, and column 1 covers 1 and 2. Blocks of neighbours share no device
    // pixel, which XOR drawing needs.
    const std::int64_t x0 = std::max<std::int64_t>(Dev(x, s), 0),
                       x1 = std::min<std::int64_t>(Dev(std::int64_t(x) + 1, s), FImage->width());
    const std::int64_t y0 = std::max<std::int64_t>(Dev(y, s), 0),
                       y1 = std::min<std::int64_t>(Dev(std::int64_t(y) + 1, s), FImage->height());
    for (std::int64_t j = y0; j < y1; ++j)
        for (std::int64_t i = x0; i < x1; ++i) Plot(int(i), int(j), color, mode);
}

void TCanvas::Plot(int x, int y, QRgb color, TPenMode mode)
{
    // Coordinates here are device pixels. Callers may pass positions outside the image, which are
    // dropped before the row pointer is formed.
    if (!FImage->valid(x, y)) return;
    QRgb* line = reinterpret_cast<QRgb*>(FImage->scanLine(y));
    line[x] = mode == pmCopy ? (color | 0xFF000000u) : Rop2(mode, line[x], color);
}

void TCanvas::FillRect(const TRect& rect)
{
    // Any style but bsClear fills with the plain brush colour. Pixels are overwritten: the pen
    // mode plays no part, unlike in Shape and Polygon.
    if (Brush.Style == bsClear || FImage->isNull()) return;
    const TRect r = Normalised(rect);
    const TScale s = ScaleOf(*FImage);
    // Edges are clamped to the image first, so the row loop needs no check per pixel; right and
    // bottom are exclusive.
    const int l = int(std::max<std::int64_t>(Dev(r.Left, s), 0)),
              t = int(std::max<std::int64_t>(Dev(r.Top, s), 0));
    const int rr = int(std::min<std::int64_t>(Dev(r.Right, s), FImage->width()));
    const int b = int(std::min<std::int64_t>(Dev(r.Bottom, s), FImage->height()));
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
    // Four strips one logical pixel thick, painted with the brush and not the pen. The side strips
    // leave out the top and bottom rows.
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
        // Every second pixel by the parity of x + y, so the pattern depends on position in the
        // canvas and runs on around corners. XOR with white makes a second identical call erase
        // the first.
        if (((x + y) & 1) == 0) PlotBlock(x, y, white, pmXor);
    };
    for (int x = r.Left; x < r.Right; ++x) {
        dot(x, r.Top);
        // In a rectangle one pixel high both edges are the same row, and a second XOR would wipe
        // out the first. The column loop guards a width of one likewise.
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
    // One pixel per step along the longer axis, with the end point left out; a line without length
    // yields nothing.
    const std::int64_t n = std::max(ax, ay);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    // Only the pixels that can reach the image are kept.
    for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t x, y;
        if (ax >= ay) {
            x = from.X + sx * k;
            // The shorter axis is rounded to the nearest pixel, halves away from the start. From
            // (0, 0) to (4, 2), n = 4 and k = 0 to 3 give y = 0, 1, 1, 2.
            y = from.Y + sy * ((2 * k * ay + n) / (2 * n));
        } else {
            y = from.Y + sy * k;
            x = from.X + sx * ((2 * k * ax + n) / (2 * n));
        }
        // The margin of a pen's width keeps pixels just outside the image whose widened square
        // still reaches into it.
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
        // Each pixel grows into a w x w square. Width 3 extends one pixel to either side; width 2
        // has off = 0 and extends right and down only.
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

void TCanvas::SweepPixels(TPoint from, TPoint to, std::vector<TPoint>& out) const
{
    const TScale s = ScaleOf(*FImage);
    from = Point(ClampScaled(from.X, s), ClampScaled(from.Y, s));
    to = Point(ClampScaled(to.X, s), ClampScaled(to.Y, s));
    const std::int64_t dx = std::int64_t(to.X) - from.X, dy = std::int64_t(to.Y) - from.Y;
    const std::int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const std::int64_t n = std::max(ax, ay);
    if (n == 0) return;
    // The last pixel the unscaled line covers.
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    // Like LinePixels, the sweep leaves out the end point: it stops at the pixel for step n - 1,
    // which is (3, 2) for a line from (0, 0) to (4, 2).
    TPoint last;
    if (ax >= ay)
        last = Point(int(from.X + sx * (n - 1)), int(from.Y + sy * ((2 * (n - 1) * ay + n) / (2 * n))));
    else
        last = Point(int(from.X + sx * ((2 * (n - 1) * ax + n) / (2 * n))), int(from.Y + sy * (n - 1)));
    // In PolygonSpans' units a logical pixel is u = 2 P wide, so corners are whole numbers at
    // every scale.
    const std::int64_t w = std::max(1, Pen.Width), off = (w - 1) / 2, u = 2 * s.P;
    std::vector<TUnitPoint> corners;
    for (const TPoint& p : {from, last})
        for (std::int64_t cy : {p.Y - off, p.Y - off + w})
            for (std::int64_t cx : {p.X - off, p.X - off + w}) corners.push_back({u * cx, u * cy});
    // A square moved along a straight line covers the convex hull of its first and last positions,
    // here eight corners. Joined segments may add the same pixel twice; PlotDevicePixels removes
    // the repeats.
    PolygonSpans(ConvexHull(corners), s, FImage->width(), FImage->height(), [&](int y, int x0, int x1) {
        for (int x = x0; x <= x1; ++x) out.push_back(Point(x, y));
    });
}

void TCanvas::PlotDevicePixels(std::vector<TPoint>& pixels)
{
    // Unlike PlotPenPixels this does not widen anything, since SweepPixels has already applied the
    // pen's width.
    if (Pen.Style == psClear) return;
    std::sort(pixels.begin(), pixels.end(),
              [](const TPoint& a, const TPoint& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    const QRgb c = ToRgb(Pen.Color);
    for (const TPoint& p : pixels) Plot(p.X, p.Y, c, Pen.Mode);
}

void TCanvas::LineTo(int x, int y)
{
    // Starts at the pen position, which Polyline then moves to the new end, so successive calls
    // join up. The shared point is drawn by the later call alone.
    Polyline({FPenPos, Point(x, y)});
}

void TCanvas::Polyline(const std::vector<TPoint>& points)
{
    if (points.empty()) return;
    std::vector<TPoint> pixels;
    if (ScaleOf(*FImage).One()) {
        // All segments are collected before anything is plotted; plotting them one by one would
        // combine the pixels where they meet more than once.
        for (size_t i = 1; i < points.size(); ++i) LinePixels(points[i - 1], points[i], pixels);
        PlotPenPixels(pixels);
    } else {
        // At a device scale the pen's square sweeps from the line's first pixel to its last.
        if (Pen.Style != psClear)
            for (size_t i = 1; i < points.size(); ++i) SweepPixels(points[i - 1], points[i], pixels);
        PlotDevicePixels(pixels);
    }
    // Also reached with a clear pen or a single point, in which case the pen moves and nothing is
    // drawn.
    FPenPos = points.back();
}

void TCanvas::Shape(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    const TScale s = ScaleOf(*FImage);
    TRect r = Normalised(
        Rect(ClampScaled(left, s), ClampScaled(top, s), ClampScaled(right, s), ClampScaled(bottom, s)));
    const RoundBox outer(r.Left, r.Top, r.Right, r.Bottom, cornerWidth, cornerHeight, s);
    if (!outer.Valid) return;
    // With a clear pen pw is 0, the inner box equals the outer one and the whole shape counts as
    // interior.
    const int pw = Pen.Style == psClear ? 0 : std::max(1, Pen.Width);
    const int cw = int(outer.Rx / s.P), ch = int(outer.Ry / s.P);
    // The pen lies wholly inside the given box. Corner sizes are full ellipse widths, so a pen of
    // pw takes 2 * pw off each; sharp corners stay sharp.
    const RoundBox inner(r.Left + pw, r.Top + pw, r.Right - pw, r.Bottom - pw,
                         cw == 0 ? 0 : std::max(0, cw - 2 * pw), ch == 0 ? 0 : std::max(0, ch - 2 * pw), s);
    const QRgb penColor = ToRgb(Pen.Color), brushColor = ToRgb(Brush.Color);
    const bool fill = Brush.Style == bsSolid;
    const int y0 = int(std::max<std::int64_t>(Dev(r.Top, s), 0));
    // One row past the rounded bottom edge is tried as well; Row returns an empty span if its
    // centre lies below the box.
    const int y1 = int(std::min<std::int64_t>(Dev(r.Bottom, s) + 1, FImage->height()));
    const int width = FImage->width();
    for (int y = y0; y < y1; ++y) {
        const Span o = outer.Row(y);
        if (o.Empty()) continue;
        const Span in = inner.Row(y);
        const int first = std::max(o.First, 0), last = std::min(o.Last, width - 1);
        for (int x = first; x <= last; ++x) {
            // What is in the outer span but not in the inner one belongs to the pen, so each pixel
            // is plotted at most once. In a 4 x 4 rectangle with a pen of 1, row 0 is all pen and
            // row 1 has pixels 1 and 2 inside.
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
    // The oversized corners are cut down to the box's own width and height by RoundBox, which
    // makes the four corners form one ellipse.
    Shape(left, top, right, bottom, INT_MAX, INT_MAX);
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    Shape(left, top, right, bottom, cornerWidth, cornerHeight);
}

void TCanvas::Polygon(const std::vector<TPoint>& points)
{
    if (points.size() < 2) return;
    const TScale s = ScaleOf(*FImage);
    if (!s.One()) {
        // The outline sweeps the pen along every side; the fill takes the device pixels whose
        // centres lie inside, outside the outline.
        std::vector<TPoint> outline;
        if (Pen.Style != psClear)
            for (size_t i = 0; i < points.size(); ++i)
                SweepPixels(points[i], points[(i + 1) % points.size()], outline);
        PlotDevicePixels(outline);  // sorted and unique afterwards
        if (Brush.Style == bsClear || FImage->isNull()) return;
        std::vector<TUnitPoint> poly;
        for (const TPoint& p : points)
            poly.push_back({2 * s.P * ClampScaled(p.X, s), 2 * s.P * ClampScaled(p.Y, s)});
        const QRgb c = ToRgb(Brush.Color);
        // Has to be the same order PlotDevicePixels sorts by, or the binary search would miss
        // outline pixels and the fill would combine them a second time.
        const auto less = [](const TPoint& a, const TPoint& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; };
        PolygonSpans(poly, s, FImage->width(), FImage->height(), [&](int y, int x0, int x1) {
            for (int x = x0; x <= x1; ++x)
                if (!std::binary_search(outline.begin(), outline.end(), Point(x, y), less))
                    Plot(x, y, c, Pen.Mode);
        });
        return;
    }
    std::vector<TPoint> outline;
    for (size_t i = 0; i < points.size(); ++i)
        LinePixels(points[i], points[(i + 1) % points.size()], outline);
    // PlotPenPixels returns early for a clear pen without sorting, so the list is emptied here;
    // the fill then covers the border pixels too.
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
            // Corners have whole coordinates and py ends in .5, so a row never runs through a
            // corner, and a side counts when its ends lie on different sides of py.
            if ((a.Y <= py) == (b.Y <= py)) continue;
            xs.push_back(a.X + (py - a.Y) * double(b.X - a.X) / double(b.Y - a.Y));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // pixel centres x + 0.5 in [xs[i], xs[i + 1])
            const int first = std::max(0, int(std::ceil(xs[i] - 0.5)));
            // For crossings at 1.0 and 3.0, first = ceil(0.5) = 1 and last = ceil(2.5) - 1 = 2. A
            // centre exactly on the right crossing is left out.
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
    // Added to the strategy flags already set, on a copy. Measuring and drawing both go through
    // this font, so TextWidth matches what TextOut advances by.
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
    // The height of a line in this font; the text has no influence, so an empty string measures
    // the same.
    return QFontMetrics(PlainFont(Font.Font), FImage).height();
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    const QFont f = PlainFont(Font.Font);
    const QFontMetrics fm(f, FImage);
    const int w = fm.horizontalAdvance(text);
    if (!FImage->isNull()) {
        // The background goes down before the painter opens, as wide as the text's advance and as
        // high as the line.
        if (Brush.Style == bsSolid) FillRect(Bounds(x, y, w, fm.height()));
        QPainter p(FImage);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(f);
        p.setPen(ColorToQColor(Font.Color));
        // The point form draws the characters as they are: no mnemonics, no line breaking.
        p.drawText(QPoint(x, y + fm.ascent()), text);
    }
    // The pen moves to the right end of the text even when there is no image to draw on, so texts
    // can be strung together.
    FPenPos = Point(x + w, y);
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap)
{
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || FImage->isNull()) return;
    const TScale s = ScaleOf(*FImage);
    // Equal scales allow a copy from device pixel to device pixel without smoothing.
    if (!(ScaleOf(bitmap.Image()) == s)) {
        DrawResampled(x, y, bitmap);
        return;
    }
    // An opaque bitmap goes through CopyRect and so obeys CopyMode; the transparent and resampled
    // ways do not consult it.
    if (!bitmap.Transparent()) {
        CopyRect(Bounds(x, y, bitmap.Width(), bitmap.Height()), bitmap.Canvas(),
                 Rect(0, 0, bitmap.Width(), bitmap.Height()));
        return;
    }
    const QImage& src = bitmap.Image();
    // The bottom left pixel gives the transparent colour, as in TransparentColor. The top byte is
    // masked off on both sides of the comparison.
    const QRgb key = src.pixel(0, src.height() - 1) & 0xFFFFFF;
    const std::int64_t dx = Dev(x, s), dy = Dev(y, s);
    for (int j = 0; j < src.height(); ++j) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(j));
        for (int i = 0; i < src.width(); ++i)
            if ((line[i] & 0xFFFFFF) != key && dx + i <= INT_MAX && dy + j <= INT_MAX)
                Plot(int(dx + i), int(dy + j), line[i], pmCopy);
    }
}

void TCanvas::DrawResampled(int x, int y, const TBitmap& bitmap)
{
    const TScale s = ScaleOf(*FImage);
    const std::int64_t x0 = Dev(x, s), y0 = Dev(y, s);
    // The size is the difference of two rounded edges, not a rounded product, so bitmaps placed
    // side by side meet exactly. At 1.25 a width of 1 gives one device pixel at x = 0 and two at x
    // = 1.
    const std::int64_t w = Dev(std::int64_t(x) + bitmap.Width(), s) - x0;
    const std::int64_t h = Dev(std::int64_t(y) + bitmap.Height(), s) - y0;
    if (w <= 0 || h <= 0 || w > FImage->width() + bitmap.Image().width() ||
        h > FImage->height() + bitmap.Image().height())
        return;
    if (x0 >= FImage->width() || y0 >= FImage->height() || x0 + w <= 0 || y0 + h <= 0) return;
    // The transparent colour becomes transparent before the smoothing, so that no edge takes it on.
    QImage src = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
    // The source is handled in its own pixels from here on; a ratio left on it would carry over to
    // the scaled image and make the painter shrink it.
    src.setDevicePixelRatio(1);
    if (bitmap.Transparent()) {
        const QRgb key = src.pixel(0, src.height() - 1) & 0xFFFFFF;
        for (int j = 0; j < src.height(); ++j) {
            QRgb* line = reinterpret_cast<QRgb*>(src.scanLine(j));
            for (int i = 0; i < src.width(); ++i)
                if ((line[i] & 0xFFFFFF) == key) line[i] = 0;
        }
    }
    // In premultiplied form a transparent pixel has no colour to contribute, so smoothing blends
    // only the visible ones.
    const QImage scaled = src.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(int(w), int(h), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Painted in device pixels, through a view of the same pixels without the ratio.
    uchar* bits = FImage->bits();
    // This image does not own its memory: it writes through to FImage, which therefore must not be
    // replaced while the view is in use.
    QImage device(bits, FImage->width(), FImage->height(), FImage->bytesPerLine(), FImage->format());
    QPainter p(&device);
    p.drawImage(QPoint(int(x0), int(y0)), scaled);
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect)
{
    const TScale ds = ScaleOf(*FImage), ss = ScaleOf(source.Image());
    // In device pixels of each side.
    const std::int64_t dl = Dev(dest.Left, ds), dt = Dev(dest.Top, ds);
    const std::int64_t dw = Dev(dest.Right, ds) - dl, dh = Dev(dest.Bottom, ds) - dt;
    const std::int64_t sl = Dev(sourceRect.Left, ss), st = Dev(sourceRect.Top, ss);
    const std::int64_t sw = Dev(sourceRect.Right, ss) - sl, sh = Dev(sourceRect.Bottom, ss) - st;
    // Rectangles are not normalised here, so one with swapped edges copies nothing.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || FImage->isNull()) return;
    // Copying within one image reads from a snapshot, so overlapping blocks come out whole.
    const QImage snapshot = &source.Image() == FImage ? FImage->copy() : QImage();
    const QImage& src = snapshot.isNull() ? source.Image() : snapshot;
    const int x0 = int(std::max<std::int64_t>(dl, 0)),
              x1 = int(std::min<std::int64_t>(dl + dw, FImage->width()));
    const int y0 = int(std::max<std::int64_t>(dt, 0)),
              y1 = int(std::min<std::int64_t>(dt + dh, FImage->height()));
    for (int y = y0; y < y1; ++y) {
        // Takes the source row under the centre of the destination row. Stretching 2 rows to 4
        // gives 0, 0, 1, 1; shrinking 4 to 2 gives 1 and 3; at equal sizes each row maps to
        // itself.
        const std::int64_t sy = st + (2 * (y - dt) + 1) * sh / (2 * dh);
        QRgb* line = reinterpret_cast<QRgb*>(FImage->scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const std::int64_t sx = sl + (2 * (x - dl) + 1) * sw / (2 * dw);
            // Where the source rectangle reaches beyond its image, the destination pixel stays as
            // it was.
            if (sx < 0 || sy < 0 || sx > INT_MAX || sy > INT_MAX || !src.valid(int(sx), int(sy))) continue;
            line[x] = Rop3(CopyMode, line[x], src.pixel(int(sx), int(sy)));
        }
    }
}

// ---- TBitmap -------------------------------------------------------------------------------

TBitmap::TBitmap() : FCanvas(&FImage) {}

TBitmap::TBitmap(int width, int height, qreal scale) : FCanvas(&FImage)
{
    SetScale(scale);
    SetSize(width, height);
}

void TBitmap::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // An unchanged size returns here with the pixels kept; Resize would otherwise build a new
    // image and copy them over.
    if (width == FWidth && height == FHeight) return;
    FWidth = width;
    FHeight = height;
    Resize();
}

void TBitmap::SetScale(qreal scale)
{
    const qreal q = QuantisedScale(scale);
    // Compared after rounding, so a request for 1.3 on a bitmap at 1.25 changes nothing and keeps
    // the pixels.
    if (q == FScale) return;
    FScale = q;
    // The pixels of another scale are not kept.
    FImage = QImage();
    Resize();
}

void TBitmap::Resize()
{
    if (FWidth == 0 || FHeight == 0) {
        FImage = QImage();
        return;
    }
    const TScale s = ScaleFor(FScale);
    // The size comes from Dev, the same rounding the canvas uses for edges, so a fill up to the
    // logical width ends at the last device column. A width of 10 at 1.25 gives 104 / 8 = 13.
    QImage next(int(Dev(FWidth, s)), int(Dev(FHeight, s)), QImage::Format_RGB32);
    next.setDevicePixelRatio(FScale);
    next.fill(Qt::white);
    // The old picture stays at the top left and new area is white. After SetScale the old image is
    // null, both minimums are 0 and nothing is copied.
    const int w = std::min(next.width(), FImage.width()), h = std::min(next.height(), FImage.height());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(FImage.constScanLine(y)), w,
                    reinterpret_cast<QRgb*>(next.scanLine(y)));
    // Assigned to the same member, so the canvas's pointer to it stays valid.
    FImage = next;
}

TColor TBitmap::TransparentColor() const
{
    if (FImage.isNull()) return -1;
    return FromRgb(FImage.pixel(0, FImage.height() - 1));
}

void TBitmap::LoadFromResource(const QString& name, qreal scale)
{
    // A larger picture drawn for scaled screens is taken where there is one.
    const QString large = QStringLiteral(":/bitmaps/%1@2x.bmp").arg(name);
    // Any scale above 1 takes the large picture, 1.25 included; Draw then resamples it where the
    // scales differ.
    const bool useLarge = QuantisedScale(scale) > 1 && QFile::exists(large);
    QImage image(useLarge ? large : QStringLiteral(":/bitmaps/%1.bmp").arg(name));
    // Thrown before Assign, so a failed load leaves the bitmap as it was.
    if (image.isNull()) throw Exception(QStringLiteral("Resource %1 not found").arg(name));
    // Assign reads the scale from the image, so the ratio is set first. A large picture of 32
    // pixels thus has a logical width of 16.
    image.setDevicePixelRatio(useLarge ? 2 : 1);
    Assign(image);
}

void TBitmap::Assign(const QImage& image)
{
    // Converted because the drawing code reads and writes rows as 32-bit values.
    FImage = image.convertToFormat(QImage::Format_RGB32);
    FScale = QuantisedScale(image.devicePixelRatio());
    FImage.setDevicePixelRatio(FScale);
    // The logical size is derived from the pixels, the reverse of Resize: 13 pixels at 1.25 give
    // 10.4, rounded to 10. A null image gives 0.
    FWidth = qRound(FImage.width() / FScale);
    FHeight = qRound(FImage.height() / FScale);
}
