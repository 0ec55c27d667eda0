#pragma once
// Where a window goes on its screen: where the form puts it when the whole
// window fits there, else moved the least that brings it into the
// available area (a window larger than that keeps its top left corner in).

#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace halvex {

inline QPoint PlaceInside(const QRect& frame, const QRect& available) {
  int x = frame.x();
  int y = frame.y();
  if (frame.right() > available.right()) x -= frame.right() - available.right();
  if (frame.bottom() > available.bottom()) y -= frame.bottom() - available.bottom();
  x = std::max(x, available.left());
  y = std::max(y, available.top());
  return {x, y};
}

// The part of a screen's available area (in Qt's logical pixels) that lies
// on the screen at a fractional scale. Qt rounds the area's width and height
// to whole logical pixels, so at 1.5 a 1366-pixel screen reads as 911
// logical pixels, though only 910 2/3 exist: a window flush with that edge
// would reach past the last device pixel.
inline QRect WhollyOnScreen(const QRect& available, double scale) {
  if (scale <= 0 || scale == std::floor(scale)) return available;
  // The smallest device size that Qt could have rounded to this one.
  const auto shown = [scale](int logical) {
    const double device = std::ceil((logical - 0.5) * scale - 1e-9);
    return static_cast<int>(std::floor(device / scale + 1e-9));
  };
  return {available.topLeft(), QSize(shown(available.width()), shown(available.height()))};
}

}  // namespace halvex
