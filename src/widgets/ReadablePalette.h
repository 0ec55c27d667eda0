#pragma once
// Some desktop themes pair colours that do not read: grey disabled text on
// a grey window (1.6:1 under Fusion's light palette), white on a light blue
// selection. A window takes its theme's palette with just those colours
// moved the least that reads (4.5:1 as drawn), the rest left to the theme.

#include <QWidget>

namespace halvex {

void KeepPaletteReadable(QWidget& window);

}  // namespace halvex
