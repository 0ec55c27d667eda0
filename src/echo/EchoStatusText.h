#pragma once
// The text that the window and the log show for an echo status.

#include <QString>
#include <cstdint>

namespace halvex {

// "<code>   [ <text> ]": the table's text for a known code, "ping timeout" for
// a code equal to the current echo timeout, "unknown  msg returned" otherwise.
// The table wins over the timeout comparison.
QString EchoStatusText(std::int32_t status, std::int32_t pingTimeout);

}  // namespace halvex
