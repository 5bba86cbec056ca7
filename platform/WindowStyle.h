#pragma once
// The style the program's windows are drawn in: Fusion, so that the colours a window sets are the
// colours shown, with tall scroll bars painted without the threads Qt's raster engine starts.
class QStyle;

// A new style for QApplication::setStyle, which takes it over. It draws every pixel as Fusion does.
QStyle* CreateWindowStyle();
