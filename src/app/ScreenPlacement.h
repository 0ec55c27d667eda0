#pragma once
// Where a window goes on its screen: where the form puts it when the whole
// window fits there, else moved the least that brings it into the
// available area (a window larger than that keeps its top left corner in).

#include <QPoint>
#include <QRect>
#include <algorithm>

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

}  // namespace halvex
