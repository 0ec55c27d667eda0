#pragma once
// A box the program writes shows its whole value: where the value is wider
// than the box in the window's font (a long date under some regional
// settings), the box takes a condensed or smaller font for as long as it
// needs one, rather than scrolling the start of the value out of sight.

#include <QFont>
#include <QLineEdit>
#include <QString>

namespace halvex {

// The width a line edit has for its text, and the width `text` needs there
// in `font`, both as the line edit itself counts them before it scrolls.
int ValueRoom(const QLineEdit& box);
int ValueWidth(const QFont& font, const QString& text);

// Sets on `box` the first font in which its text fits: the font of the
// window it is in, then condensed, then smaller ones.
void FitValueFont(QLineEdit& box);

// Fits `box`'s font again at every change of its text.
void KeepValueWhole(QLineEdit& box);

}  // namespace halvex
