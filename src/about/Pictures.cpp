#include "about/Pictures.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope, so it cannot be used
// inside the namespace.
static void RegisterHalvexPictures() { Q_INIT_RESOURCE(halvex); }

namespace halvex {

void InitPictures() {
  static const bool registered = (RegisterHalvexPictures(), true);
  Q_UNUSED(registered);
}

}  // namespace halvex
