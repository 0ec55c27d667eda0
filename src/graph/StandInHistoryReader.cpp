// A stand-in for the store's reader, so the graph runs before the store is
// in: the same functions, read-only, straight SQL over the history's schema.
// The store's own reader replaces this file.
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "store/HistoryReader.h"

namespace halvex {
namespace {

// Owns one prepared statement from constructor to destructor. A failed prepare leaves the pointer
// null, which the bool operator reports, and sqlite3_finalize accepts null, so a failed one can be
// destroyed like the rest. It must be gone before its connection is closed.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  bool Step() { return sqlite3_step(stmt_) == SQLITE_ROW; }
  std::int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
  bool Null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  // Int alone would turn NULL into 0, because SQLite converts it so; this keeps "no value" apart
  // from a real zero.
  std::optional<std::int64_t> Maybe(int i) const {
    return Null(i) ? std::nullopt : std::optional<std::int64_t>(Int(i));
  }
  QString Text(int i) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)));
  }
  // Each query here numbers its parameters alike: ?1 host, ?2 start, ?3 end. Parameters count from
  // 1, while the columns read above count from 0. SQLITE_TRANSIENT makes SQLite copy the bytes,
  // since `h` dies on return.
  void Bind(const QString& host, std::int64_t from, std::int64_t to) {
    const QByteArray h = host.toUtf8();
    sqlite3_bind_text(stmt_, 1, h.constData(), int(h.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt_, 2, from);
    sqlite3_bind_int64(stmt_, 3, to);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Picks the runs that touch the span. A run with no stop counts up to when it was last seen. For a
// span of 1000 to 2000, a run that ended at 1000 is in and one that started at 2000 is out. As a
// string literal it joins the SQL around it and shares its numbered parameters.
#define HALVEX_RUNS_IN_SPAN                                                   \
  "SELECT id FROM runs WHERE (?1 = '' OR host = ?1) AND started_ms < ?3 AND " \
  "COALESCE(stopped_ms, last_seen_ms) >= ?2"

}  // namespace

// An unset and an empty XDG_DATA_HOME both fall back to the home directory. Only the path is
// built; nothing is created.
QString DefaultHistoryPath() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
  return data + QStringLiteral("/halvex/history.sqlite");
}

// Fills either `error` or `span`; the rows are gathered in a local span that is moved into the
// result only at the end.
HistoryReadResult ReadHistorySpan(const QString& databasePath, const QString& host,
                                  std::int64_t fromMs, std::int64_t toMs) {
  HistoryReadResult result;
  if (!QFileInfo::exists(databasePath)) {
    result.error = QStringLiteral("No history recorded yet: ") + databasePath;
    return result;
  }
  sqlite3* db = nullptr;
  // SQLite usually hands back a connection even when the open fails, so the failure path closes it
  // too.
  if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    result.error = QStringLiteral("The history cannot be read: ") + databasePath;
    sqlite3_close(db);
    return result;
  }
  // Waits up to two seconds for another connection's lock before a query gives up.
  sqlite3_busy_timeout(db, 2000);
  HistorySpan span;
  bool ok = true;
  {
    // The inner block ends the four statements before the close below; sqlite3_close refuses a
    // connection that still has some.
    Statement runs(
        db,
        "SELECT id, host, address, names_resolved, timeout_ms, interval_ms, "
        "payload_bytes, payload_kind, payload_byte, log_path, started_ms, stopped_ms, "
        "last_seen_ms, total, answered, failed FROM runs WHERE id IN (" HALVEX_RUNS_IN_SPAN
        ") ORDER BY started_ms");
    // Samples are kept in seconds, the bounds in milliseconds. One with start_s 10 and span_s 60
    // ends at 70000, so a span from 69999 includes it and one from 70000 does not.
    Statement samples(db,
                      "SELECT run_id, start_s, span_s, sent, failed, rtt_min_us, rtt_median_us, "
                      "rtt_max_us FROM samples WHERE run_id IN (" HALVEX_RUNS_IN_SPAN
                      ") AND start_s * 1000 < ?3 AND (start_s + span_s) * 1000 > ?2 "
                      "ORDER BY start_s");
    // An outage with no end is taken to last to the span's end, so it is kept however early it
    // began.
    Statement outages(db,
                      "SELECT run_id, started_ms, ended_ms, end_kind, failed, status, status_text "
                      "FROM outages WHERE run_id IN (" HALVEX_RUNS_IN_SPAN
                      ") AND started_ms < ?3 AND COALESCE(ended_ms, ?3) >= ?2 ORDER BY started_ms");
    Statement gaps(
        db,
        "SELECT run_id, kind, began_ms, ended_ms FROM gaps WHERE run_id IN (" HALVEX_RUNS_IN_SPAN
        ") AND began_ms < ?3 AND ended_ms >= ?2 ORDER BY began_ms");
    ok = runs && samples && outages && gaps;
    if (ok) {
      for (Statement* s : {&runs, &samples, &outages, &gaps}) s->Bind(host, fromMs, toMs);
      while (runs.Step()) {
        HistoryRun r;
        r.id = runs.Int(0);
        r.host = runs.Text(1);
        r.address = runs.Text(2);
        r.namesResolved = runs.Int(3) != 0;
        r.timeoutMs = std::int32_t(runs.Int(4));
        r.intervalMs = std::int32_t(runs.Int(5));
        r.payloadBytes = std::int32_t(runs.Int(6));
        r.payloadKind = runs.Text(7);
        r.payloadByte = std::int32_t(runs.Int(8));
        r.logPath = runs.Text(9);
        r.startedMs = runs.Int(10);
        r.stopRecorded = !runs.Null(11);
        // Without a recorded stop, the last time the run was seen stands in, and `stopRecorded`
        // tells the two apart.
        r.stoppedMs = r.stopRecorded ? runs.Int(11) : runs.Int(12);
        r.total = std::int32_t(runs.Int(13));
        r.answered = std::int32_t(runs.Int(14));
        r.failed = std::int32_t(runs.Int(15));
        span.runs.append(r);
      }
      while (samples.Step()) {
        HistorySample s;
        s.runId = samples.Int(0);
        s.startS = samples.Int(1);
        s.spanS = std::int32_t(samples.Int(2));
        s.sent = std::int32_t(samples.Int(3));
        s.failed = std::int32_t(samples.Int(4));
        s.rttMinUs = samples.Maybe(5);
        s.rttMedianUs = samples.Maybe(6);
        s.rttMaxUs = samples.Maybe(7);
        span.samples.append(s);
      }
      while (outages.Step()) {
        HistoryOutage o;
        o.runId = outages.Int(0);
        o.startedMs = outages.Int(1);
        // Stays empty for an outage with no recorded end; the ?3 used in the query only selects
        // rows and never reaches the result.
        o.endedMs = outages.Maybe(2);
        o.endKind = outages.Null(3) ? QString() : outages.Text(3);
        o.failed = std::int32_t(outages.Int(4));
        o.status = std::int32_t(outages.Int(5));
        o.statusText = outages.Text(6);
        span.outages.append(o);
      }
      while (gaps.Step()) {
        HistoryGap g;
        g.runId = gaps.Int(0);
        g.kind = gaps.Text(1);
        g.beganMs = gaps.Int(2);
        g.endedMs = gaps.Int(3);
        span.gaps.append(g);
      }
    }
  }
  // The message belongs to the connection, so it is copied before the close.
  if (!ok)
    result.error = QStringLiteral("The history cannot be read (") +
                   QString::fromUtf8(sqlite3_errmsg(db)) + QStringLiteral("): ") + databasePath;
  else
    result.span = std::move(span);
  sqlite3_close(db);
  return result;
}

// A database that cannot be opened or queried gives an empty list, with no error told.
QStringList ReadHistoryHosts(const QString& databasePath, std::int64_t fromMs, std::int64_t toMs) {
  QStringList hosts;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    // `?1 = ?1` filters nothing but holds only for a non-NULL value, as NULL = NULL is not true in
    // SQL; Bind supplies text.
    Statement s(db,
                "SELECT DISTINCT host FROM runs WHERE ?1 = ?1 AND started_ms < ?3 AND "
                "COALESCE(stopped_ms, last_seen_ms) >= ?2 ORDER BY host");
    if (s) {
      s.Bind(QString(), fromMs, toMs);
      while (s.Step()) hosts.append(s.Text(0));
    }
  }
  sqlite3_close(db);
  return hosts;
}

}  // namespace halvex
