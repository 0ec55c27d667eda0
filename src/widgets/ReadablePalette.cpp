#include "widgets/ReadablePalette.h"

#include <QPalette>

#include "widgets/Contrast.h"

namespace halvex {

void KeepPaletteReadable(QWidget& window) {
  QPalette palette = window.palette();
  bool changed = false;
  const auto keep = [&](QPalette::ColorGroup group, QPalette::ColorRole moved,
                        QPalette::ColorRole against) {
    const QColor before = palette.color(group, moved);
    const QColor after = ReadableOn(before, palette.color(group, against), kDrawnTextRatio);
    if (after == before) return;
    palette.setColor(group, moved, after);
    changed = true;
  };
  // Texts on the fills behind them, a disabled control's too.
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    keep(group, QPalette::WindowText, QPalette::Window);
    keep(group, QPalette::Text, QPalette::Base);
    keep(group, QPalette::ButtonText, QPalette::Button);
  }
  // A selected row: the selection's fill moves, its text is the theme's.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    keep(group, QPalette::Highlight, QPalette::HighlightedText);
  if (changed) window.setPalette(palette);
}

}  // namespace halvex
