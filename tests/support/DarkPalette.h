#pragma once
// A dark desktop theme as a palette: light text on dark fills, the common
// blue highlight. Used to check and to show the windows under a dark theme.

#include <QColor>
#include <QPalette>

namespace halvex::test {

inline QPalette DarkPalette() {
  QPalette dark;
  const QColor window(53, 53, 53), base(35, 35, 35), light(238, 238, 238);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, light);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::Text, light);
  dark.setColor(QPalette::Button, window);
  dark.setColor(QPalette::ButtonText, light);
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::ToolTipBase, base);
  dark.setColor(QPalette::ToolTipText, light);
  return dark;
}

}  // namespace halvex::test
