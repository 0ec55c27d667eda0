#include "BenchReport.h"

#include <cstdio>

namespace halvex::bench {

void PrintFigure(const char* name, const QString& value) {
  std::printf("%s=%s\n", name, value.toUtf8().constData());
  std::fflush(stdout);
}

void PrintFigure(const char* name, double value, int decimals) {
  PrintFigure(name, QString::number(value, 'f', decimals));
}

void PrintFigure(const char* name, std::int64_t value) {
  PrintFigure(name, QString::number(value));
}

}  // namespace halvex::bench
