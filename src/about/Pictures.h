#pragma once
// The program's pictures, compiled into the window library from
// resources/halvex.qrc under the prefix "/pictures".

#include <QPoint>
#include <QString>

namespace halvex {

// A static library's resources are registered only on request: call this
// before loading any picture. Calling it again does nothing.
void InitPictures();

inline const QString kIconPicture = QStringLiteral(":/pictures/icon.png");          // 32 x 32
inline const QString kFloppyPicture = QStringLiteral(":/pictures/floppy.png");      // 33 x 33
inline const QString kHelpPicture = QStringLiteral(":/pictures/help.png");          // 41 x 41
inline const QString kExitPicture = QStringLiteral(":/pictures/exit.png");          // 41 x 41
inline const QString kBannerPicture = QStringLiteral(":/pictures/banner.png");      // 255 x 29
inline const QString kBookPointerPicture = QStringLiteral(":/pictures/bookpointer.png");  // 32 x 32

// Where the pointing finger of the book pointer touches.
constexpr QPoint kBookPointerHotSpot(7, 1);

}  // namespace halvex
