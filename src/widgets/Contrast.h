#pragma once
// How well a text colour reads on a fill, as WCAG 2 measures it, and the
// nearest colour of the same hue that reads where the given one does not.

#include <QColor>
#include <algorithm>
#include <cmath>

namespace halvex {

inline double RelativeLuminance(const QColor& colour) {
  const auto linear = [](double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

// From 1 (the same) to 21 (black on white).
inline double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The form's 11-pixel narrow face draws its thin strokes lighter than their
// colour (antialiasing covers no pixel whole): a colour of 4.5:1 shows as
// little as 3.3:1 on screen. Colours chosen for that text aim this high so
// that the drawn strokes reach 4.5:1.
constexpr double kDrawnTextRatio = 7.0;

// `text` where it reads on `fill` (`ratio`, 4.5 by default), else the least
// move that reads: towards black on a light fill, towards white on a dark
// one, so the hue stays (red stays red, only darker).
inline QColor ReadableOn(const QColor& text, const QColor& fill, double ratio = 4.5) {
  if (ContrastRatio(text, fill) >= ratio) return text;
  // Above this luminance black contrasts more than white does.
  const bool darken = RelativeLuminance(fill) > 0.179;
  const auto moved = [&](double t, bool roundAway) {
    const auto channel = [&](int value) {
      const double target = darken ? 0.0 : 255.0;
      const double v = value + (target - value) * t;
      // Rounding away from the text's start keeps the found ratio.
      return std::clamp(int(roundAway ? (darken ? std::floor(v) : std::ceil(v)) : std::round(v)), 0,
                        255);
    };
    return QColor(channel(text.red()), channel(text.green()), channel(text.blue()));
  };
  // The contrast grows with t once the text has passed the fill's side, so
  // the least t that reads is found by halving.
  const auto reads = [&](double t) {
    const QColor c = moved(t, true);
    return ContrastRatio(c, fill) >= ratio &&
           (darken ? RelativeLuminance(c) <= RelativeLuminance(fill)
                   : RelativeLuminance(c) >= RelativeLuminance(fill));
  };
  if (!reads(1.0)) return darken ? QColor(0, 0, 0) : QColor(255, 255, 255);
  double low = 0.0, high = 1.0;
  for (int i = 0; i < 40; ++i) {
    const double mid = (low + high) / 2;
    (reads(mid) ? high : low) = mid;
  }
  return moved(high, true);
}

}  // namespace halvex
