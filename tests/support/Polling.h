#pragma once
// Waiting on another process from a test: a condition polled while the
// event loop keeps running, and a file read whole that may not exist yet.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTest>
#include <functional>

namespace halvex::test {

// Polls every 20 ms until `condition` holds or `timeoutMs` has passed.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(20);
  }
  return true;
}

// The file's bytes, or nothing when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace halvex::test
