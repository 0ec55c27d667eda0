// A window that a session end closes as its user would.
#include <QWidget>

#include "platform/SessionEndSignals.h"

namespace halvex {

void CloseOnSessionEnd(QWidget& window) {
  CloseOnSessionEnd(*new SessionEndSignals(&window), window);
}

void CloseOnSessionEnd(SessionEndSignals& endSignals, QWidget& window) {
  QObject::connect(&endSignals, &SessionEndSignals::Received, &window,
                   [&window] { window.close(); });
}

}  // namespace halvex
