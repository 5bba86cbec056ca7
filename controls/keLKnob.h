#pragma once
// A rotary knob: Position between Min and Max is shown as the angle of a mark on a circular face,
// drawn or taken from one of three bitmaps; the user turns it by pressing a mouse button on it and
// dragging. Every change of Position is reported through OnChange.
#include "platform/Canvas.h"
#include "platform/Controls.h"

#include <QImage>
#include <QObject>

#include <memory>

namespace keLKnob {
Q_NAMESPACE
enum TMarkStyle { msLine, msCircle, msGraphic };
Q_ENUM_NS(TMarkStyle)
enum TKnobGraphic { kgNone, kgSmall, kgMedium, kgLarge };
Q_ENUM_NS(TKnobGraphic)
}  // namespace keLKnob

using keLKnob::TKnobGraphic;
using keLKnob::TMarkStyle;
using enum keLKnob::TMarkStyle;
using enum keLKnob::TKnobGraphic;

class TkeLKnob : public TCustomControl {
    Q_OBJECT
    Q_DISABLE_COPY(TkeLKnob)
    Q_PROPERTY(bool AllowUserDrag READ AllowUserDrag WRITE SetAllowUserDrag)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TColor FaceColor READ FaceColor WRITE SetFaceColor)
    Q_PROPERTY(TColor TickColor READ TickColor WRITE SetTickColor)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(bool RotationEffect READ RotationEffect WRITE SetRotationEffect)
    Q_PROPERTY(keLKnob::TMarkStyle MarkStyle READ MarkStyle WRITE SetMarkStyle)
    Q_PROPERTY(keLKnob::TKnobGraphic KnobGraphic READ KnobGraphic WRITE SetKnobGraphic)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int Min READ Min WRITE SetMin)

public:
    explicit TkeLKnob(QWidget* parent = nullptr);
    ~TkeLKnob() override;

    bool AllowUserDrag() const { return FAllowUserDrag; }
    void SetAllowUserDrag(bool value);
    // The knob's own colour, apart from the platform colour that ParentColor acts on; only this
    // one is painted.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TColor FaceColor() const { return FFaceColor; }
    void SetFaceColor(TColor value);
    TColor TickColor() const { return FTickColor; }
    void SetTickColor(TColor value);
    int Position() const { return FPosition; }
    void SetPosition(int value);
    bool RotationEffect() const { return FRotationEffect; }
    void SetRotationEffect(bool value) { FRotationEffect = value; }
    TMarkStyle MarkStyle() const { return FMarkStyle; }
    void SetMarkStyle(TMarkStyle value);
    TKnobGraphic KnobGraphic() const { return FKnobGraphic; }
    void SetKnobGraphic(TKnobGraphic value);
    int Max() const { return FMax; }
    void SetMax(int value);
    int Min() const { return FMin; }
    void SetMin(int value) { FMin = value; }

    // Composes the picture as the screen shows it, without touching the screen; at a scale other
    // than 1, with that many device pixels for each pixel, from the bitmaps drawn at twice the size.
    QImage RenderImage(qreal scale = 1) const;

signals:
    void OnChange(QObject* Sender, int Value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static int ClampPosition(int lower, int upper, int value);
    void NotifyChange();
    void PositionFromPoint(int x, int y);
    // Paints into the given bitmap, sized to the control.
    void Paint(TBitmap& image) const;
    // The platform's refresh: painted before returning when the window is showing.
    void Refresh() { repaint(); }

    TColor FColor = clBtnFace;
    TColor FFaceColor = clSilver;
    TColor FTickColor = clBlack;
    int FPosition = 0;
    int FMin = 0;
    int FMax = 100;
    bool FAllowUserDrag = false;
    bool FRotationEffect = false;
    TMarkStyle FMarkStyle = msGraphic;
    TKnobGraphic FKnobGraphic = kgMedium;
    std::unique_ptr<TBitmap> FFaceImage;
    std::unique_ptr<TBitmap> FDimpleImage;
    // The same pictures at twice the resolution, for scaled screens.
    std::unique_ptr<TBitmap> FFaceImage2x;
    std::unique_ptr<TBitmap> FDimpleImage2x;
    bool FTurning = false;
};
