#pragma once
// Geometry of docking feature windows at the main window's right edge.
// Rectangles are frame rectangles in screen coordinates.

#include <QPoint>
#include <QRect>
#include <QSize>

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

// The mirror place on the main window's left edge.
inline QPoint SnappedPlaceLeft(const QRect& main, const QSize& window)
{
    return QPoint(main.left() + kSnapOverlap - window.width(), main.top());
}

// Where a docked window of `window`'s frame size goes on a screen whose free
// area is `available`: at the main window's right edge when it fits there,
// else at its left edge when it fits there, and in any case moved the least
// needed to stand wholly on the free area (a window larger than the area keeps
// its top-left corner on it). An empty area places it as SnappedPlace does.
inline QPoint DockedPlace(const QRect& main, const QSize& window, const QRect& available)
{
    QPoint place = SnappedPlace(main);
    if (available.isEmpty())
        return place;
    const int availableRight = RightEdge(available);
    if (place.x() + window.width() > availableRight) {
        const QPoint left = SnappedPlaceLeft(main, window);
        if (left.x() >= available.left())
            place = left;
    }
    place.setX(qMax(available.left(), qMin(place.x(), availableRight - window.width())));
    place.setY(qMax(available.top(), qMin(place.y(), available.top() + available.height() - window.height())));
    return place;
}

// Where the main window goes so that a docked window of `window`'s frame size
// opens beside it: where it is when the window fits on either side; else
// moved left just enough for the window to fit at its right edge, or to the
// free area's left edge when the area cannot hold both (the window then
// covers as little of the main window as it can).
inline QPoint MainPlaceForDocking(const QRect& main, const QSize& window, const QRect& available)
{
    if (available.isEmpty())
        return main.topLeft();
    const int availableRight = RightEdge(available);
    const bool fitsRight = SnappedPlace(main).x() + window.width() <= availableRight;
    const bool fitsLeft = SnappedPlaceLeft(main, window).x() >= available.left();
    if (fitsRight || fitsLeft)
        return main.topLeft();
    const int both = main.width() - kSnapOverlap + window.width();
    return QPoint(qMax(available.left(), availableRight - both), main.top());
}

// Near the main window's left edge, as IsNearMainWindow is near its right one.
inline bool IsNearMainWindowLeft(const QRect& window, const QRect& main)
{
    return qAbs(window.top() - main.top()) <= kSnapDistance &&
           qAbs(RightEdge(window) - main.left()) <= kSnapDistance;
}
