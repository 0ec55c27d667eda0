#include "store/HistoryReader.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "store/HistoryDatabase.h"
#include "store/HistoryFile.h"
#include "store/HistorySchema.h"
#include "store/HistoryWhereColumns.h"
#include "store/MinutePairs.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex {

namespace {

class ReadOnlyFile {
 public:
  ~ReadOnlyFile() { sqlite3_close_v2(db_); }
  sqlite3* db_ = nullptr;
  int version_ = 0;
};

QString DamagedText(const QString& path, sqlite3* db) {
  return QStringLiteral("The echo history %1 is damaged: %2")
      .arg(QDir::toNativeSeparators(path), SqliteError(db));
}

QString NothingYet(const QString& path) {
  return QStringLiteral("No history recorded yet: %1").arg(QDir::toNativeSeparators(path));
}

// Opens the file for reading and checks its version; an error text when it
// cannot be read.
QString NewerText(const QString& path, int version) {
  return QStringLiteral(
             "The echo history %1 was written by a newer Halvex (schema version %2); this "
             "one reads version %3")
      .arg(QDir::toNativeSeparators(path))
      .arg(version)
      .arg(kHistorySchemaVersion);
}

// What the file's own header says before SQLite reads it (read through
// SQLite's descriptor, HistoryFile.h): reading a database in WAL mode makes
// its -shm beside it, which a file that is no history of ours, or one of a
// newer version, must not get.
QString HeaderRefusal(const QString& path, sqlite3* db) {
  const QByteArray header = ReadFileStart(db, 100);
  if (header.isEmpty()) return {};  // SQLite will say why
  if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3", 16)))
    return QStringLiteral("The echo history %1 is damaged: file is not a database")
        .arg(QDir::toNativeSeparators(path));
  const auto byte = [&](int i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(header[i]));
  };
  const std::uint32_t version = byte(60) << 24 | byte(61) << 16 | byte(62) << 8 | byte(63);
  if (version > static_cast<std::uint32_t>(kHistorySchemaVersion))
    return NewerText(path, static_cast<int>(version));
  return {};
}

// How SQLite is given the file. A reader of a file in WAL mode makes its
// -wal and -shm when they are missing, at the file's own mode, and leaves
// them: beside a read-only file they would be read-only too and keep every
// later writer out once the file is writable again. So a file this user
// cannot write, with no -wal beside it (no program has it open in WAL mode,
// and all it holds is in the file), is read as it stands ("immutable": no
// lock, no -wal, no -shm); only another user allowed to write it could
// change it meanwhile, and the read would then fail, not mislead. Never
// where the -wal exists: a program may be writing, and a connection
// without locks would drop this program's own when it closes.
QByteArray FileName(const QString& path, int* flags) {
  const QByteArray native = QFile::encodeName(path);
  const bool writable = ::access(native.constData(), W_OK) == 0;
  if (writable || QFileInfo::exists(path + QStringLiteral("-wal"))) return native;
  *flags |= SQLITE_OPEN_URI;
  return "file:" + native.toPercentEncoding("/") + "?immutable=1";
}

QString OpenForReading(const QString& path, ReadOnlyFile& file) {
  const QFileInfo info(path);
  if (!info.exists() || info.size() == 0) return NothingYet(path);
  // One thread uses the connection: no mutex around each call, which cost
  // a tenth of a month's reading.
  int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  const QByteArray name = FileName(path, &flags);
  int code = sqlite3_open_v2(name.constData(), &file.db_, flags, nullptr);
  if (code == SQLITE_OK) {
    if (const QString refusal = HeaderRefusal(path, file.db_); !refusal.isEmpty()) return refusal;
    sqlite3_busy_timeout(file.db_, 5000);
    const int version = ReadHistoryVersion(file.db_, &code);
    if (code == SQLITE_OK) {
      if (version == 0) return NothingYet(path);
      if (version > kHistorySchemaVersion) return NewerText(path, version);
      file.version_ = version;
      return QString();
    }
  }
  if (IsDamageCode(code)) return DamagedText(path, file.db_);
  return QStringLiteral("The echo history %1 cannot be read: %2")
      .arg(QDir::toNativeSeparators(path), SqliteError(file.db_));
}

QString ReadFailed(const QString& path, sqlite3* db, int code) {
  if (IsDamageCode(code)) return DamagedText(path, db);
  return QStringLiteral("The echo history %1 cannot be read: %2")
      .arg(QDir::toNativeSeparators(path), SqliteError(db));
}

// Runs touching the span: started before its end, stopped (or last seen) at
// or after its start.
constexpr char kRunsSql[] = R"sql(
  SELECT id, host, address, names_resolved, timeout_ms, interval_ms, payload_bytes, payload_kind,
         payload_byte, log_path, started_ms, stopped_ms, last_seen_ms, total, answered, failed
  FROM runs
  WHERE (?1 = '' OR host = ?1) AND started_ms < ?3 AND COALESCE(stopped_ms, last_seen_ms) >= ?2
  ORDER BY started_ms, id)sql";

// The echo rows of one host's runs (those touching [?2, ?3) ms) that start
// in [?4, ?5) s. Read as they come along the primary key and added up here:
// the report's percentiles need every row's median, and a GROUP BY on the
// median makes SQLite sort each day's rows, which took twice as long. -1
// stands for no round trip (one call per column instead of two).
constexpr char kTotalsSql[] = R"sql(
  SELECT sent, failed, IFNULL(rtt_median_us, -1), IFNULL(rtt_max_us, -1) FROM samples
  WHERE run_id IN (SELECT id FROM runs WHERE host = ?1 AND started_ms < ?3
                                         AND COALESCE(stopped_ms, last_seen_ms) >= ?2)
    AND start_s >= ?4 AND start_s < ?5)sql";

// The minute rows of the same runs whose whole minute lies in [?4, ?5) s
// (both whole minutes): a row a minute instead of sixty, each with its
// seconds' medians packed (MinutePairs.h).
constexpr char kMinuteTotalsSql[] = R"sql(
  SELECT run_id, start_s, sent, failed, IFNULL(rtt_max_us, -1), median_pairs FROM minutes
  WHERE run_id IN (SELECT id FROM runs WHERE host = ?1 AND started_ms < ?3
                                         AND COALESCE(stopped_ms, last_seen_ms) >= ?2)
    AND start_s >= ?4 AND start_s < ?5
  ORDER BY run_id, start_s)sql";

// The echo rows of one run in [?2, ?3) s: the minutes whose packed medians
// are missing (a file from before version 3) or damaged.
constexpr char kRunTotalsSql[] = R"sql(
  SELECT sent, failed, IFNULL(rtt_median_us, -1), IFNULL(rtt_max_us, -1) FROM samples
  WHERE run_id = ?1 AND start_s >= ?2 AND start_s < ?3)sql";

// Adds the rows of a statement of kTotalsSql's columns; SQLITE_DONE or the
// error.
int AddEchoRows(SqliteStatement& s, EchoTotals& totals) {
  int code;
  while ((code = s.Step()) == SQLITE_ROW) {
    const std::int64_t sent = s.Int(0), failed = s.Int(1);
    totals.sent += sent;
    totals.failed += failed;
    if (const std::int64_t max = s.Int(3); max >= 0)
      totals.maxUs = std::max(totals.maxUs.value_or(0), max);
    if (const std::int64_t median = s.Int(2); median >= 0 && sent > failed)
      totals.medians.append({median, sent - failed});
  }
  s.Reset();
  return code;
}

// One entry per distinct median, its answers summed, in order of median:
// the same percentiles from far fewer entries. A day holds up to a pair a
// second, also once folded, and a year's report keeps every day's. Sorted by
// a radix sort, 11 bits of the median a pass (medians are never below 0):
// a comparison sort of a year's days took most of the report's time.
void MergeEqualMedians(QList<std::pair<std::int64_t, std::int64_t>>& medians) {
  constexpr int kBits = 11;
  constexpr std::uint64_t kMask = (1u << kBits) - 1;
  if (medians.size() < 256) {
    std::sort(medians.begin(), medians.end());
  } else {
    std::uint64_t largest = 0;
    for (const auto& pair : std::as_const(medians))
      largest = std::max(largest, std::uint64_t(pair.first));
    QList<std::pair<std::int64_t, std::int64_t>> other(medians.size());
    for (int shift = 0; shift == 0 || (shift < 64 && (largest >> shift) != 0); shift += kBits) {
      std::array<qsizetype, kMask + 2> next{};
      for (const auto& pair : std::as_const(medians))
        ++next[((std::uint64_t(pair.first) >> shift) & kMask) + 1];
      for (std::uint64_t digit = 0; digit <= kMask; ++digit) next[digit + 1] += next[digit];
      for (const auto& pair : std::as_const(medians))
        other[next[(std::uint64_t(pair.first) >> shift) & kMask]++] = pair;
      medians.swap(other);
    }
  }
  qsizetype kept = 0;
  for (const auto& [median, weight] : std::as_const(medians)) {
    if (kept > 0 && medians[kept - 1].first == median)
      medians[kept - 1].second += weight;
    else
      medians[kept++] = {median, weight};
  }
  medians.resize(kept);
  medians.squeeze();
}

// Floor and ceiling to whole minutes (a span may start before 1970 in a test).
std::int64_t FloorMinute(std::int64_t s) { return s - ((s % 60) + 60) % 60; }
std::int64_t CeilMinute(std::int64_t s) { return -FloorMinute(-s); }

// The first whole second at or after `ms`.
std::int64_t CeilSecond(std::int64_t ms) { return ms >= 0 ? (ms + 999) / 1000 : -(-ms / 1000); }

}  // namespace

QString DefaultHistoryPath() {
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
    dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return dataHome + QStringLiteral("/halvex/history.sqlite");
}

HistoryReadResult ReadHistorySpan(const QString& databasePath, const QString& host,
                                  std::int64_t fromMs, std::int64_t toMs,
                                  const HistoryReadOptions& options) {
  HistoryReadResult result;
  ReadOnlyFile file;
  result.error = OpenForReading(databasePath, file);
  if (!result.error.isEmpty()) return result;
  result.schemaVersion = file.version_;
  sqlite3* db = file.db_;
  // One snapshot for all four tables, though a run writes meanwhile.
  int code = ExecuteSql(db, "BEGIN");
  HistorySpan span;
  auto fail = [&](int failure) {
    result.error = ReadFailed(databasePath, db, failure);
    return result;
  };
  if (code != SQLITE_OK) return fail(code);

  {
    SqliteStatement s(db, kRunsSql);
    s.Bind(1, host);
    s.Bind(2, fromMs);
    s.Bind(3, toMs);
    while ((code = s.Step()) == SQLITE_ROW) {
      HistoryRun run;
      run.id = s.Int(0);
      run.host = s.Text(1);
      run.address = s.Text(2);
      run.namesResolved = s.Int(3) != 0;
      run.timeoutMs = static_cast<std::int32_t>(s.Int(4));
      run.intervalMs = static_cast<std::int32_t>(s.Int(5));
      run.payloadBytes = static_cast<std::int32_t>(s.Int(6));
      run.payloadKind = s.Text(7);
      run.payloadByte = static_cast<std::int32_t>(s.Int(8));
      run.logPath = s.Text(9);
      run.startedMs = s.Int(10);
      const std::optional<std::int64_t> stopped = s.OptionalInt(11);
      run.stopRecorded = stopped.has_value();
      run.stoppedMs = stopped.value_or(s.Int(12));
      run.total = static_cast<std::int32_t>(s.Int(13));
      run.answered = static_cast<std::int32_t>(s.Int(14));
      run.failed = static_cast<std::int32_t>(s.Int(15));
      span.runs.append(run);
    }
    if (code != SQLITE_DONE) return fail(code);
  }

  // Hour rows once the file has them (version 4 on), else minute rows once
  // it has those (version 2 on).
  const bool hours = options.samples == SampleRows::Hours && file.version_ >= 4;
  const bool minutes =
      !hours && (options.samples == SampleRows::Minutes || options.samples == SampleRows::Hours) &&
      file.version_ >= 2;
  // A row starts up to its span before the span read and still touches it.
  const std::int64_t longestSpanS = hours ? 3600 : 60;
  // Floor division: a span may start before 1970 in a test.
  const std::int64_t fromS =
      (fromMs >= 0 ? fromMs / 1000 : -((-fromMs + 999) / 1000)) - longestSpanS + 1;
  const std::int64_t toS = CeilSecond(toMs);
  if (options.samples != SampleRows::None) {
    // Per run, along the primary key; runs of one host rarely overlap, so
    // the rows mostly come out in time order already.
    SqliteStatement s(db, hours     ? R"sql(
      SELECT start_s, 3600, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM hours
      WHERE run_id = ? AND start_s >= ? AND start_s < ? ORDER BY start_s)sql"
                          : minutes ? R"sql(
      SELECT start_s, 60, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM minutes
      WHERE run_id = ? AND start_s >= ? AND start_s < ? ORDER BY start_s)sql"
                                    : R"sql(
      SELECT start_s, span_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM samples
      WHERE run_id = ? AND start_s >= ? AND start_s < ? ORDER BY start_s)sql");
    // Room for a row a second of each run's part of the span: a week is
    // 600,000 rows, grown once instead of copied over and over.
    qsizetype room = 0;
    for (const HistoryRun& run : span.runs)
      room += static_cast<qsizetype>(std::max<std::int64_t>(
          0, std::min(toS, run.stoppedMs / 1000 + 1) - std::max(fromS, run.startedMs / 1000)));
    if (minutes) room = room / 60 + 2 * span.runs.size();
    if (hours) room = room / 3600 + 2 * span.runs.size();
    span.samples.reserve(std::min<qsizetype>(room, 50'000'000));
    for (const HistoryRun& run : span.runs) {
      s.Bind(1, run.id);
      s.Bind(2, fromS);
      s.Bind(3, toS);
      while ((code = s.Step()) == SQLITE_ROW) {
        const std::int64_t startS = s.Int(0);
        const std::int64_t spanS = s.Int(1);
        if ((startS + spanS) * 1000 <= fromMs) continue;
        HistorySample sample;
        sample.runId = run.id;
        sample.startS = startS;
        sample.spanS = static_cast<std::int32_t>(spanS);
        sample.sent = static_cast<std::int32_t>(s.Int(2));
        sample.failed = static_cast<std::int32_t>(s.Int(3));
        sample.rttMinUs = s.OptionalInt(4);
        sample.rttMedianUs = s.OptionalInt(5);
        sample.rttMaxUs = s.OptionalInt(6);
        span.samples.append(sample);
      }
      if (code != SQLITE_DONE) return fail(code);
      s.Reset();
    }
    auto byStart = [](const HistorySample& a, const HistorySample& b) {
      return a.startS < b.startS;
    };
    if (!std::is_sorted(span.samples.begin(), span.samples.end(), byStart))
      std::stable_sort(span.samples.begin(), span.samples.end(), byStart);
  }
  // Where each outage's path broke from version 5 on; before, none was probed.
  const bool verdicts = file.version_ >= 5;
  {
    const QByteArray sql =
        QByteArray("SELECT started_ms, ended_ms, end_kind, failed, status, status_text") +
        (verdicts ? QByteArray(", ") + kWhereColumnNames : QByteArray()) + R"sql( FROM outages
      WHERE run_id = ? AND started_ms < ? AND (ended_ms IS NULL OR ended_ms >= ?)
      ORDER BY started_ms)sql";
    SqliteStatement s(db, sql.constData());
    for (const HistoryRun& run : span.runs) {
      s.Bind(1, run.id);
      s.Bind(2, toMs);
      s.Bind(3, fromMs);
      while ((code = s.Step()) == SQLITE_ROW) {
        HistoryOutage outage;
        outage.runId = run.id;
        outage.startedMs = s.Int(0);
        outage.endedMs = s.OptionalInt(1);
        outage.endKind = s.Text(2);
        outage.failed = static_cast<std::int32_t>(s.Int(3));
        outage.status = static_cast<std::int32_t>(s.Int(4));
        outage.statusText = s.Text(5);
        if (verdicts) outage.where = ReadWhere(s, 6);
        span.outages.append(outage);
      }
      if (code != SQLITE_DONE) return fail(code);
      s.Reset();
    }
    std::stable_sort(
        span.outages.begin(), span.outages.end(),
        [](const HistoryOutage& a, const HistoryOutage& b) { return a.startedMs < b.startedMs; });
  }
  {
    // A clock step set back ends before it begins: either end may touch.
    SqliteStatement s(db, R"sql(
      SELECT kind, began_ms, ended_ms FROM gaps
      WHERE run_id = ? AND MIN(began_ms, ended_ms) < ? AND MAX(began_ms, ended_ms) >= ?
      ORDER BY began_ms)sql");
    for (const HistoryRun& run : span.runs) {
      s.Bind(1, run.id);
      s.Bind(2, toMs);
      s.Bind(3, fromMs);
      while ((code = s.Step()) == SQLITE_ROW) {
        HistoryGap gap;
        gap.runId = run.id;
        gap.kind = s.Text(0);
        gap.beganMs = s.Int(1);
        gap.endedMs = s.Int(2);
        span.gaps.append(gap);
      }
      if (code != SQLITE_DONE) return fail(code);
      s.Reset();
    }
    std::stable_sort(
        span.gaps.begin(), span.gaps.end(),
        [](const HistoryGap& a, const HistoryGap& b) { return a.beganMs < b.beganMs; });
  }
  if (verdicts) {
    const QByteArray sql = QByteArray(R"sql(
      SELECT began_ms, ended_ms, kind, sent, failed, loss_pct, rtt_median_us, rtt_p95_us,
             worst_loss_pct, worst_median_us, )sql") +
                           kWhereColumnNames + R"sql( FROM degraded
      WHERE run_id = ? AND began_ms < ? AND ended_ms >= ?
      ORDER BY began_ms)sql";
    SqliteStatement s(db, sql.constData());
    for (const HistoryRun& run : span.runs) {
      s.Bind(1, run.id);
      s.Bind(2, toMs);
      s.Bind(3, fromMs);
      while ((code = s.Step()) == SQLITE_ROW) {
        HistoryDegraded spell;
        spell.runId = run.id;
        spell.beganMs = s.Int(0);
        spell.endedMs = s.Int(1);
        spell.kind = s.Text(2);
        spell.sent = static_cast<std::int32_t>(s.Int(3));
        spell.failed = static_cast<std::int32_t>(s.Int(4));
        spell.lossPct = s.Real(5);
        spell.rttMedianUs = s.OptionalInt(6);
        spell.rttP95Us = s.OptionalInt(7);
        spell.worstLossPct = s.Real(8);
        spell.worstMedianUs = s.OptionalInt(9);
        spell.where = ReadWhere(s, 10);
        span.degraded.append(spell);
      }
      if (code != SQLITE_DONE) return fail(code);
      s.Reset();
    }
    std::stable_sort(
        span.degraded.begin(), span.degraded.end(),
        [](const HistoryDegraded& a, const HistoryDegraded& b) { return a.beganMs < b.beganMs; });
  }
  if (!options.totalsMs.isEmpty()) {
    QStringList hosts;
    for (const HistoryRun& run : span.runs)
      if (!hosts.contains(run.host)) hosts.append(run.host);
    SqliteStatement seconds(db, kTotalsSql);
    // From version 3 on, the whole minutes of a stretch come from the
    // minutes table, its ragged ends (a span cut mid-minute, the moment the
    // report is made) from the seconds.
    std::optional<SqliteStatement> minutes, runSeconds;
    if (file.version_ >= 3) {
      minutes.emplace(db, kMinuteTotalsSql);
      runSeconds.emplace(db, kRunTotalsSql);
    }
    struct Stretch {
      std::int64_t runId, fromS, toS;
    };
    std::vector<Stretch> unpacked;  // minutes to add up from their seconds
    for (const QString& each : hosts) {
      QList<EchoTotals>& list = result.totals[each];
      for (const auto& [firstMs, lastMs] : options.totalsMs) {
        EchoTotals totals;
        const std::int64_t firstS = CeilSecond(firstMs), lastS = CeilSecond(lastMs);
        // Room for a row a second: a day's list is grown once.
        totals.medians.reserve(qsizetype(std::clamp<std::int64_t>(lastS - firstS, 0, 1 << 22)));
        const auto addSeconds = [&](std::int64_t from, std::int64_t to) {
          if (from >= to) return SQLITE_DONE;
          seconds.Bind(1, each);
          seconds.Bind(2, fromMs);
          seconds.Bind(3, toMs);
          seconds.Bind(4, from);
          seconds.Bind(5, to);
          return AddEchoRows(seconds, totals);
        };
        const std::int64_t firstMinute = CeilMinute(firstS), lastMinute = FloorMinute(lastS);
        if (!minutes || firstMinute >= lastMinute) {
          if ((code = addSeconds(firstS, lastS)) != SQLITE_DONE) return fail(code);
          MergeEqualMedians(totals.medians);
          list.append(totals);
          continue;
        }
        if ((code = addSeconds(firstS, firstMinute)) != SQLITE_DONE) return fail(code);
        if ((code = addSeconds(lastMinute, lastS)) != SQLITE_DONE) return fail(code);
        SqliteStatement& m = *minutes;
        m.Bind(1, each);
        m.Bind(2, fromMs);
        m.Bind(3, toMs);
        m.Bind(4, firstMinute);
        m.Bind(5, lastMinute);
        unpacked.clear();
        while ((code = m.Step()) == SQLITE_ROW) {
          const std::int64_t runId = m.Int(0), startS = m.Int(1);
          const std::int64_t sent = m.Int(2), failed = m.Int(3);
          int size = 0;
          const void* pairs = m.Blob(5, &size);
          const qsizetype before = totals.medians.size();
          std::int64_t answered = 0;
          // The packed answers can be no more than the minute's: a row that
          // says otherwise is not trusted.
          if (DecodeMinutePairs(pairs, size, totals.medians, &answered) &&
              answered <= sent - failed) {
            totals.sent += sent;
            totals.failed += failed;
            if (const std::int64_t max = m.Int(4); max >= 0)
              totals.maxUs = std::max(totals.maxUs.value_or(0), max);
            continue;
          }
          totals.medians.resize(before);
          if (!unpacked.empty() && unpacked.back().runId == runId && unpacked.back().toS == startS)
            unpacked.back().toS = startS + 60;
          else
            unpacked.push_back({runId, startS, startS + 60});
        }
        m.Reset();
        if (code != SQLITE_DONE) return fail(code);
        for (const Stretch& stretch : unpacked) {
          runSeconds->Bind(1, stretch.runId);
          runSeconds->Bind(2, stretch.fromS);
          runSeconds->Bind(3, stretch.toS);
          if ((code = AddEchoRows(*runSeconds, totals)) != SQLITE_DONE) return fail(code);
        }
        MergeEqualMedians(totals.medians);
        list.append(totals);
      }
    }
  }
  ExecuteSql(db, "COMMIT");
  result.span = std::move(span);
  return result;
}

UsualRoundTrip ReadUsualRoundTrip(const QString& databasePath, const QString& host,
                                  std::int64_t beforeMs) {
  UsualRoundTrip result;
  ReadOnlyFile file;
  result.error = OpenForReading(databasePath, file);
  if (!result.error.isEmpty()) return result;
  sqlite3* db = file.db_;
  const std::int64_t fromMs = beforeMs - kUsualSpanMs;
  // Rows wholly in [fromMs, beforeMs): seconds from fromS, ending by toS.
  const std::int64_t fromS = CeilSecond(fromMs);
  const std::int64_t toS = -CeilSecond(-beforeMs);
  int code = ExecuteSql(db, "BEGIN");  // one snapshot, though a run writes meanwhile
  const auto fail = [&](int failure) {
    result.error = ReadFailed(databasePath, db, failure);
    result.answeredMs = 0;
    return result;
  };
  if (code != SQLITE_OK) return fail(code);

  std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // id, interval (ms)
  {
    SqliteStatement s(db, R"sql(
      SELECT id, interval_ms FROM runs
      WHERE host = ?1 AND started_ms < ?3 AND COALESCE(stopped_ms, last_seen_ms) >= ?2
      ORDER BY id)sql");
    s.Bind(1, host);
    s.Bind(2, fromMs);
    s.Bind(3, beforeMs);
    while ((code = s.Step()) == SQLITE_ROW) runs.emplace_back(s.Int(0), s.Int(1));
    if (code != SQLITE_DONE) return fail(code);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> medians;
  std::int64_t seconds = 0;  // of the run under way, with an answered echo
  SqliteStatement rows(db, R"sql(
    SELECT start_s, span_s, sent - failed, IFNULL(rtt_median_us, -1) FROM samples
    WHERE run_id = ? AND start_s >= ? AND start_s < ?)sql");
  // The sample rows of a run wholly in [from, to) s; SQLITE_DONE or the error.
  const auto addRows = [&](std::int64_t runId, std::int64_t from, std::int64_t to) {
    if (from >= to) return SQLITE_DONE;
    rows.Bind(1, runId);
    rows.Bind(2, from);
    rows.Bind(3, to);
    int step;
    while ((step = rows.Step()) == SQLITE_ROW) {
      const std::int64_t startS = rows.Int(0), spanS = rows.Int(1);
      const std::int64_t answered = rows.Int(2), median = rows.Int(3);
      if (startS + spanS > to || median < 0 || answered <= 0) continue;
      medians.emplace_back(median, answered);
      // A folded minute read here has no pairs to go by (folded before they
      // were kept, or damaged): its seconds with an answer are at most its
      // answers.
      seconds += std::min(spanS, answered);
    }
    rows.Reset();
    return step;
  };
  // From version 3 on, whole minutes come from the minutes table, a row a
  // minute with its seconds' pairs, folded or not (a day is 1,440 rows, not
  // 86,400); the ragged ends, and a minute whose pairs are missing or do not
  // add up, from the seconds.
  std::optional<SqliteStatement> minutes;
  if (file.version_ >= 3)
    minutes.emplace(db, R"sql(
      SELECT start_s, sent - failed, median_pairs FROM minutes
      WHERE run_id = ? AND start_s >= ? AND start_s < ?)sql");
  QList<MedianPair> unpacked;
  std::vector<std::int64_t> unpackable;
  for (const auto& [runId, intervalMs] : runs) {
    seconds = 0;
    const std::int64_t firstMinute = CeilMinute(fromS), lastMinute = FloorMinute(toS);
    if (!minutes || firstMinute >= lastMinute) {
      if ((code = addRows(runId, fromS, toS)) != SQLITE_DONE) return fail(code);
    } else {
      if ((code = addRows(runId, fromS, firstMinute)) != SQLITE_DONE) return fail(code);
      if ((code = addRows(runId, lastMinute, toS)) != SQLITE_DONE) return fail(code);
      minutes->Bind(1, runId);
      minutes->Bind(2, firstMinute);
      minutes->Bind(3, lastMinute);
      unpackable.clear();
      while ((code = minutes->Step()) == SQLITE_ROW) {
        int size = 0;
        const void* blob = minutes->Blob(2, &size);
        std::int64_t packed = 0;
        unpacked.clear();
        if (DecodeMinutePairs(blob, size, unpacked, &packed) && packed <= minutes->Int(1)) {
          medians.insert(medians.end(), unpacked.begin(), unpacked.end());
          seconds += unpacked.size();
        } else {
          unpackable.push_back(minutes->Int(0));
        }
      }
      minutes->Reset();
      if (code != SQLITE_DONE) return fail(code);
      for (const std::int64_t minute : unpackable)
        if ((code = addRows(runId, minute, minute + 60)) != SQLITE_DONE) return fail(code);
    }
    result.answeredMs += seconds * std::max<std::int64_t>(1000, intervalMs);
  }
  ExecuteSql(db, "COMMIT");
  if (result.answeredMs >= kUsualLeastMs) result.medianUs = SecondsWeightedMedian(medians);
  return result;
}

std::optional<std::int64_t> UsualMedianUs(const QString& databasePath, const QString& host,
                                          std::int64_t beforeMs) {
  return ReadUsualRoundTrip(databasePath, host, beforeMs).medianUs;
}

QStringList ReadHistoryHosts(const QString& databasePath, std::int64_t fromMs, std::int64_t toMs) {
  QStringList hosts;
  ReadOnlyFile file;
  if (!OpenForReading(databasePath, file).isEmpty()) return hosts;
  SqliteStatement s(file.db_, R"sql(
    SELECT DISTINCT host FROM runs
    WHERE started_ms < ? AND COALESCE(stopped_ms, last_seen_ms) >= ? ORDER BY host)sql");
  s.Bind(1, toMs);
  s.Bind(2, fromMs);
  while (s.Step() == SQLITE_ROW) hosts.append(s.Text(0));
  return hosts;
}

}  // namespace halvex
