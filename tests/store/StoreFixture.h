#pragma once
// Scripted runs for the history's tests: events at chosen times, a fresh
// database path in a temp folder, and the rows of a query as texts.

#include <sqlite3.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

#include "run/RunEvents.h"
#include "support/Recorders.h"

namespace halvex::test {

// 2023-11-14 22:13:20 UTC: a fixed, whole-minute time for scripted runs.
inline constexpr std::int64_t kBaseMs = 1'700'000'000'000 - 1'700'000'000'000 % 60'000;

inline QDateTime At(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// The computer's clock while a scripted run is recorded: the history folds
// what is older than 31 days by the clock, and these runs are stamped in
// 2023, so a test that keeps its seconds sets the clock to its run's time.
class ClockAt : public FixedClock {
 public:
  explicit ClockAt(std::int64_t ms) : FixedClock(At(ms)) {}
  void Set(std::int64_t ms) { now = At(ms); }
};

inline RunStart StartAt(std::int64_t ms, const QString& host = QStringLiteral("10.0.0.1")) {
  RunStart e;
  e.started = At(ms);
  e.hostText = host;
  e.address = host;
  e.namesResolved = false;
  e.timeoutMs = 750;
  e.intervalMs = 1000;
  e.payloadBytes = 32;
  e.payloadKind = PayloadKind::Constant;
  e.payloadByte = 0xAB;
  e.logPath = QStringLiteral("/tmp/HalvexLog.txt");
  return e;
}

inline EchoOutcome Answer(std::int64_t ms, std::int64_t roundTripUs) {
  return EchoOutcome{At(ms), 0, roundTripUs};
}

inline EchoOutcome Failure(std::int64_t ms, std::int32_t status = 11010) {
  return EchoOutcome{At(ms), status, 0};
}

inline RunStop StopAt(std::int64_t ms, std::int32_t total, std::int32_t answered,
                      std::int32_t failed) {
  RunStop e;
  e.stopped = At(ms);
  e.total = total;
  e.answered = answered;
  e.failed = failed;
  return e;
}

// The rows of `sql` with each value as text ("NULL" for NULL); one row of
// one "error: ..." text when the query fails.
inline std::vector<QStringList> Rows(const QString& path, const QByteArray& sql) {
  std::vector<QStringList> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    rows.push_back({QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))});
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
    rows.push_back({QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))});
  } else {
    int code;
    while ((code = sqlite3_step(s)) == SQLITE_ROW) {
      QStringList row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        row.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
      }
      rows.push_back(row);
    }
    if (code != SQLITE_DONE)
      rows.push_back({QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))});
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

inline QString One(const QString& path, const QByteArray& sql) {
  const std::vector<QStringList> rows = Rows(path, sql);
  return rows.empty() || rows.front().isEmpty() ? QString() : rows.front().front();
}

// Runs SQL on a connection of its own (a fixture, another program).
inline bool Execute(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

inline QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline int Count(const QString& text, const QString& part) {
  return static_cast<int>(text.count(part));
}

}  // namespace halvex::test
