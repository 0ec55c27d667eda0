// Where each outage's path broke and the degraded spells, in the report: the
// day's downtime split by verdict (whole seconds that add up to the
// downtime), the degraded time and count beside it (across midnight, over a
// sleep, never downtime), and how the text, CSV, HTML and PDF forms show
// them. The history here is built as values, as the reader hands it over.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <array>
#include <vector>

#include "BerlinHistory.h"
#include "report/Report.h"
#include "report/ReportCsv.h"
#include "report/ReportFigures.h"
#include "report/ReportOutput.h"

namespace halvex {
namespace {

using Parts = std::array<std::int64_t, kDowntimeParts.size()>;  // seconds, in the report's order

// "2026-06-02 10:00:00" and milliseconds after it, local (Europe/Berlin).
struct At {
  const char* time;
  int ms = 0;
  std::int64_t Ms() const { return test::Local(time) + ms; }
};

struct RunSpec {
  At from, to;
};
struct GapSpec {
  std::int64_t runId;
  At from, to;
};
struct OutageSpec {
  std::int64_t runId;
  At from, to;
  PathVerdict verdict;
  bool probed = true;
};
struct SpellSpec {
  std::int64_t runId;
  At from, to;
};

const std::vector<RunSpec> kOneRunOverBothDays = {
    {{"2026-06-02 00:00:00"}, {"2026-06-04 00:00:00"}}};

OutageWhere WhereOf(PathVerdict verdict, bool probed) {
  OutageWhere where;
  where.probed = probed;
  where.verdict = verdict;
  return where;
}

HistorySpan SpanOf(const std::vector<RunSpec>& runs, const std::vector<GapSpec>& gaps,
                   const std::vector<OutageSpec>& outages, const std::vector<SpellSpec>& spells) {
  HistorySpan span;
  std::int64_t id = 0;
  for (const RunSpec& spec : runs) {
    HistoryRun run;
    run.id = ++id;
    run.host = QStringLiteral("example.net");
    run.address = QStringLiteral("192.0.2.1");
    run.timeoutMs = run.intervalMs = 1000;
    run.payloadBytes = 32;
    run.payloadKind = QStringLiteral("sequence");
    run.startedMs = spec.from.Ms();
    run.stoppedMs = spec.to.Ms();
    run.stopRecorded = true;
    span.runs.append(run);
  }
  for (const GapSpec& spec : gaps)
    span.gaps.append({spec.runId, QStringLiteral("sleep"), spec.from.Ms(), spec.to.Ms()});
  for (const OutageSpec& spec : outages) {
    HistoryOutage outage;
    outage.runId = spec.runId;
    outage.startedMs = spec.from.Ms();
    outage.endedMs = spec.to.Ms();
    outage.endKind = QStringLiteral("recovered");
    outage.failed = std::int32_t((spec.to.Ms() - spec.from.Ms() + 999) / 1000);
    outage.status = 11010;
    outage.statusText = QStringLiteral("Request Timed Out");
    outage.where = WhereOf(spec.verdict, spec.probed);
    span.outages.append(outage);
  }
  for (const SpellSpec& spec : spells) {
    HistoryDegraded spell;
    spell.runId = spec.runId;
    spell.beganMs = spec.from.Ms();
    spell.endedMs = spec.to.Ms();
    spell.kind = QStringLiteral("loss");
    span.degraded.append(spell);
  }
  return span;
}

// A report of 2026-06-02 and 2026-06-03, made a month later.
Report ReportOf(HistorySpan span, ReportFormat format = ReportFormat::Text) {
  Report report;
  report.request.since = QDate(2026, 6, 2);
  report.request.until = QDate(2026, 6, 3);
  report.request.nowMs = test::Local("2026-07-01 12:00:00");
  report.request.format = format;
  report.schemaVersion = 5;
  report.days = LocalDayWindows(report.request.since, report.request.until, INT64_MIN, INT64_MAX,
                                report.request.nowMs);
  report.hosts.append(
      ComputeHostReport(QStringLiteral("example.net"), std::move(span), report.days));
  return report;
}

Parts SecondsOf(const std::array<std::int64_t, kDowntimeParts.size()>& ms) {
  Parts seconds{};
  for (std::size_t i = 0; i < ms.size(); ++i) seconds[i] = ms[i] / 1000;
  return seconds;
}

std::string PartsText(const Parts& parts) {
  std::string text;
  for (std::int64_t part : parts) text += std::to_string(part) + " ";
  return text;
}

struct SplitCase {
  const char* name;
  std::vector<RunSpec> runs;
  std::vector<GapSpec> gaps;
  std::vector<OutageSpec> outages;
  // Per day (06-02, 06-03): this computer, your network, the provider,
  // beyond, unknown, in seconds; and the day's downtime.
  std::array<Parts, 2> parts;
  std::array<std::int64_t, 2> downtimeS;
};

TEST(ReportWhere, TheDaysDowntimeIsSplitByWhereThePathBrokeAndAddsUp) {
  test::UseBerlinTime();
  using V = PathVerdict;
  const SplitCase cases[] = {
      {"OneOfEachVerdictAndOneNotProbed",
       kOneRunOverBothDays,
       {},
       {{1, {"2026-06-02 10:00:00"}, {"2026-06-02 10:00:10"}, V::LocalLink},
        {1, {"2026-06-02 11:00:00"}, {"2026-06-02 11:00:20"}, V::OwnNetwork},
        {1, {"2026-06-02 12:00:00"}, {"2026-06-02 12:00:30"}, V::Provider},
        {1, {"2026-06-02 13:00:00"}, {"2026-06-02 13:00:40"}, V::BeyondProvider},
        {1, {"2026-06-02 14:00:00"}, {"2026-06-02 14:00:50"}, V::Unknown},
        // Not probed: unknown, whatever verdict it carries.
        {1, {"2026-06-02 15:00:00"}, {"2026-06-02 15:01:00"}, V::Provider, false}},
       {Parts{10, 20, 30, 40, 110}, Parts{}},
       {210, 0}},
      {"AnOutageAcrossMidnightSplitsBetweenTheDays",
       kOneRunOverBothDays,
       {},
       {{1, {"2026-06-02 23:59:30"}, {"2026-06-03 00:00:45"}, V::Provider}},
       {Parts{0, 0, 30, 0, 0}, Parts{0, 0, 45, 0, 0}},
       {30, 45}},
      {"OverlappingOutagesOfTwoRunsGiveTheTimeToTheEarlier",
       {kOneRunOverBothDays[0], {{"2026-06-02 09:00:00"}, {"2026-06-02 11:00:00"}}},
       {},
       {{1, {"2026-06-02 10:00:00"}, {"2026-06-02 10:01:00"}, V::Provider},
        {2, {"2026-06-02 10:00:30"}, {"2026-06-02 10:02:00"}, V::OwnNetwork}},
       {Parts{0, 60, 60, 0, 0}, Parts{}},
       {120, 0}},
      {"TimeAsleepIsNoDowntimeOfAnyPart",
       kOneRunOverBothDays,
       {{1, {"2026-06-02 10:05:00"}, {"2026-06-02 10:20:00"}}},
       {{1, {"2026-06-02 10:00:00"}, {"2026-06-02 10:10:00"}, V::OwnNetwork},
        {1, {"2026-06-03 08:00:00"}, {"2026-06-03 08:00:07"}, V::BeyondProvider}},
       {Parts{0, 300, 0, 0, 0}, Parts{0, 0, 0, 7, 0}},
       {300, 7}},
      // 0.6 + 0.6 + 0.3 s: the day's downtime rounds to 1 s, which goes to
      // the earlier of the two largest remainders.
      {"WholeSecondsGoToTheEarlierPartOnATie",
       kOneRunOverBothDays,
       {},
       {{1, {"2026-06-02 10:00:00", 400}, {"2026-06-02 10:00:01"}, V::Provider},
        {1, {"2026-06-02 10:01:00"}, {"2026-06-02 10:01:00", 600}, V::BeyondProvider},
        {1, {"2026-06-02 10:02:00"}, {"2026-06-02 10:02:00", 300}, V::Unknown}},
       {Parts{0, 0, 1, 0, 0}, Parts{}},
       {1, 0}},
      // 0.7 + 1.2 + 0.9 s = 2.8 s, given as 3: one whole second, and one
      // each to the largest remainders, 0.9 and 0.7.
      {"WholeSecondsGoToTheLargestRemainders",
       kOneRunOverBothDays,
       {},
       {{1, {"2026-06-02 10:00:00"}, {"2026-06-02 10:00:00", 700}, V::LocalLink},
        {1, {"2026-06-02 11:00:00"}, {"2026-06-02 11:00:01", 200}, V::OwnNetwork},
        {1, {"2026-06-02 12:00:00"}, {"2026-06-02 12:00:00", 900}, V::Unknown}},
       {Parts{1, 1, 0, 0, 1}, Parts{}},
       {3, 0}},
  };
  for (const SplitCase& c : cases) {
    const Report report = ReportOf(SpanOf(c.runs, c.gaps, c.outages, {}));
    const HostReport& host = report.hosts[0];
    ASSERT_EQ(host.days.size(), 2) << c.name;
    Parts total{};
    std::int64_t totalDowntimeS = 0;
    for (int d = 0; d < 2; ++d) {
      const ReportDay& day = host.days[d];
      const Parts parts = SecondsOf(day.downtimePartMs);
      EXPECT_EQ(PartsText(parts), PartsText(c.parts[d])) << c.name << " day " << d;
      EXPECT_EQ(day.downtimeMs, c.downtimeS[d] * 1000) << c.name << " day " << d;
      std::int64_t sum = 0;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(day.downtimePartMs[i] % 1000, 0) << c.name;
        sum += day.downtimePartMs[i];
        total[i] += parts[i];
      }
      EXPECT_EQ(sum, day.downtimeMs) << c.name << " day " << d << ": the parts add up";
      totalDowntimeS += c.downtimeS[d];
    }
    EXPECT_EQ(PartsText(SecondsOf(host.total.downtimePartMs)), PartsText(total)) << c.name;
    EXPECT_EQ(host.total.downtimeMs, totalDowntimeS * 1000) << c.name;
  }
}

TEST(ReportWhere, WholeSecondsAreSharedByRemainderAndAddUp) {
  struct Case {
    Parts exactMs;
    std::int64_t totalMs;
    Parts shares;  // ms
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
      {{1000, 2000, 0, 0, 0}, 3000, {1000, 2000, 0, 0, 0}},
      {{600, 600, 300, 0, 0}, 1000, {1000, 0, 0, 0, 0}},
      {{600, 600, 300, 0, 0}, 2000, {1000, 1000, 0, 0, 0}},
      {{700, 1200, 0, 0, 900}, 3000, {1000, 1000, 0, 0, 1000}},
      // More seconds than remainders: around again, never to an empty part.
      {{0, 0, 400, 0, 0}, 2000, {0, 0, 2000, 0, 0}},
      // Fewer than the whole seconds (the day rounded down): taken from the
      // smallest remainders first.
      {{1100, 1900, 0, 0, 0}, 1000, {0, 1000, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto shares = ShareWholeSeconds(c.exactMs, c.totalMs);
    EXPECT_EQ(PartsText(Parts(shares)), PartsText(c.shares)) << PartsText(c.exactMs);
  }
}

struct DegradedCase {
  const char* name;
  std::vector<RunSpec> runs;
  std::vector<GapSpec> gaps;
  std::vector<OutageSpec> outages;
  std::vector<SpellSpec> spells;
  std::array<std::int64_t, 2> degradedS;
  std::array<int, 2> count;
  std::array<std::int64_t, 2> downtimeS;
};

TEST(ReportWhere, DegradedTimeAndCountPerDay) {
  test::UseBerlinTime();
  const DegradedCase cases[] = {
      {"ASpellWithinADay",
       kOneRunOverBothDays,
       {},
       {},
       {{1, {"2026-06-02 20:10:00"}, {"2026-06-02 21:40:00"}}},
       {5400, 0},
       {1, 0},
       {0, 0}},
      {"ASpellAcrossMidnightSplitsByDayAndCountsOnTheFirst",
       kOneRunOverBothDays,
       {},
       {},
       {{1, {"2026-06-02 23:30:00"}, {"2026-06-03 00:45:00"}}},
       {1800, 2700},
       {1, 0},
       {0, 0}},
      {"ASpellOverASleepCountsOnlyTheTimeWatched",
       kOneRunOverBothDays,
       {{1, {"2026-06-03 10:20:00"}, {"2026-06-03 10:50:00"}}},
       {},
       {{1, {"2026-06-03 10:00:00"}, {"2026-06-03 11:00:00"}}},
       {0, 1800},
       {0, 1},
       {0, 0}},
      {"ASpellIsNeverDowntimeAndAnOutageInItStaysOne",
       kOneRunOverBothDays,
       {},
       {{1, {"2026-06-02 10:10:00"}, {"2026-06-02 10:11:00"}, PathVerdict::Provider}},
       {{1, {"2026-06-02 10:00:00"}, {"2026-06-02 11:00:00"}}},
       {3600, 0},
       {1, 0},
       {60, 0}},
      {"OverlappingSpellsOfTwoRunsCountTheirTimeOnce",
       {kOneRunOverBothDays[0], {{"2026-06-02 09:00:00"}, {"2026-06-02 11:00:00"}}},
       {},
       {},
       {{1, {"2026-06-02 10:00:00"}, {"2026-06-02 10:30:00"}},
        {2, {"2026-06-02 10:15:00"}, {"2026-06-02 10:45:00"}}},
       {2700, 0},
       {2, 0},
       {0, 0}},
      {"ASpellBegunBeforeTheFirstDayCountsOnItWithItsTimeInIt",
       {{{"2026-06-01 22:00:00"}, {"2026-06-04 00:00:00"}}},
       {},
       {},
       {{1, {"2026-06-01 23:00:00"}, {"2026-06-02 01:00:00", 400}}},
       {3600, 0},
       {1, 0},
       {0, 0}},
  };
  for (const DegradedCase& c : cases) {
    const Report report = ReportOf(SpanOf(c.runs, c.gaps, c.outages, c.spells));
    const HostReport& host = report.hosts[0];
    ASSERT_EQ(host.days.size(), 2) << c.name;
    for (int d = 0; d < 2; ++d) {
      EXPECT_EQ(host.days[d].degradedMs, c.degradedS[d] * 1000) << c.name << " day " << d;
      EXPECT_EQ(host.days[d].degradedSpells, c.count[d]) << c.name << " day " << d;
      EXPECT_EQ(host.days[d].downtimeMs, c.downtimeS[d] * 1000) << c.name << " day " << d;
    }
    EXPECT_EQ(host.total.degradedMs, (c.degradedS[0] + c.degradedS[1]) * 1000) << c.name;
    EXPECT_EQ(host.total.degradedSpells, c.count[0] + c.count[1]) << c.name;
    // Every spell touching the days is listed once, whole.
    EXPECT_EQ(host.spells.size(), qsizetype(c.spells.size())) << c.name;
    for (qsizetype i = 0; i < host.spells.size(); ++i) {
      EXPECT_EQ(host.spells[i].spell.beganMs, c.spells[i].from.Ms()) << c.name;
      EXPECT_EQ(host.spells[i].DurationMs(), c.spells[i].to.Ms() - c.spells[i].from.Ms()) << c.name;
    }
  }
}

// The week of the forms below: a provider outage with its hops' figures,
// one not probed, and a spell of each kind, one of them across midnight.
HistorySpan ShownSpan() {
  HistorySpan span =
      SpanOf(kOneRunOverBothDays, {},
             {{1, {"2026-06-02 19:42:10"}, {"2026-06-02 19:43:45"}, PathVerdict::Provider},
              {1, {"2026-06-03 09:30:00"}, {"2026-06-03 09:30:08"}, PathVerdict::Unknown, false}},
             {{1, {"2026-06-02 20:10:00"}, {"2026-06-02 21:40:00"}},
              {1, {"2026-06-02 23:50:00"}, {"2026-06-03 00:20:30"}}});
  OutageWhere& where = span.outages[0].where;
  where.gateway = {QStringLiteral("192.168.1.1"), 95, 95};
  where.provider = {QStringLiteral("-100.64.0.1"), 95, 0};  // a hop text that looks like a formula
  HistoryDegraded& loss = span.degraded[0];
  loss.kind = QStringLiteral("loss");
  loss.sent = 5400;
  loss.failed = 378;
  loss.lossPct = 7.0;
  loss.rttMedianUs = 14250;
  loss.rttP95Us = 31000;
  loss.worstLossPct = 12.5;
  loss.worstMedianUs = 15000;
  loss.where = WhereOf(PathVerdict::BeyondProvider, true);
  HistoryDegraded& both = span.degraded[1];
  both.kind = QStringLiteral("both");
  both.sent = 1830;
  both.failed = 110;
  both.lossPct = 6.011;
  both.rttMedianUs = 412000;
  both.rttP95Us = std::nullopt;
  both.worstLossPct = 9.0;
  return span;
}

TEST(ReportWhere, TheOutagesCsvEndsWithThePathsColumns) {
  test::UseBerlinTime();
  const Report report = ReportOf(ShownSpan(), ReportFormat::Csv);
  const QList<QByteArray> lines = ReportCsvOutages(report).split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0],
            "host,address,start,end,duration_s,cause,failed_echoes,ongoing,where,gateway,"
            "gateway_answered,gateway_probes,provider_hop,provider_answered,provider_probes\r");
  // The hop's address is a text cell: guarded like any other.
  EXPECT_EQ(lines[1],
            "example.net,192.0.2.1,2026-06-02T19:42:10+02:00,2026-06-02T19:43:45+02:00,95,"
            "Request Timed Out,95,no,provider,192.168.1.1,95,95,\"'-100.64.0.1\",0,95\r");
  // Not probed: the path's columns are empty, not "unknown".
  EXPECT_EQ(lines[2],
            "example.net,192.0.2.1,2026-06-03T09:30:00+02:00,2026-06-03T09:30:08+02:00,8,"
            "Request Timed Out,8,no,,,,,,,\r");
  EXPECT_EQ(lines[3], "");
}

TEST(ReportWhere, TheDegradedCsvHasOneRowPerSpell) {
  test::UseBerlinTime();
  Report report = ReportOf(ShownSpan(), ReportFormat::Csv);
  report.request.csvDegraded = true;
  report.hosts[0].host = QStringLiteral("=cmd|' /C calc'!A0");
  const QByteArray csv = RenderReport(report);
  const QList<QByteArray> lines = csv.split('\n');
  ASSERT_EQ(lines.size(), 4) << csv.toStdString();
  EXPECT_EQ(lines[0],
            "host,address,start,end,duration_s,kind,sent,failed,loss_pct,rtt_median_ms,"
            "rtt_p95_ms,worst_loss_pct,worst_rtt_median_ms,where\r");
  EXPECT_EQ(lines[1],
            "\"'=cmd|' /C calc'!A0\",192.0.2.1,2026-06-02T20:10:00+02:00,"
            "2026-06-02T21:40:00+02:00,5400,loss,5400,378,7.000,14.250,31.000,12.500,15.000,"
            "beyond_provider\r");
  // Listed whole on the day it began; a figure not known is empty, and so is
  // where for a spell whose path was not probed.
  EXPECT_EQ(lines[2],
            "\"'=cmd|' /C calc'!A0\",192.0.2.1,2026-06-02T23:50:00+02:00,"
            "2026-06-03T00:20:30+02:00,1830,both,1830,110,6.011,412.000,,9.000,,\r");
}

TEST(ReportWhere, TheTextShowsTheSplitTheWhereColumnAndTheSpells) {
  test::UseBerlinTime();
  const QString text = QString::fromUtf8(RenderReport(ReportOf(ShownSpan())));
  for (const char* part : {
           "Day             Downtime  This computer  Your network  The provider   Beyond  Unknown  "
           "Degraded  Spells\n",
           "Tue 2026-06-02   0:01:35        0:00:00       0:00:00       0:01:35  0:00:00  0:00:00  "
           " 1:40:00       2\n",
           "Wed 2026-06-03   0:00:08        0:00:00       0:00:00       0:00:00  0:00:00  0:00:08  "
           " 0:20:30       0\n",
           "  Start                      End                        Duration  Failed  Where        "
           " "
           "Cause              Note\n",
           "0:01:35      95  the provider  Request Timed Out\n",
           "0:00:08       8  not probed    Request Timed Out\n",
           "  Where, with the figures it rests on:\n"
           "  - 2026-06-02 19:42:10+02:00: The provider's network: your router answered\n"
           "    all 95 probes, the provider's first router 0 of 95.\n",
           "Degraded spells: 2\n",
           "  2026-06-02 20:10:00+02:00  2026-06-02 21:40:00+02:00  1:30:00  loss               "
           "7.000         14.250      31.000  beyond the provider\n",
           "  2026-06-02 23:50:00+02:00  2026-06-03 00:20:30+02:00  0:30:30  loss and latency   "
           "6.011        412.000           -  not probed\n",
       })
    EXPECT_TRUE(text.contains(QLatin1String(part))) << part << "\n" << text.toStdString();
  // The thresholds are not in the history: the rule says whose they are.
  EXPECT_TRUE(text.simplified().contains(
      QLatin1String("the history does not keep them, so read them as the defaults given here "
                    "unless set otherwise")));
}

TEST(ReportWhere, TheHtmlGivesTheVerdictsSentenceAndTheTables) {
  test::UseBerlinTime();
  const QByteArray html = RenderReport(ReportOf(ShownSpan(), ReportFormat::Html));
  QXmlStreamReader reader(html);
  QString table;
  QList<QStringList> split, spells;
  QStringList titles;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == u"table")
      table = reader.attributes().value(QStringLiteral("class")).toString();
    if (reader.isStartElement() && reader.name() == u"tr") {
      if (table == u"split") split.append(QStringList());
      if (table == u"spells") spells.append(QStringList());
    }
    if (reader.isStartElement() && reader.name() == u"td") {
      if (reader.attributes().hasAttribute(QStringLiteral("title")))
        titles.append(reader.attributes().value(QStringLiteral("title")).toString());
      const QString cell = reader.readElementText();
      if (table == u"split") split.last().append(cell);
      if (table == u"spells") spells.last().append(cell);
    }
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  ASSERT_EQ(split.size(), 1 + 2 + 1);  // header, two days, all days
  EXPECT_EQ(
      split[1].join(u'|'),
      QStringLiteral("Tue 2026-06-02|0:01:35|0:00:00|0:00:00|0:01:35|0:00:00|0:00:00|1:40:00|2"));
  EXPECT_EQ(split[3].join(u'|'),
            QStringLiteral("All days|0:01:43|0:00:00|0:00:00|0:01:35|0:00:00|0:00:08|2:00:30|2"));
  ASSERT_EQ(spells.size(), 1 + 2);
  EXPECT_EQ(spells[2].join(u'|'),
            QStringLiteral("2026-06-02 23:50:00+02:00|2026-06-03 00:20:30+02:00|0:30:30|"
                           "loss and latency|6.011|412.000|-|not probed"));
  EXPECT_EQ(titles, (QStringList{QStringLiteral("The provider's network: your router answered all "
                                                "95 probes, the provider's first router 0 of 95"),
                                 QStringLiteral("Not known: the path was not probed")}));
}

TEST(ReportWhere, ThePdfPageHasTheSplitAndTheSpells) {
  test::UseBerlinTime();
  QTemporaryDir folder;
  QFile file(folder.filePath(QStringLiteral("report.pdf")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(RenderReport(ReportOf(ShownSpan(), ReportFormat::Pdf)));
  file.close();
  QProcess process;
  process.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
  ASSERT_TRUE(process.waitForFinished(60000));
  const QString text = QString::fromUtf8(process.readAllStandardOutput()).simplified();
  for (const char* part :
       {"Downtime by where the path broke, and degraded time",
        "Day Downtime This computer Your network The provider Beyond Unknown Degraded Spells",
        "All days 0:01:43 0:00:00 0:00:00 0:01:35 0:00:00 0:00:08 2:00:30 2",
        "the provider Request Timed Out", "not probed Request Timed Out",
        "The provider's network: your router answered all 95 probes", "Degraded spells: 2",
        "1:30:00 loss 7.000 14.250 31.000 beyond the provider",
        "0:30:30 loss and latency 6.011 412.000 - not probed"})
    EXPECT_TRUE(text.contains(QLatin1String(part))) << part << "\n" << text.toStdString();
}

}  // namespace
}  // namespace halvex
