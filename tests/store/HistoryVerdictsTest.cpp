// Where each outage's path broke and the degraded spells, in the history:
// a file of version 4 brought to version 5 with every row kept, the
// recorder's rows for outages with verdicts and for kept and dropped spells
// read back exactly, and a file of a newer version left as it is.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "StoreFixture.h"
#include "log/QtPrinters.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"
#include "store/HistorySchema.h"
#include "store/HourRollup.h"
#include "store/MinuteRollup.h"

namespace halvex {
namespace {

using test::Answer;
using test::At;
using test::Failure;
using test::kBaseMs;
using test::Rows;
using test::StartAt;
using test::StopAt;

// Every field, so that two values compare as texts with a readable failure.
QString Text(const OutageWhere& w) {
  // Chained arg calls fill the lowest marker still left, so the calls must follow the marker
  // order. An address such as fe80::1%eth0 passes through unharmed, because a percent sign
  // followed by a letter is no marker. Tallies print as answered/probes, the reverse of the order
  // in a HopTally initializer.
  return QStringLiteral("probed=%1 verdict=%2 gateway=%3:%4/%5 provider=%6:%7/%8 link_down=%9")
      .arg(w.probed)
      .arg(PathVerdictToken(w.verdict))
      .arg(w.gateway.address)
      .arg(w.gateway.answered)
      .arg(w.gateway.probes)
      .arg(w.provider.address)
      .arg(w.provider.answered)
      .arg(w.provider.probes)
      .arg(w.linkDown);
}

// An absent value prints as a word, so it can't be mistaken for a measured 0.
QString Text(const std::optional<std::int64_t>& value) {
  return value ? QString::number(*value) : QStringLiteral("none");
}

// Times are printed relative to kBaseMs to keep failures short. Seventeen significant digits are
// enough to tell any two different doubles apart. The run id is not part of the text, so callers
// compare it separately.
QString Text(const HistoryDegraded& d) {
  return QStringLiteral("%1..%2 %3 sent=%4 failed=%5 loss=%6 median=%7 p95=%8 worst=%9/%10 | %11")
      .arg(d.beganMs - kBaseMs)
      .arg(d.endedMs - kBaseMs)
      .arg(d.kind)
      .arg(d.sent)
      .arg(d.failed)
      .arg(d.lossPct, 0, 'g', 17)
      .arg(Text(d.rttMedianUs), Text(d.rttP95Us))
      .arg(d.worstLossPct, 0, 'g', 17)
      .arg(Text(d.worstMedianUs), Text(d.where));
}

// Builds a probed result; the not-probed state is a plain OutageWhere{} instead. An empty HopTally
// stands for a hop that was not found, and the table then keeps NULL for its address but 0 for its
// counts.
OutageWhere Where(PathVerdict verdict, HopTally gateway, HopTally provider, bool linkDown = false) {
  OutageWhere w;
  w.probed = true;
  w.verdict = verdict;
  w.gateway = gateway;
  w.provider = provider;
  w.linkDown = linkDown;
  return w;
}

// ---- The upgrade of a version-4 file.

// Rows in every table of version 4: two runs, seconds (one minute folded),
// their minutes and hours, a closed and an open outage, gaps.
const char kVersion4Rows[] = R"sql(
INSERT INTO runs (id, host, address, names_resolved, timeout_ms, interval_ms, payload_bytes,
                  payload_kind, payload_byte, log_path, started_ms, stopped_ms, last_seen_ms,
                  total, answered, failed)
VALUES (1, 'router.example', '192.0.2.7', 1, 750, 1000, 32, 'sequence', 0, '/tmp/a.txt',
        1699999980000, 1700000300000, 1700000300000, 66, 63, 3),
       (2, 'ünï host', '2001:db8::1', 0, 2000, 500, 64, 'constant', 171, '',
        1700003600000, NULL, 1700003605000, 4, 3, 1);
INSERT INTO samples VALUES (1, 1699999980, 60, 60, 1, 800, 20000, 90000);
INSERT INTO samples VALUES (1, 1700000040, 1, 1, 0, 21000, 21000, 21000);
INSERT INTO samples VALUES (1, 1700000041, 1, 2, 2, NULL, NULL, NULL);
INSERT INTO samples VALUES (1, 1700000042, 1, 3, 0, 19000, 20500, 30000);
INSERT INTO samples VALUES (2, 1700003600, 1, 2, 0, 5000, 5500, 6000);
INSERT INTO samples VALUES (2, 1700003601, 1, 2, 1, 7000, 7000, 7000);
INSERT INTO outages (run_id, started_ms, ended_ms, end_kind, failed, status, status_text)
VALUES (1, 1700000041000, 1700000042000, 'recovered', 2, 11010, 'Request Timed Out.'),
       (2, 1700003601500, NULL, NULL, 1, 11003, 'Destination Host Unreachable');
INSERT INTO gaps (run_id, kind, began_ms, ended_ms)
VALUES (1, 'sleep', 1700000100000, 1700000200000), (2, 'clock_step', 1700003604000, 1700003000000);
)sql";

// Each table as a list of rows, the outages by their version-4 columns.
const char* const kVersion4Tables[] = {
    "SELECT * FROM runs ORDER BY id",
    "SELECT * FROM samples ORDER BY run_id, start_s",
    "SELECT * FROM minutes ORDER BY run_id, start_s",
    "SELECT * FROM hours ORDER BY run_id, start_s",
    "SELECT id, run_id, started_ms, ended_ms, end_kind, failed, status, status_text "
    "FROM outages ORDER BY id",
    "SELECT * FROM gaps ORDER BY id",
};

// The outer index follows kVersion4Tables: 0 runs, 1 samples, 2 minutes, 3 hours, 4 outages, 5
// gaps. Outages name their columns because version 5 adds more to that table, and a SELECT * would
// then differ after the upgrade even with every row kept.
std::vector<std::vector<QStringList>> TablesOf(const QString& path) {
  std::vector<std::vector<QStringList>> tables;
  for (const char* sql : kVersion4Tables) tables.push_back(Rows(path, sql));
  return tables;
}

// Made as version 4 made it: the same steps in code, then rows as that
// version wrote them.
void MakeVersion4File(const QString& path) {
  // A failed ASSERT leaves only this helper, not the test that called it. The caller therefore
  // checks the version and some row counts itself before relying on the file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  ASSERT_EQ(ExecuteSql(db, "PRAGMA journal_mode = WAL"), SQLITE_OK);
  QString error;
  // The last argument stops the upgrade at version 4, so the file lacks what version 5 adds.
  ASSERT_TRUE(UpgradeHistorySchema(db, &error, nullptr, 4)) << error.toStdString();
  ASSERT_EQ(ExecuteSql(db, kVersion4Rows), SQLITE_OK) << sqlite3_errmsg(db);
  // The SQL inserts only samples, and these two calls derive the minutes and hours from the data,
  // so the upgrade has rows in those tables to preserve.
  ASSERT_EQ(RollUpAllMinutes(db), SQLITE_OK);
  ASSERT_EQ(RollUpAllHours(db), SQLITE_OK);
  sqlite3_close(db);
}

TEST(HistoryVerdictsTest, AVersion4FileIsUpgradedInPlaceKeepingEveryRow) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  MakeVersion4File(path);
  // Confirms the starting point. If the helper had already made a version 5 file, the rest would
  // pass without any upgrade taking place.
  ASSERT_EQ(test::One(path, "PRAGMA user_version"), QStringLiteral("4"));
  ASSERT_EQ(test::One(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'degraded'"),
            QStringLiteral("0"));
  const std::vector<std::vector<QStringList>> before = TablesOf(path);
  // Run 1 has the folded row at 1699999980 and three seconds in the minute from 1700000040; both
  // seconds of run 2 fall in the minute from 1700003580. That makes three.
  ASSERT_EQ(before[2].size(), 3u);  // minutes: the folded one, and one of each run
  ASSERT_EQ(before[4].size(), 2u);

  {
    // The inner scope ends this connection before the file is examined through others.
    HistoryDatabase db;
    const HistoryOpenResult opened = db.Open(path, 1000, At(kBaseMs));
    ASSERT_TRUE(opened.opened) << opened.problem.toStdString();
    EXPECT_TRUE(opened.movedAsideTo.isEmpty());
  }
  // Written as a number, here and for the reader's schemaVersion below, so both need changing when
  // the schema version rises.
  EXPECT_EQ(test::One(path, "PRAGMA user_version"), QStringLiteral("5"));
  EXPECT_EQ(test::One(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
  // Compares whole rows, so a changed value, a lost NULL or a row added to any of the six tables
  // fails here.
  EXPECT_EQ(TablesOf(path), before);
  // The outages recorded before stay "not probed"; no spell is made up.
  EXPECT_EQ(Rows(path,
                 "SELECT where_kind, gateway, gateway_probes, gateway_answered, provider_hop, "
                 "provider_probes, provider_answered, link_down FROM outages ORDER BY id"),
            (std::vector<QStringList>(2, QStringList(8, QStringLiteral("NULL")))));
  EXPECT_EQ(test::One(path, "SELECT COUNT(*) FROM degraded"), QStringLiteral("0"));
  // SQLite stores the text of the CREATE statement, so this pins the indexed columns and their
  // order, run_id before began_ms, along with the spacing.
  EXPECT_EQ(test::One(path,
                      "SELECT sql FROM sqlite_master WHERE name = 'degraded_run'"),
            QStringLiteral("CREATE INDEX degraded_run ON degraded(run_id, began_ms)"));

  // No host is named, and the two outages expected belong to runs of different hosts. The range
  // from 0 reaches past the newest row, so the outage still open in run 2 is included.
  const HistoryReadResult read = ReadHistorySpan(path, QString(), 0, 1'800'000'000'000);
  ASSERT_TRUE(read.span) << read.error.toStdString();
  EXPECT_EQ(read.schemaVersion, 5);
  ASSERT_EQ(read.span->outages.size(), 2);
  // The NULL columns must read back as a default OutageWhere, with no verdict and no tallies.
  for (const HistoryOutage& outage : read.span->outages)
    EXPECT_EQ(Text(outage.where), Text(OutageWhere{}));
  EXPECT_TRUE(read.span->degraded.isEmpty());

  // A run recorded into the upgraded file keeps its verdicts beside the old rows.
  {
    const test::ClockAt clock(1'700'010'000'000);
    HistoryRecorder recorder(path);
    recorder.RunStarted(StartAt(1'700'010'000'000, QStringLiteral("router.example")));
    recorder.EchoCounted(Failure(1'700'010'000'100));
    recorder.OutageStarted(
        OutageStart{At(1'700'010'000'100), 11010, QStringLiteral("Request Timed Out.")});
    // The verdict arrives with the end of the outage; OutageStarted carries only the time and the
    // status.
    recorder.OutageEnded(OutageEnd{At(1'700'010'001'100), OutageEndKind::Recovered, 1,
                                   Where(PathVerdict::Provider, {"192.168.1.1", 1, 1},
                                         {"203.0.113.1", 1, 0})});
    recorder.EchoCounted(Answer(1'700'010'001'100, 20'000));
    recorder.RunStopped(StopAt(1'700'010'002'000, 2, 1, 1));
    // The checks on the file below depend on the recorder having finished writing, so this wait
    // comes first and must succeed.
    ASSERT_TRUE(recorder.WaitUntilWritten(20000));
    EXPECT_TRUE(recorder.Problem().isEmpty()) << recorder.Problem().toStdString();
  }
  EXPECT_EQ(test::One(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
  // The new outage gets id 3 after the two old ones, and only it has a verdict.
  EXPECT_EQ(Rows(path, "SELECT run_id, where_kind FROM outages ORDER BY id"),
            (std::vector<QStringList>{{"1", "NULL"}, {"2", "NULL"}, {"3", "provider"}}));
}

// ---- What the recorder writes and the reader gives back.

struct OutageCase {
  const char* name;
  // Both what the recorder is told and what the reader must give back.
  OutageWhere where;
  QStringList columns;  // where_kind .. link_down as the table keeps them
};

// The cases separate NULL from 0. An outage that was not probed has NULL in all eight columns,
// while a probed one without a provider hop has NULL only for that address and 0 for its counts.
// Tallies list probes before answers, so 30, 3 means three answers to thirty probes.
const std::vector<OutageCase> kOutageCases = {
    {"NotProbed", OutageWhere{}, QStringList(8, QStringLiteral("NULL"))},
    {"Provider",
     Where(PathVerdict::Provider, {"192.168.1.1", 42, 42}, {"203.0.113.1", 42, 0}),
     {"provider", "192.168.1.1", "42", "42", "203.0.113.1", "42", "0", "0"}},
    {"OwnNetworkOverIpv6WithoutAProviderHop",
     Where(PathVerdict::OwnNetwork, {"fe80::1%eth0", 12, 0}, {}),
     {"own_network", "fe80::1%eth0", "12", "0", "NULL", "0", "0", "0"}},
    {"LocalLink", Where(PathVerdict::LocalLink, {"10.0.0.1", 9, 0}, {"10.1.0.1", 9, 0}, true),
     {"local_link", "10.0.0.1", "9", "0", "10.1.0.1", "9", "0", "1"}},
    {"BeyondProvider",
     Where(PathVerdict::BeyondProvider, {"10.0.0.1", 30, 3}, {"10.1.0.1", 30, 30}),
     {"beyond_provider", "10.0.0.1", "30", "3", "10.1.0.1", "30", "30", "0"}},
    // Probed, but too short for a probe to be answered: unknown, never a guess.
    {"UnknownTooShort", Where(PathVerdict::Unknown, {"10.0.0.1", 0, 0}, {}),
     {"unknown", "10.0.0.1", "0", "0", "NULL", "0", "0", "0"}},
};

// Sets only the times and the kind. The tests rely on the defaults for the rest: kept is true, the
// round trips are absent, the loss is 0 and the path is not probed.
DegradedSpell Spell(std::int64_t beganMs, std::int64_t endedMs, DegradedKind kind) {
  DegradedSpell s;
  s.began = At(beganMs);
  s.ended = At(endedMs);
  s.kind = kind;
  return s;
}

TEST(HistoryVerdictsTest, OutageVerdictsAndKeptSpellsReadBackExactly) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const test::ClockAt clock(kBaseMs + 3'600'000);
  std::vector<DegradedSpell> kept;
  {
    HistoryRecorder recorder(path);
    recorder.RunStarted(StartAt(kBaseMs, QStringLiteral("host")));
    // Case i starts at i times 10 s, so the last of the six ends at 51.1 s, before the first spell
    // at 100 s. The rising times also let the rows, ordered by started_ms, line up with
    // kOutageCases by index.
    std::int64_t t = kBaseMs;
    // One outage per case, 10 s apart: a failure, the outage, an answer.
    for (const OutageCase& c : kOutageCases) {
      recorder.EchoCounted(Failure(t + 100));
      recorder.OutageStarted(OutageStart{At(t + 100), 11010, QStringLiteral("Request Timed Out.")});
      recorder.OutageEnded(OutageEnd{At(t + 1100), OutageEndKind::Recovered, 1, c.where});
      recorder.EchoCounted(Answer(t + 1100, 15'000));
      t += 10'000;
    }

    // A spell with loss whose path was not probed: 9 failures in 120 echoes give 7.5 percent, and
    // where stays at its default, so its columns must be NULL.
    DegradedSpell loss = Spell(kBaseMs + 100'000, kBaseMs + 220'000, DegradedKind::Loss);
    loss.sent = 120;
    loss.failed = 9;
    loss.lossPct = 7.5;
    loss.rttMedianUs = 15'250;
    loss.rttP95Us = 48'000;
    loss.worstLossPct = 100.0 / 6.0;  // not exact in decimal: kept to the last bit
    loss.worstMedianUs = 16'000;
    // Its loss percentages are left unset and must come back as 0, not as NULL. The end at 421.5 s
    // is used again by the span cases below.
    DegradedSpell latency = Spell(kBaseMs + 300'000, kBaseMs + 421'500, DegradedKind::Latency);
    latency.sent = 121;
    latency.failed = 0;
    latency.rttMedianUs = 302'000;
    latency.rttP95Us = 310'999;
    latency.worstMedianUs = 305'000;
    latency.where = Where(PathVerdict::Provider, {"192.168.1.1", 120, 120}, {"203.0.113.1", 120, 118});
    // Nothing answered in it: no round trips at all.
    DegradedSpell both = Spell(kBaseMs + 500'000, kBaseMs + 560'000, DegradedKind::Both);
    both.sent = 60;
    both.failed = 60;
    both.lossPct = 100;
    both.worstLossPct = 100;
    both.where = Where(PathVerdict::OwnNetwork, {"fe80::1%wlan0", 60, 0}, {});
    // Shorter than a window: told only so that its notice can be taken back.
    DegradedSpell dropped = Spell(kBaseMs + 600'000, kBaseMs + 630'000, DegradedKind::Loss);
    dropped.kept = false;
    dropped.sent = 30;
    dropped.failed = 3;
    dropped.lossPct = 10;
    // The dropped spell gets the same pair of calls as the others; only its kept flag tells the
    // recorder to leave no row.
    for (const DegradedSpell& spell : {loss, latency, both, dropped}) {
      recorder.DegradedBegan(DegradedStart{spell.began, spell.kind});
      recorder.DegradedEnded(spell);
    }
    // What the reader must return, in order of start, so the index in the comparison loop matches.
    // The dropped spell is left out.
    kept = {loss, latency, both};
    recorder.EchoCounted(Answer(kBaseMs + 700'000, 15'000));
    // The six outages bring six failures and six answers, and the answer just above is the
    // seventh: 13 in total, 7 answered, 6 failed.
    recorder.RunStopped(StopAt(kBaseMs + 701'000, 13, 7, 6));
    // Outside a run: nothing to attach it to.
    recorder.DegradedEnded(Spell(kBaseMs + 702'000, kBaseMs + 800'000, DegradedKind::Loss));
    ASSERT_TRUE(recorder.WaitUntilWritten(20000));
    // The spell told after the run stopped must be ignored quietly: it leaves no row and is not
    // reported as a problem either.
    EXPECT_TRUE(recorder.Problem().isEmpty()) << recorder.Problem().toStdString();
  }

  // The columns as documented.
  const std::vector<QStringList> outageColumns =
      Rows(path,
           "SELECT where_kind, gateway, gateway_probes, gateway_answered, provider_hop, "
           "provider_probes, provider_answered, link_down FROM outages ORDER BY started_ms");
  // The sizes must match before the loop indexes one list by the other.
  ASSERT_EQ(outageColumns.size(), kOutageCases.size());
  for (std::size_t i = 0; i < kOutageCases.size(); ++i)
    EXPECT_EQ(outageColumns[i], kOutageCases[i].columns) << kOutageCases[i].name;
  // The text form of 100/6 is rounded to 15 digits, 16.6666666666667, so this check can't prove
  // that the value was kept exactly. The comparison of doubles after reading does that.
  EXPECT_EQ(Rows(path,
                 "SELECT run_id, began_ms - " + QByteArray::number(kBaseMs) +
                     ", ended_ms - " + QByteArray::number(kBaseMs) +
                     ", kind, sent, failed, loss_pct, rtt_median_us, rtt_p95_us, worst_loss_pct, "
                     "worst_median_us, where_kind, gateway, provider_hop FROM degraded "
                     "ORDER BY began_ms"),
            (std::vector<QStringList>{
                {"1", "100000", "220000", "loss", "120", "9", "7.5", "15250", "48000",
                 "16.6666666666667", "16000", "NULL", "NULL", "NULL"},
                {"1", "300000", "421500", "latency", "121", "0", "0.0", "302000", "310999", "0.0",
                 "305000", "provider", "192.168.1.1", "203.0.113.1"},
                {"1", "500000", "560000", "both", "60", "60", "100.0", "NULL", "NULL", "100.0",
                 "NULL", "own_network", "fe80::1%wlan0", "NULL"}}));

  // Read back: every field as told.
  const HistoryReadResult read =
      ReadHistorySpan(path, QStringLiteral("host"), kBaseMs, kBaseMs + 3'600'000);
  ASSERT_TRUE(read.span) << read.error.toStdString();
  ASSERT_EQ(read.span->outages.size(), static_cast<qsizetype>(kOutageCases.size()));
  for (std::size_t i = 0; i < kOutageCases.size(); ++i)
    EXPECT_EQ(Text(read.span->outages[qsizetype(i)].where), Text(kOutageCases[i].where))
        << kOutageCases[i].name;
  // Three of the five spells told: the dropped one and the one outside the run are both absent.
  ASSERT_EQ(read.span->degraded.size(), 3);
  // value(0) gives a default entry if no run was read, so an empty list shows up as a mismatch
  // below instead of an out-of-range access.
  const std::int64_t runId = read.span->runs.value(0).id;
  for (qsizetype i = 0; i < 3; ++i) {
    const DegradedSpell& told = kept[std::size_t(i)];
    HistoryDegraded want;
    want.runId = runId;
    want.beganMs = told.began.toMSecsSinceEpoch();
    want.endedMs = told.ended.toMSecsSinceEpoch();
    // The reader returns the kind as its stored word, so the enum is turned into the same token
    // before comparing.
    want.kind = DegradedKindToken(told.kind);
    want.sent = told.sent;
    want.failed = told.failed;
    want.lossPct = told.lossPct;
    want.rttMedianUs = told.rttMedianUs;
    want.rttP95Us = told.rttP95Us;
    want.worstLossPct = told.worstLossPct;
    want.worstMedianUs = told.worstMedianUs;
    want.where = told.where;
    const HistoryDegraded& got = read.span->degraded[i];
    // Checked on its own because Text() leaves the run id out.
    EXPECT_EQ(got.runId, want.runId);
    EXPECT_EQ(Text(got), Text(want));
    EXPECT_EQ(got.lossPct, want.lossPct);  // to the last bit
    EXPECT_EQ(got.worstLossPct, want.worstLossPct);
  }

  // A span reads the spells that touch it, and only those.
  struct SpanCase {
    // Offsets from kBaseMs, as are the starts expected in began.
    std::int64_t fromMs, toMs;
    QList<std::int64_t> began;
  };
  // A spell counts if it ends at or after the start of the span and begins before its end. From
  // 220000 to 300000 the loss spell, ending exactly at 220000, is in, and the latency spell,
  // beginning exactly at 300000, is out. One millisecond later both answers flip. From 421501 to
  // 500000 falls between two spells and finds none.
  for (const SpanCase& c : {SpanCase{220'000, 300'000, {100'000}},
                            SpanCase{220'001, 300'001, {300'000}},
                            SpanCase{421'501, 500'000, {}},
                            SpanCase{0, 1'000'000, {100'000, 300'000, 500'000}}}) {
    SCOPED_TRACE(c.fromMs);
    const HistoryReadResult part = ReadHistorySpan(path, QStringLiteral("host"), kBaseMs + c.fromMs,
                                                   kBaseMs + c.toMs, {SampleRows::None, {}});
    ASSERT_TRUE(part.span) << part.error.toStdString();
    QList<std::int64_t> began;
    for (const HistoryDegraded& d : part.span->degraded) began.append(d.beganMs - kBaseMs);
    EXPECT_EQ(began, c.began);
  }
}

// ---- A file of a newer version.

TEST(HistoryVerdictsTest, AFileOfANewerVersionIsNeitherChangedNorRead) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  // A file of this version with rows, then as the next version might leave it.
  {
    const test::ClockAt clock(kBaseMs + 700'000);
    HistoryRecorder recorder(path);
    recorder.RunStarted(StartAt(kBaseMs, QStringLiteral("host")));
    // Five answers, one a second, give the file real rows, so the byte comparison covers more than
    // an empty schema.
    for (int s = 0; s < 5; ++s) recorder.EchoCounted(Answer(kBaseMs + s * 1000 + 5, 9000));
    recorder.RunStopped(StopAt(kBaseMs + 5000, 5, 5, 0));
    ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  }
  // Leaving WAL mode first folds the log into the main file and removes it, so the bytes saved
  // below are the whole database and a later -wal file can only be a new one. The extra column
  // changes a table this version knows, not just one it has never seen.
  const QByteArray next = "PRAGMA journal_mode = DELETE; PRAGMA user_version = " +
                          QByteArray::number(kHistorySchemaVersion + 1) +
                          "; CREATE TABLE later (x); ALTER TABLE degraded ADD COLUMN later INTEGER;";
  ASSERT_TRUE(test::Execute(path, next.constData()));
  const QByteArray bytes = test::Bytes(path);
  // Two empty arrays would compare equal, so a failed read must not get past this point.
  ASSERT_FALSE(bytes.isEmpty());

  {
    const test::ClockAt clock(kBaseMs + 700'000);
    HistoryRecorder recorder(path);
    // A complete run with an outage and a spell, so every kind of row this file tests has a chance
    // to be written, and none may be.
    recorder.RunStarted(StartAt(kBaseMs + 600'000, QStringLiteral("host")));
    recorder.EchoCounted(Failure(kBaseMs + 600'100));
    recorder.OutageStarted(
        OutageStart{At(kBaseMs + 600'100), 11010, QStringLiteral("Request Timed Out.")});
    recorder.OutageEnded(OutageEnd{At(kBaseMs + 601'000), OutageEndKind::Recovered, 1,
                                   Where(PathVerdict::Provider, {"10.0.0.1", 1, 1}, {})});
    DegradedSpell spell = Spell(kBaseMs + 600'000, kBaseMs + 660'000, DegradedKind::Loss);
    spell.sent = 60;
    recorder.DegradedEnded(spell);
    recorder.RunStopped(StopAt(kBaseMs + 661'000, 1, 0, 1));
    // The wait reports failure because nothing could be written, and Problem() must give the
    // reason, including the version found in the file.
    EXPECT_FALSE(recorder.WaitUntilWritten(20000));
    EXPECT_TRUE(recorder.Problem().contains(QStringLiteral("newer Halvex (schema version %1")
                                                .arg(kHistorySchemaVersion + 1)))
        << recorder.Problem().toStdString();
  }
  EXPECT_EQ(test::Bytes(path), bytes);
  // Opening a database in WAL mode creates these two files beside it, so their absence shows the
  // refusal came before any such switch.
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));

  // The reader has to refuse by itself, without the recorder. Both entry points return an empty
  // optional with the reason in error, so a newer file can't be taken for a history without data.
  const HistoryReadResult read = ReadHistorySpan(path, QStringLiteral("host"), 0, kBaseMs * 2);
  EXPECT_FALSE(read.span.has_value());
  EXPECT_TRUE(read.error.contains(QStringLiteral("newer Halvex"))) << read.error.toStdString();
  const UsualRoundTrip usual = ReadUsualRoundTrip(path, QStringLiteral("host"), kBaseMs + 700'000);
  EXPECT_FALSE(usual.medianUs.has_value());
  EXPECT_TRUE(usual.error.contains(QStringLiteral("newer Halvex"))) << usual.error.toStdString();
  // Compared again because the two reads came after the first check, and reading must not change
  // the file either.
  EXPECT_EQ(test::Bytes(path), bytes);
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

}  // namespace
}  // namespace halvex
