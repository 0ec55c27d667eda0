#pragma once
// How readable the text in a part of a picture is, measured from its pixels
// as a person with a colour picker would: the fill is the colour most of the
// part shows, the text the strongest ink on it, leaving out the faint edges
// that antialiasing draws.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <vector>

#include "widgets/Contrast.h"

namespace halvex::test {

struct TextOnFill {
  QColor fill, text;
  double ratio = 1.0;
  int inkPixels = 0;  // pixels that differ visibly from the fill
};

inline TextOnFill MeasureText(const QImage& picture, const QRect& area) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const QRect part = area.intersected(image.rect());
  QHash<QRgb, int> counts;
  for (int y = part.top(); y <= part.bottom(); ++y)
    for (int x = part.left(); x <= part.right(); ++x) ++counts[image.pixel(x, y) & 0xffffffu];
  TextOnFill result;
  if (counts.isEmpty()) return result;
  QRgb fill = counts.constBegin().key();
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
    if (it.value() > counts.value(fill)) fill = it.key();
  result.fill = QColor(fill);
  // Gradients on a button's face differ from the fill by a few levels; ink
  // differs by far more.
  std::vector<std::pair<double, QRgb>> ink;
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
    const double ratio = ContrastRatio(QColor(it.key()), result.fill);
    if (ratio >= 1.3)
      for (int i = 0; i < it.value(); ++i) ink.emplace_back(ratio, it.key());
  }
  result.inkPixels = int(ink.size());
  result.text = result.fill;
  if (ink.empty()) return result;
  // The 99th percentile: antialiased edges and a button's gradient sit
  // below it, a stray pixel of a frame corner above it.
  std::sort(ink.begin(), ink.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto& pick = ink[std::min(ink.size() - 1, ink.size() * 99 / 100)];
  result.ratio = pick.first;
  result.text = QColor(pick.second);
  return result;
}

}  // namespace halvex::test
