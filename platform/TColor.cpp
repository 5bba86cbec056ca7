#include "platform/TColor.h"

TColor ColorToRGB(TColor c)
{
    if (c >= 0) return c & 0x00FFFFFF;
    switch (c & 0xFF) {
    case 0:
        return RGB(200, 200, 200);  // scroll bar
    case 1:
        return RGB(0, 0, 0);  // desktop
    case 2:
        return RGB(153, 180, 209);  // active caption
    case 3:
        return RGB(191, 205, 219);  // inactive caption
    case 4:
        return RGB(240, 240, 240);  // menu
    case 5:
        return RGB(255, 255, 255);  // window
    case 6:
        return RGB(100, 100, 100);  // window frame
    case 7:
        return RGB(0, 0, 0);  // menu text
    case 8:
        return RGB(0, 0, 0);  // window text
    case 9:
        return RGB(0, 0, 0);  // caption text
    case 10:
        return RGB(180, 180, 180);  // active border
    case 11:
        return RGB(244, 247, 252);  // inactive border
    case 12:
        return RGB(171, 171, 171);  // application work space
    case 13:
        return RGB(0, 120, 215);  // highlight
    case 14:
        return RGB(255, 255, 255);  // highlight text
    case 15:
        return RGB(240, 240, 240);  // button face
    case 16:
        return RGB(160, 160, 160);  // button shadow
    case 17:
        return RGB(109, 109, 109);  // grey text
    case 18:
        return RGB(0, 0, 0);  // button text
    case 19:
        return RGB(0, 0, 0);  // inactive caption text
    case 20:
        return RGB(255, 255, 255);  // button highlight
    case 21:
        return RGB(105, 105, 105);  // 3D dark shadow
    case 22:
        return RGB(227, 227, 227);  // 3D light
    case 23:
        return RGB(0, 0, 0);  // info text
    case 24:
        return RGB(255, 255, 225);  // info background
    default:
        return RGB(240, 240, 240);
    }
}

QColor ColorToQColor(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}
