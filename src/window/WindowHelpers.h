#pragma once
// Small widget operations the window's handlers repeat.

#include <QColor>
#include <QLineEdit>
#include <QString>

#include "widgets/Contrast.h"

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

namespace Colours {
inline const QColor LightGrey(224, 224, 224);
inline const QColor Grey(192, 192, 192);
inline const QColor Green(0, 192, 0);
inline const QColor BrightGreen(0, 255, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Black(0, 0, 0);
inline const QColor LogButton(128, 128, 255);
// The counts' green and red on their light grey read 1.9:1 and 3:1; the
// least darker shades of the same hue that read as drawn.
inline const QColor GreenOnGrey = ReadableOn(Green, LightGrey, kDrawnTextRatio);
inline const QColor RedOnGrey = ReadableOn(Red, LightGrey, kDrawnTextRatio);
}  // namespace Colours

}  // namespace halvex
