// The graph's words: the readout names the seconds whose figures it sums,
// and an outage's cause is said once.
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "graph/GraphText.h"

namespace halvex::test {
namespace {

using F = GraphFixture;

TEST(GraphReadout, NamesTheSecondsItsFiguresSum) {
  struct Case {
    const char* name;
    std::int64_t fromS, toS;  // the view, in the fixture's seconds
    int width, column;
    const char* says;
  };
  const Case cases[] = {
      // Half a second a column: one second, once.
      {"HalfSecondColumns", 10, 20, 20, 3, "Tue 4 Jun 2024 12:00:11: sent 1, failed 0"},
      {"OneSecondColumns", 10, 20, 10, 3, "Tue 4 Jun 2024 12:00:13: sent 1, failed 0"},
      // [11.6, 12.4), less than a second, holds seconds 11 and 12.
      {"TwoSecondsInLessThanOne", 10, 18, 10, 2, "Tue 4 Jun 2024 12:00:11-12: sent 2, failed 0"},
      // [11.5, 13.0) holds seconds 11 and 12: both named, both summed.
      {"SecondAndAHalf", 10, 40, 20, 1, "Tue 4 Jun 2024 12:00:11-12: sent 2, failed 0"},
      // [56, 62): across a minute's end.
      {"AcrossAMinute", 50, 80, 5, 1, "Tue 4 Jun 2024 12:00:56-12:01:01: sent 6, failed 0"},
      // In the outage: the failures named with their seconds.
      {"InTheOutage", 120, 150, 10, 0, "Tue 4 Jun 2024 12:02:00-02: sent 3, failed 3"},
      // No sample: the column's own time.
      {"Asleep", 300, 400, 25, 0,
       "Tue 4 Jun 2024 12:05:00-03: not watched, the computer was asleep"},
  };
  for (const Case& c : cases) {
    const GraphReduction r =
        ReduceSpan(F::Span(), {F::T(c.fromS), F::T(c.toS), c.width}, F::T(5000));
    const QString text = HoverText(r, c.column, F::Utc());
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.says)))
        << c.name << ": " << text.toStdString();
  }
  // A column within a folded minute sums the whole minute, and says so.
  HistorySpan folded = F::Span();
  folded.samples.removeIf([](const HistorySample& x) { return x.startS < F::kStartS + 60; });
  HistorySample minute = F::Second(1, 0, false);
  minute.spanS = 60;
  minute.sent = 60;
  folded.samples.prepend(minute);
  const GraphReduction m = ReduceSpan(folded, {F::T(0), F::T(60), 6}, F::T(5000));
  EXPECT_TRUE(HoverText(m, 1, F::Utc())
                  .startsWith(QStringLiteral("Tue 4 Jun 2024 12:00:00-59: sent 60, failed 0")))
      << HoverText(m, 1, F::Utc()).toStdString();
  // Across midnight the date is said again.
  HistorySpan night;
  for (std::int64_t s : {-1, 0}) {
    HistorySample x = F::Second(1, s + 12 * 3600, false);
    night.samples.append(x);
  }
  HistoryRun run;
  run.id = 1;
  run.startedMs = F::T(12 * 3600 - 10);
  run.stoppedMs = F::T(12 * 3600 + 10);
  run.stopRecorded = true;
  night.runs = {run};
  const GraphReduction r =
      ReduceSpan(night, {F::T(12 * 3600 - 1), F::T(12 * 3600 + 1), 1}, F::T(5000));
  EXPECT_TRUE(
      HoverText(r, 0, F::Utc())
          .startsWith(QStringLiteral("Tue 4 Jun 2024 23:59:59 to Wed 5 Jun 2024 00:00:00: sent 2")))
      << HoverText(r, 0, F::Utc()).toStdString();
}

TEST(GraphReadout, SaysAnOutagesCauseOnce) {
  struct Case {
    const char* statusText;
    int status;
    const char* says;
  };
  const Case cases[] = {
      // The log's own text names the code already.
      {"11010 [ ip req timed out ]", 11010, ": 11010 [ ip req timed out ], 30 failed echoes"},
      {"Request Timed Out", 11010, ": Request Timed Out (11010), 30 failed echoes"},
      {"", 11003, ": 11003, 30 failed echoes"},
  };
  for (const Case& c : cases) {
    HistorySpan span = F::Span();
    span.outages[0].statusText = QString::fromLatin1(c.statusText);
    span.outages[0].status = c.status;
    const GraphReduction r = ReduceSpan(span, {F::T(0), F::T(1200), 1200}, F::T(5000));
    ASSERT_EQ(r.outages.size(), 1);
    const QString text = OutageText(r.outages[0], F::Utc());
    EXPECT_TRUE(text.contains(QString::fromLatin1(c.says))) << text.toStdString();
    EXPECT_EQ(text.count(QString::number(c.status)), 1) << text.toStdString();
    // The readout over the outage says it the same way.
    EXPECT_TRUE(HoverText(r, 130, F::Utc()).endsWith(text)) << c.statusText;
  }
}

}  // namespace
}  // namespace halvex::test

namespace halvex::test {
namespace {

OutageWhere ProviderVerdict() {
  OutageWhere w;
  w.probed = true;
  w.verdict = PathVerdict::Provider;
  w.gateway = {QStringLiteral("192.168.1.1"), 42, 42};
  w.provider = {QStringLiteral("100.64.0.1"), 42, 0};
  return w;
}

// The readout names where the path broke; the band's tooltip says it in a
// sentence with the figures. An outage recorded without probes says
// neither, in the words it always had.
TEST(GraphOutageWords, TheVerdictInTheReadoutAndTheTooltip) {
  const GraphView view{F::T(100), F::T(200), 100};
  const int column = view.ColumnOf(F::T(F::kOutageFrom + 10));
  const QString unprobedTip =
      "Outage from Tue 4 Jun 2024 12:02:00 to Tue 4 Jun 2024 12:02:30, 30 s: Request Timed Out "
      "(11010), 30 failed echoes, recovered";
  {
    const GraphReduction r = ReduceSpan(F::Span(), view, F::T(5000));
    ASSERT_EQ(r.outages.size(), 1);
    EXPECT_EQ(OutageTooltip(r.outages[0], F::Utc()), unprobedTip);
    EXPECT_FALSE(HoverText(r, column, F::Utc()).contains("where")) << HoverText(r, column, F::Utc()).toStdString();
  }
  HistorySpan span = F::Span();
  span.outages[0].where = ProviderVerdict();
  const GraphReduction r = ReduceSpan(span, view, F::T(5000));
  EXPECT_EQ(OutageTooltip(r.outages[0], F::Utc()),
            unprobedTip + ", where: the provider\nThe provider's network: your router answered "
                          "all 42 probes, the provider's first router 0 of 42.");
  EXPECT_TRUE(HoverText(r, column, F::Utc()).endsWith(", recovered, where: the provider"))
      << HoverText(r, column, F::Utc()).toStdString();
}

TEST(GraphDegradedWords, TheSpellsFiguresInItsTooltipAndItsKindInTheReadout) {
  const GraphView view{F::T(900), F::T(1200), 300};
  GraphReduction r = ReduceSpan(F::Span(), view, F::T(5000));
  ASSERT_EQ(r.degraded.size(), 1);
  const GraphDegraded& d = r.degraded[0];
  EXPECT_EQ(DegradedBandWord(d), "loss");
  EXPECT_EQ(DegradedText(d, F::Utc()),
            "Degraded by loss from Tue 4 Jun 2024 12:15:20 to Tue 4 Jun 2024 12:16:20, 1 min\n6 "
            "of 60 echoes lost (10.0%), median round trip 1.30 ms, 95th percentile 1.90 ms\nWorst "
            "window: 15.0% lost, median 1.40 ms");
  const int inside = view.ColumnOf(F::T(950));
  EXPECT_TRUE(HoverText(r, inside, F::Utc()).endsWith("; degraded (loss)"))
      << HoverText(r, inside, F::Utc()).toStdString();
  EXPECT_EQ(DegradedAtColumn(r, view.ColumnOf(F::T(1100))), nullptr);

  // Each kind has its word; a probed spell says where.
  const struct {
    const char* token;
    const char* band;
    const char* by;
  } kinds[] = {{"loss", "loss", "by loss "},
               {"latency", "latency", "by round trip "},
               {"both", "loss + latency", "by loss and round trip "}};
  for (const auto& k : kinds) {
    GraphDegraded g = d;
    g.spell.kind = QString::fromLatin1(k.token);
    g.spell.where = ProviderVerdict();
    g.spell.rttP95Us.reset();
    EXPECT_EQ(DegradedBandWord(g), k.band);
    const QString text = DegradedText(g, F::Utc());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Degraded ") + k.by)) << text.toStdString();
    EXPECT_FALSE(text.contains("95th")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\nWhere: the provider")) << text.toStdString();
  }

  // A spell still going: what its first window showed, and how long so far.
  GraphDegraded open;
  open.open = true;
  open.fromMs = F::T(1000);
  open.toMs = F::T(1130);
  open.start.kind = DegradedKind::Latency;
  open.start.windowLossPct = 1.5;
  open.start.windowMedianUs = 420'000;
  open.start.usualMedianUs = 15'000;
  EXPECT_EQ(DegradedBandWord(open), "latency");
  EXPECT_EQ(DegradedText(open, F::Utc()),
            "Degraded by round trip since Tue 4 Jun 2024 12:16:40, 2 min 10 s so far\n1.5% of "
            "the window's echoes lost, median round trip 420 ms (usually 15.0 ms)");
}

}  // namespace
}  // namespace halvex::test
