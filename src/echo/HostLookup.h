#pragma once
// The blocking name lookup of a ping run, on its own so that it can run off
// the window's thread.

#include <QString>

namespace halvex {

// The host's first IPv4 address as dotted text, or the empty text when the
// lookup fails or finds none. Blocks for as long as the resolver takes.
QString LookUpHostAddress(const QString& host);

}  // namespace halvex
