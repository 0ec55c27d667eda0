#include "log/OpenLine.h"

#include <utility>

namespace halvex {

QList<QByteArray> OpenLine::Written(const QString& path, const QByteArray& record) {
  if (record.isEmpty()) return {};
  if (record.endsWith("\r\n"))
    open_.remove(path);
  else
    open_.insert(path);
  if (IsOpen(path)) return {};
  return std::exchange(held_, {});
}

}  // namespace halvex
