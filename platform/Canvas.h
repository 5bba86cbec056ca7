#pragma once
// A raster canvas over a QImage (Format_RGB32) with the drawing rules the custom controls rely
// on. Every pixel is decided by integer rules of our own, so pictures are the same on every
// machine and can be read back pixel by pixel:
// - Rectangles are half-open: Left and Top included, Right and Bottom left out. A rectangle given
//   with its edges swapped is normalised first.
// - A line covers its start point and leaves out its end point; LineTo continues from the pen
//   position. Each step advances the major axis by one; the minor coordinate at step k is the start
//   plus round(k * dminor / dmajor), halves rounded away from the start.
// - Shapes (Rectangle, RoundRect, Ellipse) lie inside their half-open box: a pixel belongs to the
//   shape when its centre lies inside or on the rounded box. The outline is the part of the shape
//   that is not inside the same shape inset by the pen width (the pen stays inside the box); the
//   rest is filled with the brush. A clear pen leaves the whole shape to the brush.
// - A pen wider than one pixel draws lines as a Width x Width square centred on each pixel of the
//   one-pixel line (top-left at x - (Width - 1) / 2).
// - The pen's Mode combines the pen colour with each pixel once (pmXor drawn twice restores the
//   picture); it also applies to the brush inside shapes, as GDI's ROP2 does. FillRect always copies.
// - System colours (top bit set) are resolved with ColorToQColor when they are drawn.
// - Text is drawn without antialiasing, as plain characters (an ampersand is just a character).
// - Scale: an image whose devicePixelRatio is not 1 (taken in quarters) holds more device pixels
//   than logical ones; coordinates stay logical and every rule above is applied to device pixels,
//   a device pixel belonging to a shape when its centre, in logical terms, lies inside the shape.
//   Logical v begins at device round(v * scale) (halves up), so a rectangle covers the device
//   pixels whose centres lie in (Left, Right] x (Top, Bottom]; a line covers the sweep of its
//   pen's square from its first pixel to its last; shapes and polygons are decided by the centres;
//   text is drawn by Qt at the device's resolution; a bitmap of the canvas's scale is copied pixel
//   for pixel, one of another scale resampled smoothly. At scale 1 nothing of this changes a pixel.
#include "platform/TColor.h"

#include <QFont>
#include <QImage>
#include <QString>

class QPainter;

#include <vector>

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TPoint Point(int x, int y)
{
    return TPoint{x, y};
}
constexpr TRect Rect(int left, int top, int right, int bottom)
{
    return TRect{left, top, right, bottom};
}
constexpr TRect Bounds(int left, int top, int width, int height)
{
    return TRect{left, top, left + width, top + height};
}

// a * b / c in 64 bits, rounded to the nearest integer with halves away from zero; -1 when c is 0
// or the result does not fit in 32 bits.
int MulDiv(int a, int b, int c);

// The scale a canvas draws at for a device pixel ratio: the nearest quarter, 0.25 to 16.
qreal QuantisedScale(qreal ratio);
// The scale to compose a picture at for what painter paints on (the window's backing store, or
// the image or pixmap of a grab or render).
qreal PaintScale(const QPainter& painter);

enum TPenStyle { psSolid, psClear };
// The sixteen ways a pen combines with the pixel below (D) and the pen colour (P).
enum TPenMode {
    pmBlack,        // 0
    pmWhite,        // 1
    pmNop,          // D
    pmNot,          // ~D
    pmCopy,         // P
    pmNotCopy,      // ~P
    pmMergePenNot,  // P | ~D
    pmMaskPenNot,   // P & ~D
    pmMergeNotPen,  // ~P | D
    pmMaskNotPen,   // ~P & D
    pmMerge,        // P | D
    pmNotMerge,     // ~(P | D)
    pmMask,         // P & D
    pmNotMask,      // ~(P & D)
    pmXor,          // P ^ D
    pmNotXor        // ~(P ^ D)
};
enum TBrushStyle { bsSolid, bsClear };
// How a block copy combines source (S) and destination (D).
enum TCopyMode {
    cmSrcCopy,     // S
    cmSrcInvert,   // S ^ D
    cmSrcAnd,      // S & D
    cmSrcPaint,    // S | D
    cmNotSrcCopy,  // ~S
    cmDstInvert,   // ~D
    cmBlackness,   // 0
    cmWhiteness    // 1
};

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

struct TFont {
    QFont Font;
    TColor Color = clWindowText;
};

class TBitmap;

class TCanvas {
public:
    // Draws into image, which must outlive the canvas; it is used as Format_RGB32.
    explicit TCanvas(QImage* image);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    TFont Font;
    TCopyMode CopyMode = cmSrcCopy;

    QImage& Image() { return *FImage; }
    const QImage& Image() const { return *FImage; }
    // Device pixels per logical pixel: the image's ratio, in quarters.
    qreal Scale() const;

    // The pixel's explicit colour (0x00BBGGRR); -1 outside the image. Scaled, the colour of the
    // pixel's top-left device pixel.
    TColor Pixels(int x, int y) const;
    // Sets one pixel (scaled, all of its device pixels); outside the image nothing happens.
    void SetPixels(int x, int y, TColor color);

    // Fills the half-open rectangle with the brush (nothing with a clear brush).
    void FillRect(const TRect& r);
    // A one-pixel frame inside r in the brush colour.
    void FrameRect(const TRect& r);
    // The dotted frame of a focus rectangle, inverting every other pixel; drawn twice it is gone.
    void DrawFocusRect(const TRect& r);

    TPoint PenPos() const { return FPenPos; }
    void SetPenPos(const TPoint& p) { FPenPos = p; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Lines through the points; the last point is left out.
    void Polyline(const std::vector<TPoint>& points);

    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int left, int top, int right, int bottom);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    // Corners are quarter ellipses of cornerWidth x cornerHeight, clamped to the box.
    void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
    // Filled with the brush by the alternate (even-odd) rule, outlined with the pen.
    void Polygon(const std::vector<TPoint>& points);

    // Writes text as one line with the top-left of its cell at (x, y); a solid brush fills the
    // cell behind it. The pen position moves to the end of the text.
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;

    // Draws the bitmap with its top-left at (x, y); when the bitmap is Transparent, pixels of the
    // colour of its bottom-left pixel are left out.
    void Draw(int x, int y, const TBitmap& bitmap);
    // Block copy of source's sourceRect onto dest, combined by CopyMode; stretched (nearest pixel)
    // when the sizes differ.
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

private:
    // One device pixel.
    void Plot(int x, int y, QRgb color, TPenMode mode);
    // The device pixels of one logical pixel.
    void PlotBlock(int x, int y, QRgb color, TPenMode mode);
    void PlotPen(int x, int y);
    void LinePixels(TPoint from, TPoint to, std::vector<TPoint>& out) const;
    void PlotPenPixels(std::vector<TPoint>& pixels);
    // Scaled lines: the device pixels the pen's square sweeps, and their plot, each pixel once.
    void SweepPixels(TPoint from, TPoint to, std::vector<TPoint>& out) const;
    void PlotDevicePixels(std::vector<TPoint>& pixels);
    void DrawResampled(int x, int y, const TBitmap& bitmap);
    void Shape(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);

    QImage* FImage;
    TPoint FPenPos;
};

// An image that owns its pixels and its canvas. Its size is logical; at a scale other than 1 its
// image holds round(size * scale) device pixels and carries the scale as its devicePixelRatio.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, qreal scale = 1);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    // Keeps the pixels that lie inside both sizes; new pixels are white. Same size: nothing happens.
    // A size with a zero side holds no pixels but keeps the other side.
    void SetSize(int width, int height);
    qreal Scale() const { return FScale; }
    // Taken in quarters (QuantisedScale). Another scale starts a new, white picture.
    void SetScale(qreal scale);

    TCanvas& Canvas() { return FCanvas; }
    const TCanvas& Canvas() const { return FCanvas; }
    const QImage& Image() const { return FImage; }

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool on) { FTransparent = on; }
    // The colour treated as transparent: the bottom-left pixel's; -1 for an empty bitmap.
    TColor TransparentColor() const;

    // Loads the bitmap resource ":/bitmaps/NAME.bmp"; throws Exception when it is missing or
    // cannot be read. For a scale above 1, ":/bitmaps/NAME@2x.bmp" (at scale 2) where there is one.
    void LoadFromResource(const QString& name, qreal scale = 1);
    // Replaces the picture with a copy of image (converted to Format_RGB32), at its device pixel
    // ratio.
    void Assign(const QImage& image);

private:
    void Resize();

    QImage FImage;
    TCanvas FCanvas;
    int FWidth = 0;
    int FHeight = 0;
    qreal FScale = 1;
    bool FTransparent = false;
};
