#pragma once
// The blocking name lookup of a ping run, through the C library's resolver,
// on its own so that it can run off the window's thread.

#include <QString>

namespace halvex {

// The host's first IPv4 address as dotted text, exactly as a lookup for
// IPv4 alone gives it; for a host that has none, its first IPv6 address in
// RFC 5952 text (with the zone of a scoped address); else the empty text.
// The host text goes to the resolver unchanged. Blocks until it answers.
QString LookUpHostAddress(const QString& host);

}  // namespace halvex
