#pragma once
// Small widget operations the window's handlers repeat.

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <algorithm>
#include <cmath>

namespace halvex {

// Sets a box's text only when it differs, so its change handler runs exactly
// when the text really changes.
inline void SetBoxText(QLineEdit* box, const QString& text) {
  if (box->text() != text) box->setText(text);
}

// Background and text colour of a box; unchanged colours cost no repaint.
inline void SetBoxColours(QWidget* box, const QColor& background, const QColor& text) {
  QPalette palette = box->palette();
  if (palette.color(QPalette::Base) == background && palette.color(QPalette::Text) == text) return;
  palette.setColor(QPalette::Base, background);
  palette.setColor(QPalette::Text, text);
  box->setPalette(palette);
}

// Contrast of two colours as WCAG 2 defines it, from 1 (same) to 21.
inline double RelativeLuminance(const QColor& colour) {
  const auto linear = [](double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}
inline double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `text` when it can be read on `fill` (4.5:1), else the same hue darkened
// until it can; black as the last resort.
inline QColor ReadableOn(QColor text, const QColor& fill, double ratio = 4.5) {
  for (int step = 0; step < 60 && ContrastRatio(text, fill) < ratio; ++step)
    text = text.darker(110);
  return ContrastRatio(text, fill) < ratio ? QColor(0, 0, 0) : text;
}

namespace Colours {
inline const QColor LightGrey(224, 224, 224);
inline const QColor Grey(192, 192, 192);
inline const QColor Green(0, 192, 0);
inline const QColor BrightGreen(0, 255, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Black(0, 0, 0);
inline const QColor LogButton(128, 128, 255);
}  // namespace Colours

}  // namespace halvex
