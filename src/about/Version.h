#pragma once
// The application's version text, shown in the main caption and the About box.

#include <QString>

namespace halvex {

inline const QString kVersionText = QStringLiteral("1.2.0.0");

}  // namespace halvex
