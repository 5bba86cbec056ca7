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
#include "platform/TColor.h"

#include <QFont>
#include <QImage>
#include <QString>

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

    // The pixel's explicit colour (0x00BBGGRR); -1 outside the image.
    TColor Pixels(int x, int y) const;
    // Sets one pixel; outside the image nothing happens.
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
    void Plot(int x, int y, QRgb color, TPenMode mode);
    void PlotPen(int x, int y);
    void LinePixels(TPoint from, TPoint to, std::vector<TPoint>& out) const;
    void PlotPenPixels(std::vector<TPoint>& pixels);
    void Shape(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);

    QImage* FImage;
    TPoint FPenPos;
};

// An image that owns its pixels and its canvas.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    // Keeps the pixels that lie inside both sizes; new pixels are white. Same size: nothing happens.
    // A size with a zero side holds no pixels but keeps the other side.
    void SetSize(int width, int height);

    TCanvas& Canvas() { return FCanvas; }
    const TCanvas& Canvas() const { return FCanvas; }
    const QImage& Image() const { return FImage; }

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool on) { FTransparent = on; }
    // The colour treated as transparent: the bottom-left pixel's; -1 for an empty bitmap.
    TColor TransparentColor() const;

    // Loads the bitmap resource ":/bitmaps/NAME.bmp"; throws Exception when it is missing or
    // cannot be read.
    void LoadFromResource(const QString& name);
    // Replaces the picture with a copy of image (converted to Format_RGB32).
    void Assign(const QImage& image);

private:
    QImage FImage;
    TCanvas FCanvas;
    int FWidth = 0;
    int FHeight = 0;
    bool FTransparent = false;
};
