#pragma once
// A history database for report tests, benchmarks and demo pictures: a real
// SQLite file with the history's schema, filled row by row with plain SQL.

#include <sqlite3.h>

#include <QString>
#include <cstdint>
#include <optional>

namespace halvex::test {

class ReportHistoryFixture {
 public:
  // Creates `path` with the schema (WAL, user_version 1).
  explicit ReportHistoryFixture(const QString& path);
  // Opens `path` as it is: a file that the history's own code has brought
  // to a later version, for the rows that only a later version has.
  struct Existing {};
  ReportHistoryFixture(const QString& path, Existing);
  ~ReportHistoryFixture();
  ReportHistoryFixture(const ReportHistoryFixture&) = delete;
  ReportHistoryFixture& operator=(const ReportHistoryFixture&) = delete;

  bool Ok() const { return db_ != nullptr; }

  struct Run {
    QString host = QStringLiteral("example.net");
    QString address = QStringLiteral("192.0.2.1");
    std::int32_t timeoutMs = 1000, intervalMs = 1000, payloadBytes = 32;
    QString payloadKind = QStringLiteral("sequence");
    std::int32_t payloadByte = 0;
    std::int64_t startedMs = 0;
    std::optional<std::int64_t> stoppedMs;  // absent: killed
    std::int64_t lastSeenMs = 0;
    std::int32_t total = 0, answered = 0, failed = 0;
  };
  std::int64_t AddRun(const Run& run);

  // One row per second from fromS to toS (excluded), each with one echo;
  // the seconds in [failFromS, failToS) failed, the others answered in
  // `rttUs` (plus the second's offset modulo `rttSpreadUs`).
  void AddSeconds(std::int64_t runId, std::int64_t fromS, std::int64_t toS,
                  std::int64_t failFromS = 0, std::int64_t failToS = 0, std::int64_t rttUs = 20000,
                  std::int64_t rttSpreadUs = 1);
  void AddSample(std::int64_t runId, std::int64_t startS, std::int32_t spanS, std::int32_t sent,
                 std::int32_t failed, std::optional<std::int64_t> minUs,
                 std::optional<std::int64_t> medianUs, std::optional<std::int64_t> maxUs);
  // Returns the outage's id.
  std::int64_t AddOutage(std::int64_t runId, std::int64_t startedMs,
                         std::optional<std::int64_t> endedMs, const QString& endKind,
                         std::int32_t failed, std::int32_t status = 11010,
                         const QString& statusText = QStringLiteral("Request Timed Out"));
  void AddGap(std::int64_t runId, const QString& kind, std::int64_t beganMs, std::int64_t endedMs);

  // Where a path broke, as schema version 5 keeps it (all NULL: not probed).
  struct Where {
    QString kind;  // the verdict's token: "provider", ...
    QString gateway;
    std::int32_t gatewayProbes = 0, gatewayAnswered = 0;
    QString providerHop;
    std::int32_t providerProbes = 0, providerAnswered = 0;
    bool linkDown = false;
  };
  // Schema version 5 and later only.
  void SetOutageWhere(std::int64_t outageId, const Where& where);
  struct Spell {
    std::int64_t runId = 0;
    std::int64_t beganMs = 0, endedMs = 0;
    QString kind = QStringLiteral("loss");
    std::int32_t sent = 0, failed = 0;
    double lossPct = 0;
    std::optional<std::int64_t> rttMedianUs, rttP95Us;
    double worstLossPct = 0;
    std::optional<std::int64_t> worstMedianUs;
    std::optional<Where> where;  // absent: not probed
  };
  // Schema version 5 and later only.
  std::int64_t AddSpell(const Spell& spell);

  void Begin();
  void Commit();
  void Execute(const char* sql);

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* sample_ = nullptr;
};

}  // namespace halvex::test
