/*
 * Reads the runs, samples, outages and gaps of a time range out of a SQLite file into plain
 * structs, over a read-only connection. Both readers start with Open, which checks the raw file
 * header, then the schema version through SQLite, and returns an owning connection or null with
 * the reason in `error`. ReadHistorySpan selects the runs first, because each run's id and end
 * time are parameters for the other three tables, then merges the rows of all runs into time
 * order. Statements are declared after their connection, so they are finalized before it closes.
 */
#include "report/StandInHistoryReader.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

namespace halvex {
namespace {

// Highest schema version accepted; Open turns away anything below 1 separately.
constexpr int kKnownVersion = 1;

// sqlite3_close refuses to close while a statement is still alive, so a Statement must never
// outlive its Database.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

// A NULL column becomes a null QString. The text is fetched before its byte count, since fetching
// may convert the value, and it is copied because SQLite's pointer dies with the next step.
QString Text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// The type is asked first because SQLite reads NULL as 0, which would pass for a real time or
// round trip.
std::optional<std::int64_t> OptionalInt(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(statement, column);
}

// The path goes in last, so a "%1" inside a file name is not taken for a placeholder.
QString NewerVersionText(int found, const QString& path) {
  return QStringLiteral(
             "The history database is of a newer version (%1) than this Halvex reads (%2): %3")
      .arg(found)
      .arg(kKnownVersion)
      .arg(path);
}

// The file's own header, read before SQLite opens it: a file that is no
// database or of a newer version is then reported without SQLite ever
// putting its -wal and -shm files beside it.
bool HeaderReadable(const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error =
        QStringLiteral("The history database cannot be read: %1: %2").arg(path, file.errorString());
    return false;
  }
  // A SQLite header is 100 bytes long and starts with 16 fixed bytes, the closing zero included.
  // An empty or cut-off file fails on its size.
  const QByteArray header = file.read(100);
  if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
    error =
        QStringLiteral("The history database cannot be read: %1: file is not a database").arg(path);
    return false;
  }
  // The user version is stored big-endian in bytes 60 to 63: 00 00 00 02 gives 2, which is
  // refused. The cast keeps bytes above 127 from turning negative where char is signed.
  const auto byte = [&](int at) { return int(static_cast<unsigned char>(header[at])); };
  const int version = byte(60) << 24 | byte(61) << 16 | byte(62) << 8 | byte(63);
  if (version > kKnownVersion) {
    error = NewerVersionText(version, path);
    return false;
  }
  return true;
}

// Opens the file read-only and checks it is a history this program reads;
// on failure says why in `error`.
Database Open(const QString& path, QString& error) {
  // Tested first, so that a missing file gets its own message instead of a read error.
  if (!QFileInfo::exists(path)) {
    error = QStringLiteral("No history recorded yet: ") + path;
    return nullptr;
  }
  if (!HeaderReadable(path, error)) return nullptr;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                     // One thread per connection: no locking on every column read.
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Taken over before the result is checked: SQLite usually hands out a handle even when opening
  // fails, and it must be closed too.
  Database db(raw);
  const auto unreadable = [&](const char* reason) {
    error = QStringLiteral("The history database cannot be read: %1: %2")
                .arg(path, QString::fromUtf8(reason));
    return nullptr;
  };
  // Without a handle there is no connection to ask for a message, so the text comes from the
  // result code.
  if (opened != SQLITE_OK) return unreadable(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
  // A writer may hold the file for a moment; wait as the writers do.
  sqlite3_busy_timeout(db.get(), 5000);
  // Asked again through SQLite because a newer version may still sit in the write-ahead log, where
  // the header read above cannot see it.
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(db.get(), "PRAGMA user_version", -1, &rawStatement, nullptr) != SQLITE_OK)
    return unreadable(sqlite3_errmsg(db.get()));
  Statement version(rawStatement);
  if (sqlite3_step(version.get()) != SQLITE_ROW) return unreadable(sqlite3_errmsg(db.get()));
  const int found = sqlite3_column_int(version.get(), 0);
  if (found > kKnownVersion) {
    error = NewerVersionText(found, path);
    return nullptr;
  }
  // A database that never set its version reports 0, so SQLite files of other programs end here.
  if (found < 1) return unreadable("not a Halvex history (no schema version)");
  return db;
}

// Success leaves `error` untouched, so several statements can be prepared in a row and tested
// together. The message lacks the path; the caller adds it.
Statement Prepare(sqlite3* db, const char* sql, QString& error) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    error = QStringLiteral("The history database cannot be read: ") +
            QString::fromUtf8(sqlite3_errmsg(db));
    return nullptr;
  }
  return Statement(raw);
}

// Steps through every row; false (with `error`) when the file fails midway.
template <typename Row>
bool EachRow(sqlite3* db, sqlite3_stmt* statement, QString& error, Row row) {
  // No rows at all counts as success. `row` must take its values during the call, as the next step
  // invalidates them.
  for (;;) {
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE) return true;
    if (stepped != SQLITE_ROW) {
      error = QStringLiteral("The history database cannot be read: ") +
              QString::fromUtf8(sqlite3_errmsg(db));
      return false;
    }
    row(statement);
  }
}

}  // namespace

QString DefaultHistoryPath() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/halvex/history.sqlite");
}

HistoryReadResult ReadHistorySpan(const QString& databasePath, const QString& host,
                                  std::int64_t fromMs, std::int64_t toMs) {
  HistoryReadResult result;
  Database db = Open(databasePath, result.error);
  if (!db) return result;
  // Adds the path to errors from Prepare and EachRow. Open's errors already name it and are
  // returned directly above.
  const auto fail = [&] {
    result.error = result.error.isEmpty() ? QStringLiteral("The history database cannot be read")
                                          : result.error + QStringLiteral(": ") + databasePath;
    return result;
  };
  // One read transaction: every table seen at the same moment while a
  // window goes on writing.
  sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
  HistorySpan span;
  // A run without a recorded stop ends where it was last seen. Both bounds are strict: for 1000 to
  // 2000, a run ending at 1000 or starting at 2000 is left out.
  Statement runs = Prepare(db.get(),
                           "SELECT id, host, address, names_resolved, timeout_ms, interval_ms, "
                           "payload_bytes, payload_kind, payload_byte, log_path, started_ms, "
                           "stopped_ms, last_seen_ms, total, answered, failed FROM runs "
                           "WHERE (?1 = '' OR host = ?1) AND started_ms < ?3 "
                           "AND COALESCE(stopped_ms, last_seen_ms) > ?2 ORDER BY started_ms, id",
                           result.error);
  if (!runs) return fail();
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so these bytes must live until
  // the runs are stepped through.
  const QByteArray hostBytes = host.toUtf8();
  sqlite3_bind_text(runs.get(), 1, hostBytes.constData(), int(hostBytes.size()), SQLITE_STATIC);
  sqlite3_bind_int64(runs.get(), 2, fromMs);
  sqlite3_bind_int64(runs.get(), 3, toMs);
  if (!EachRow(db.get(), runs.get(), result.error, [&](sqlite3_stmt* row) {
        HistoryRun run;
        run.id = sqlite3_column_int64(row, 0);
        run.host = Text(row, 1);
        run.address = Text(row, 2);
        run.namesResolved = sqlite3_column_int(row, 3) != 0;
        run.timeoutMs = sqlite3_column_int(row, 4);
        run.intervalMs = sqlite3_column_int(row, 5);
        run.payloadBytes = sqlite3_column_int(row, 6);
        run.payloadKind = Text(row, 7);
        run.payloadByte = sqlite3_column_int(row, 8);
        run.logPath = Text(row, 9);
        run.startedMs = sqlite3_column_int64(row, 10);
        // stoppedMs gets a value either way, the stop or the last sighting; stopRecorded tells
        // which.
        const std::optional<std::int64_t> stopped = OptionalInt(row, 11);
        run.stopRecorded = stopped.has_value();
        run.stoppedMs = stopped.value_or(sqlite3_column_int64(row, 12));
        run.total = sqlite3_column_int(row, 13);
        run.answered = sqlite3_column_int(row, 14);
        run.failed = sqlite3_column_int(row, 15);
        span.runs.append(run);
      }))
    return fail();

  // These three are prepared once and bound anew for each run.
  Statement samples = Prepare(db.get(),
                              "SELECT start_s, span_s, sent, failed, rtt_min_us, rtt_median_us, "
                              "rtt_max_us FROM samples WHERE run_id = ?1 AND start_s >= ?2 "
                              "AND start_s < ?3 ORDER BY start_s",
                              result.error);
  Statement outages = Prepare(db.get(),
                              "SELECT started_ms, ended_ms, end_kind, failed, status, status_text "
                              "FROM outages WHERE run_id = ?1 AND started_ms < ?3 "
                              "AND COALESCE(ended_ms, ?4) > ?2 ORDER BY started_ms",
                              result.error);
  Statement gaps = Prepare(db.get(),
                           "SELECT kind, began_ms, ended_ms FROM gaps WHERE run_id = ?1 "
                           "AND began_ms < ?3 AND ended_ms > ?2 ORDER BY began_ms",
                           result.error);
  if (!samples || !outages || !gaps) return fail();
  // A folded minute that began before the span still reaches into it.
  const std::int64_t fromS = (fromMs >= 0 ? fromMs / 1000 : (fromMs - 999) / 1000) - 59;
  // One second too many on purpose, to keep a second the range ends in: 10500 gives 11, so second
  // 10 is read. For 10000 it is read too, and dropped by the exact test below.
  const std::int64_t toS = toMs / 1000 + 1;
  for (const HistoryRun& run : span.runs) {
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    sqlite3_reset(samples.get());
    sqlite3_bind_int64(samples.get(), 1, run.id);
    sqlite3_bind_int64(samples.get(), 2, fromS);
    sqlite3_bind_int64(samples.get(), 3, toS);
    if (!EachRow(db.get(), samples.get(), result.error, [&](sqlite3_stmt* row) {
          HistorySample sample;
          sample.runId = run.id;
          sample.startS = sqlite3_column_int64(row, 0);
          sample.spanS = sqlite3_column_int(row, 1);
          // The query's bounds are coarse; this is the exact overlap in milliseconds. With fromMs
          // 120500 the query starts at second 61: a 60 s sample from there ends at 121000 and
          // stays, a 1 s sample ends at 62000 and goes.
          if ((sample.startS + sample.spanS) * 1000 <= fromMs || sample.startS * 1000 >= toMs)
            return;
          sample.sent = sqlite3_column_int(row, 2);
          sample.failed = sqlite3_column_int(row, 3);
          sample.rttMinUs = OptionalInt(row, 4);
          sample.rttMedianUs = OptionalInt(row, 5);
          sample.rttMaxUs = OptionalInt(row, 6);
          span.samples.append(sample);
        }))
      return fail();
    // Both queries number their first three parameters alike; only the outages have a fourth.
    for (sqlite3_stmt* statement : {outages.get(), gaps.get()}) {
      sqlite3_reset(statement);
      sqlite3_bind_int64(statement, 1, run.id);
      sqlite3_bind_int64(statement, 2, fromMs);
      sqlite3_bind_int64(statement, 3, toMs);
    }
    // An outage without an end is taken to last until its run's end for the overlap test: begun at
    // 5000 in a run ending at 9000, it is found from 8000 but not from 9000. Its endedMs stays
    // empty in the result.
    sqlite3_bind_int64(outages.get(), 4, run.stoppedMs);
    if (!EachRow(db.get(), outages.get(), result.error, [&](sqlite3_stmt* row) {
          HistoryOutage outage;
          outage.runId = run.id;
          outage.startedMs = sqlite3_column_int64(row, 0);
          outage.endedMs = OptionalInt(row, 1);
          outage.endKind = Text(row, 2);
          outage.failed = sqlite3_column_int(row, 3);
          outage.status = sqlite3_column_int(row, 4);
          outage.statusText = Text(row, 5);
          span.outages.append(outage);
        }))
      return fail();
    if (!EachRow(db.get(), gaps.get(), result.error, [&](sqlite3_stmt* row) {
          HistoryGap gap;
          gap.runId = run.id;
          gap.kind = Text(row, 0);
          gap.beganMs = sqlite3_column_int64(row, 1);
          gap.endedMs = sqlite3_column_int64(row, 2);
          span.gaps.append(gap);
        }))
      return fail();
  }
  // The early returns skip this; closing the connection ends their transaction.
  sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
  // Runs of one host follow each other, so their rows are already in order
  // unless two ran at once.
  const auto bySecond = [](const HistorySample& a, const HistorySample& b) {
    return a.startS < b.startS;
  };
  // Stable, so samples of the same second keep the order of their runs.
  if (!std::is_sorted(span.samples.begin(), span.samples.end(), bySecond))
    std::stable_sort(span.samples.begin(), span.samples.end(), bySecond);
  std::stable_sort(
      span.outages.begin(), span.outages.end(),
      [](const HistoryOutage& a, const HistoryOutage& b) { return a.startedMs < b.startedMs; });
  std::stable_sort(span.gaps.begin(), span.gaps.end(),
                   [](const HistoryGap& a, const HistoryGap& b) { return a.beganMs < b.beganMs; });
  // Set only here, so a failure midway never hands out a partly filled span.
  result.span = std::move(span);
  return result;
}

// The reason for a failure is not passed on: an empty list can mean no runs in the range or a file
// that could not be opened. One query needs no explicit transaction to see a single state of the
// file.
QStringList ReadHistoryHosts(const QString& databasePath, std::int64_t fromMs, std::int64_t toMs) {
  QString error;
  Database db = Open(databasePath, error);
  if (!db) return {};
  Statement hosts = Prepare(db.get(),
                            "SELECT DISTINCT host FROM runs WHERE started_ms < ?2 "
                            "AND COALESCE(stopped_ms, last_seen_ms) > ?1 ORDER BY host",
                            error);
  if (!hosts) return {};
  sqlite3_bind_int64(hosts.get(), 1, fromMs);
  sqlite3_bind_int64(hosts.get(), 2, toMs);
  QStringList found;
  EachRow(db.get(), hosts.get(), error, [&](sqlite3_stmt* row) { found.append(Text(row, 0)); });
  return found;
}

}  // namespace halvex
