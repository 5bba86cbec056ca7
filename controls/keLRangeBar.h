#pragma once
// A two-thumb range selector: a horizontal or vertical gauge with thumbs A and B on an integer scale
// from Min to Max; the stretch between them is the selected range. The thumbs may or may not pass
// each other, keep a least distance and push each other, as CrossOver, NonCrossMin and Push say.
#include "platform/Controls.h"
#include "platform/TColor.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <cstdint>

class TCanvas;

namespace keLRangeBar {
Q_NAMESPACE
enum TLayoutStyle : std::uint8_t { etVertical = 0, etHorizontal = 1 };
Q_ENUM_NS(TLayoutStyle)
enum TTickmarksStyle : std::uint8_t { tmNone = 0, tmInside = 1, tmOutside = 2 };
Q_ENUM_NS(TTickmarksStyle)
}  // namespace keLRangeBar

using keLRangeBar::etHorizontal;
using keLRangeBar::etVertical;
using keLRangeBar::TLayoutStyle;
using keLRangeBar::tmInside;
using keLRangeBar::tmNone;
using keLRangeBar::tmOutside;
using keLRangeBar::TTickmarksStyle;

// Distance in pixels from each client edge to a thumb's track.
struct TThumbMargins {
    int Left = 0;
    int Top = 0;
    int Bottom = 0;
    int Right = 0;
};

class TkeLRangeBar : public TCustomControl {
    Q_OBJECT
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(TColor ThumbAColor READ ThumbAColor WRITE SetThumbAColor)
    Q_PROPERTY(TColor ThumbBColor READ ThumbBColor WRITE SetThumbBColor)
    Q_PROPERTY(int ThumbWidth READ ThumbWidth WRITE SetThumbWidth)
    Q_PROPERTY(TColor TicksColor READ TicksColor WRITE SetTicksColor)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TColor GaugeColor READ GaugeColor WRITE SetGaugeColor)
    Q_PROPERTY(TColor RangeColor READ RangeColor WRITE SetRangeColor)
    Q_PROPERTY(int ThumbAPosition READ ThumbAPosition WRITE SetThumbAPosition)
    Q_PROPERTY(int ThumbBPosition READ ThumbBPosition WRITE SetThumbBPosition)
    Q_PROPERTY(QString ThumbAHint READ ThumbAHint WRITE SetThumbAHint)
    Q_PROPERTY(QString ThumbBHint READ ThumbBHint WRITE SetThumbBHint)
    Q_PROPERTY(QString RangeHint READ RangeHint WRITE SetRangeHint)
    Q_PROPERTY(keLRangeBar::TLayoutStyle LayoutStyle READ LayoutStyle WRITE SetLayoutStyle)
    Q_PROPERTY(keLRangeBar::TTickmarksStyle TickMarksStyle READ TickMarksStyle WRITE SetTickMarksStyle)
    Q_PROPERTY(bool CrossOver READ CrossOver WRITE SetCrossOver)
    Q_PROPERTY(bool Push READ Push WRITE SetPush)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int NonCrossMin READ NonCrossMin WRITE SetNonCrossMin)
    Q_PROPERTY(int Frequency READ Frequency WRITE SetFrequency)
    // Inherited in the original class tree; kept here since the platform's controls have no hints.
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)

public:
    explicit TkeLRangeBar(QWidget* parent = nullptr);
    Q_DISABLE_COPY(TkeLRangeBar)

    int Max() const { return FMax; }
    void SetMax(int value);
    int Min() const { return FMin; }
    void SetMin(int value);
    TColor ThumbAColor() const { return FThumbAColor; }
    void SetThumbAColor(TColor value);
    TColor ThumbBColor() const { return FThumbBColor; }
    void SetThumbBColor(TColor value);
    int ThumbWidth() const { return FThumbWidth; }
    void SetThumbWidth(int value);
    TColor TicksColor() const { return FTicksColor; }
    void SetTicksColor(TColor value);
    // The control's own colour, in place of the inherited one.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TColor GaugeColor() const { return FGaugeColor; }
    void SetGaugeColor(TColor value);
    TColor RangeColor() const { return FRangeColor; }
    void SetRangeColor(TColor value);
    int ThumbAPosition() const { return FThumbAPosition; }
    void SetThumbAPosition(int value) { WriteThumbAPosition(value); }
    int ThumbBPosition() const { return FThumbBPosition; }
    void SetThumbBPosition(int value) { WriteThumbBPosition(value); }
    QString ThumbAHint() const { return FThumbAHint; }
    void SetThumbAHint(const QString& value) { FThumbAHint = value; }
    QString ThumbBHint() const { return FThumbBHint; }
    void SetThumbBHint(const QString& value) { FThumbBHint = value; }
    QString RangeHint() const { return FRangeHint; }
    void SetRangeHint(const QString& value) { FRangeHint = value; }
    TLayoutStyle LayoutStyle() const { return FLayoutStyle; }
    void SetLayoutStyle(TLayoutStyle value);
    TTickmarksStyle TickMarksStyle() const { return FTickMarksStyle; }
    void SetTickMarksStyle(TTickmarksStyle value);
    bool CrossOver() const { return FCrossOver; }
    void SetCrossOver(bool value);
    bool Push() const { return FPush; }
    void SetPush(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    int NonCrossMin() const { return FNonCrossMin; }
    void SetNonCrossMin(int value);
    int Frequency() const { return FFrequency; }
    void SetFrequency(int value);

    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value) { FShowHint = value; }
    QString Hint() const { return FHint; }
    void SetHint(const QString& value) { FHint = value; }
    // The screen point at which the last hint zone change asked for its hint.
    QPoint HintShownAt() const { return FHintShownAt; }

    // The form reader sets this while it applies stored properties: a layout switch then keeps
    // the stored size.
    bool Loading() const { return FLoading; }
    void SetLoading(bool on) { FLoading = on; }

    TThumbMargins MarginA() const { return FMarginA; }
    TThumbMargins MarginB() const { return FMarginB; }
    // Outputs of the last paint, inputs of the hit tests and drag steps.
    int ThumbAPixel() const { return FThumbAPixel; }
    int ThumbBPixel() const { return FThumbBPixel; }
    int TrackLengthA() const { return FTrackLengthA; }
    int TrackLengthB() const { return FTrackLengthB; }
    bool Dragging() const { return FDragging; }
    int DragTarget() const { return FDragTarget; }

    // Builds the whole picture off screen, updating the pixel fields; paintEvent copies it to the
    // screen in one step. At a scale other than 1 the picture has that many device pixels for
    // each pixel; the pixel fields stay in pixels.
    QImage PaintOffscreen(qreal scale = 1);

signals:
    void OnChange(QObject* Sender);
    void OnMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void ApplyColor() override;

private:
    // Positions arrive wide so that a pushed value or a drag result beyond the int range is
    // compared exactly before it is clamped.
    void WriteThumbAPosition(std::int64_t value);
    void WriteThumbBPosition(std::int64_t value);
    void Paint(TCanvas& canvas);
    void DragThumbA(int v);
    void DragThumbB(int v);
    void ClampThumbA();
    void ClampThumbB();
    int AxisCoordinate(const QPoint& p) const;
    bool IsOnThumbA(int v) const;
    bool IsOnThumbB(int v) const;
    bool IsBetweenThumbs(int v) const;
    void CalcMargins();
    void UpdateHintZone(int v);
    std::int64_t Span() const { return std::int64_t(FMax) - FMin; }

    TThumbMargins FMarginA;
    TThumbMargins FMarginB;
    TColor FThumbAColor = clMoneyGreen;
    TColor FThumbBColor = clBtnFace;
    int FThumbAPosition = 0;
    int FThumbBPosition = 10;
    QString FThumbAHint;
    QString FThumbBHint;
    QString FRangeHint;
    QPoint FPressPointA;
    int FPressPositionA = 0;
    QPoint FPressPointB;
    int FPressPositionB = 0;
    bool FCrossOver = true;
    bool FReadOnly = false;
    bool FPush = false;
    int FNonCrossMin = 0;
    int FFrequency = 1;
    TColor FTicksColor = clGray;
    TColor FColor = clBtnFace;
    TColor FGaugeColor = clSilver;
    TColor FRangeColor = clWhite;
    int FMax = 20;
    int FMin = 0;
    bool FDragging = false;
    int FThumbAPixel = 0;
    int FThumbBPixel = 0;
    int FTrackLengthA = 0;
    int FTrackLengthB = 0;
    int FThumbWidth = 10;
    TLayoutStyle FLayoutStyle = etHorizontal;
    TTickmarksStyle FTickMarksStyle = tmOutside;
    int FDragTarget = 0;

    bool FPushing = false;  // a thumb moved by a push does not push back
    bool FShowHint = false;
    QString FHint;
    QPoint FHintShownAt;
    bool FLoading = false;
};
