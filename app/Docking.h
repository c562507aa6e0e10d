#pragma once
// Geometry of docking feature windows at the main window's right edge.
// Rectangles are frame rectangles in screen coordinates.

#include <QPoint>
#include <QRect>

// A window is near when its top edge is within this many pixels of the main
// window's top and its left edge within as many of the main window's right edge.
inline constexpr int kSnapDistance = 49;
// A snapped window overlaps the main window's right edge by this much.
inline constexpr int kSnapOverlap = 14;

// The right edge as the window system counts it: one past the last column.
inline int RightEdge(const QRect& r)
{
    return r.x() + r.width();
}

inline bool IsNearMainWindow(const QRect& window, const QRect& main)
{
    return qAbs(window.top() - main.top()) <= kSnapDistance &&
           qAbs(window.left() - RightEdge(main)) <= kSnapDistance;
}

// Where a snapped window's top-left corner goes.
inline QPoint SnappedPlace(const QRect& main)
{
    return QPoint(RightEdge(main) - kSnapOverlap, main.top());
}
