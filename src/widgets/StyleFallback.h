#pragma once
// The forms fix every control's size in pixels and a few controls' colours.
// Some styles (Adwaita) draw a combo box smaller than they like without
// frame or arrow, keep wide margins in a small line edit, and paint every push button in their own
// colour whatever the palette says. Such a control is drawn by Fusion instead, which draws at any
// size and paints the palette's fill; under a style that manages, nothing changes.

#include <QWidget>

namespace halvex {

// Whether the control's style draws it as the form has it: at its size, and
// for a push button with the palette's button colour as its face.
bool StyleDrawsAsFormed(const QWidget& control);

// Gives `control` the Fusion style where its own style does not.
void DrawAsFormed(QWidget& control);

// Gives `control` the Fusion style under any other: for a box whose fill,
// text and size the form fixes, where a style's wider margins would only
// shrink its value's font to strokes too thin to read.
void DrawByFusion(QWidget& control);

}  // namespace halvex
