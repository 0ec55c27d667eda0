#pragma once
// What a user is told when no ICMP socket can be opened: the system's reason
// and the two rights an administrator can give, with the commands.

#include <QString>

namespace halvex {

// `problem` is the system's error text (may be empty); `program` the path of
// the program that needs the capability.
QString IcmpPermissionAdvice(const QString& problem, const QString& program);

}  // namespace halvex
