#pragma once
// On Linux Qt names a combo box after the text it shows, so a screen reader
// hears "/" or whatever was typed instead of what the box is for. Once this
// is in use, a combo box with an accessible name is announced by that name;
// its text stays its value, and its list and text field stay its children.

namespace halvex {

// Installs the naming once; call it before a window's combo boxes are read.
void UseNamedComboBoxes();

}  // namespace halvex
