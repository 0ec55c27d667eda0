#pragma once
// What a user is told when no ICMP socket can be opened: the system's reason
// and the two rights an administrator can give, with the commands.

#include <QString>

namespace halvex {

// `problem` is the system's error text (may be empty). The capability is
// named for the ICMP helper that this process runs, never for a Qt program.
QString IcmpPermissionAdvice(const QString& problem);

}  // namespace halvex
