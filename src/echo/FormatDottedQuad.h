#pragma once
// Dotted decimal text of an IPv4 address held as four bytes.

#include <QByteArray>
#include <QString>

namespace halvex {

// The first four bytes, in the order stored (network order), as "a.b.c.d"
// without padding: C0 A8 01 0A gives "192.168.1.10". Fewer than four bytes
// hold no address and give the empty text.
QString FormatDottedQuad(const QByteArray& fourBytes);

}  // namespace halvex
