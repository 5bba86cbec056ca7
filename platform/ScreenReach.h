#pragma once
// Keeping a window where its user can reach it: a title bar that lies on no screen any more (a
// monitor gone, a laptop undocked, another scale) cannot be grabbed to bring the window back.
#include <QList>
#include <QPoint>
#include <QRect>

// How much of the title bar's width must be on a screen to grab it.
constexpr int TitleBarGrabWidth = 64;

// Where a frame at `frame` should open. A frame whose title bar (its top `titleHeight` rows) lies
// within a screen's height and crosses it by at least the grab width (the whole width for a
// narrower frame) stays where it is; any other one moves to the nearest screen, just far enough
// for that. With no screens the frame stays.
QPoint ReachablePosition(const QRect& frame, const QList<QRect>& screens, int titleHeight);
