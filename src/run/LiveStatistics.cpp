#include "run/LiveStatistics.h"

namespace halvex {

std::optional<QString> FailureRateText(double failures, double goods, const Regional& regional) {
  const double total = failures + goods;
  if (!(total != 0)) return std::nullopt;
  return FormatFixed(failures / total * 100.0, 4, regional) + u'%';
}

QString BitRateText(double goodCount, double previousGoodCount, double packetBytes,
                    const Regional& regional) {
  const double rate = (goodCount - previousGoodCount) * packetBytes * 8.0 / 1000000.0;
  return FormatFixed(rate, 3, regional) + QStringLiteral("Mbps");
}

}  // namespace halvex
