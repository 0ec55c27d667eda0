// The texts of the outage notifications, built without a window or a bus.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "run/OutageNotices.h"

namespace halvex {
namespace {

TEST(NoticeHostText, AddsTheResolvedAddressInBrackets) {
  const struct {
    const char* typed;
    bool resolved;
    const char* address;
    const char* shown;
  } cases[] = {
      {"gateway.lan", true, "192.168.1.1", "gateway.lan (192.168.1.1)"},
      {"127.0.0.1", false, "127.0.0.1", "127.0.0.1"},
      {"router", false, "router", "router"},       // names not resolved: as typed
      {"10.0.0.1", true, "10.0.0.1", "10.0.0.1"},  // an address resolves to itself
      {"nowhere.lan", true, "", "nowhere.lan"},    // a failed lookup adds nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(NoticeHostText(c.typed, c.resolved, c.address), c.shown);
  }
}

TEST(AlertNotice, NamesHostStartAndStatusAndStaysUntilClosed) {
  const DesktopNotice notice =
      AlertNotice("gateway.lan (192.168.1.1)", "16/12/26 15:30:05", "11010   [ ip req timed out ]");
  EXPECT_EQ(notice.summary, "Halvex: gateway.lan (192.168.1.1) does not answer");
  EXPECT_EQ(notice.body,
            "10 failed pings in a row since 16/12/26 15:30:05. Last error: 11010   [ ip req "
            "timed out ]");
  EXPECT_EQ(notice.urgency, NoticeUrgency::Critical);
  EXPECT_EQ(notice.expireTimeoutMs, 0);
}

TEST(RecoveryNotice, NamesTheOutageAndItsFailures) {
  const DesktopNotice notice =
      RecoveryNotice("127.0.0.1", "16/12/26 23:59:58", "17/12/26 00:00:04", 32767);
  EXPECT_EQ(notice.summary, "Halvex: 127.0.0.1 answers again");
  EXPECT_EQ(notice.body, "Down from 16/12/26 23:59:58 to 17/12/26 00:00:04: 32767 failed pings.");
  EXPECT_EQ(notice.urgency, NoticeUrgency::Normal);
  EXPECT_EQ(notice.expireTimeoutMs, -1);
}

// When nobody watches any more, the alert gives way to a notice that says so
// and expires like any other.
TEST(EndWithoutAnswerNotices, SayWhyWatchingEndedAndExpire) {
  const struct {
    DesktopNotice notice;
    const char* summary;
    const char* body;
  } cases[] = {
      {StoppedWatchingNotice("127.0.0.1", "16/12/26 15:30:05", "16/12/26 15:31:00", 12),
       "Halvex: stopped watching 127.0.0.1",
       "It did not answer from 16/12/26 15:30:05 until 16/12/26 15:31:00, when watching stopped: "
       "12 failed pings."},
      {AfterSleepNotice("gateway.lan (192.168.1.1)", "16/12/26 15:30:05", "16/12/26 15:30:17", 12),
       "Halvex: watching gateway.lan (192.168.1.1) again after the computer slept",
       "It did not answer from 16/12/26 15:30:05 until 16/12/26 15:30:17, when the computer went "
       "to sleep: 12 failed pings."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(c.notice.summary, c.summary);
    EXPECT_EQ(c.notice.body, c.body);
    EXPECT_EQ(c.notice.urgency, NoticeUrgency::Normal);
    EXPECT_EQ(c.notice.expireTimeoutMs, -1);
  }
}

}  // namespace
}  // namespace halvex

namespace halvex {
namespace {

OutageWhere Where(PathVerdict verdict, int gatewayProbes, int gatewayAnswered, int providerProbes,
                  int providerAnswered, bool probed = true) {
  OutageWhere w;
  w.probed = probed;
  w.verdict = verdict;
  w.gateway = {QStringLiteral("192.168.1.1"), gatewayProbes, gatewayAnswered};
  w.provider = {QStringLiteral("100.64.0.1"), providerProbes, providerAnswered};
  return w;
}

// What the alert adds from the hops probed so far, and nothing when they
// were not probed: the texts without a verdict stay as they were.
TEST(AlertNotice, SaysWhatTheHopsShowedSoFar) {
  const QString base =
      "10 failed pings in a row since 16/12/26 15:30:05. Last error: 11010   [ ip req timed out ]";
  OutageWhere linkDown = Where(PathVerdict::Unknown, 0, 0, 0, 0);
  linkDown.linkDown = true;
  const struct {
    const char* name;
    OutageWhere where;
    QString body;
  } cases[] = {
      {"not probed", Where(PathVerdict::Unknown, 9, 9, 9, 0, false), base},
      {"no probe answered yet", Where(PathVerdict::Unknown, 0, 0, 0, 0), base},
      {"router answers", Where(PathVerdict::Unknown, 9, 9, 0, 0),
       base + "\nSo far your router still answers."},
      {"router answers, provider not", Where(PathVerdict::Unknown, 9, 9, 9, 0),
       base + "\nSo far your router still answers, the provider's first router does not answer."},
      {"router silent", Where(PathVerdict::Unknown, 9, 0, 0, 0),
       base + "\nSo far your router does not answer."},
      {"router partly", Where(PathVerdict::Unknown, 9, 4, 9, 9),
       base + "\nSo far your router answered 4 of 9 probes, the provider's first router still "
              "answers."},
      {"link down", linkDown, base + "\nSo far this computer's link is down."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DesktopNotice notice =
        AlertNotice("127.0.0.1", "16/12/26 15:30:05", "11010   [ ip req timed out ]", c.where);
    EXPECT_EQ(notice.body, c.body);
    EXPECT_EQ(notice.summary, "Halvex: 127.0.0.1 does not answer");
    EXPECT_EQ(notice.urgency, NoticeUrgency::Critical);
  }
}

// The notices at an outage's end give the verdict's sentence on a line of
// its own; unprobed ones stay word for word as they were.
TEST(OutageEndNotices, GiveTheVerdictWhereThePathWasProbed) {
  const OutageWhere provider = Where(PathVerdict::Provider, 42, 42, 42, 0);
  const QString verdict =
      "\nThe provider's network: your router answered all 42 probes, the provider's first "
      "router 0 of 42.";
  const struct {
    DesktopNotice notice;
    QString body;
  } cases[] = {
      {RecoveryNotice("h", "a", "b", 42, provider), "Down from a to b: 42 failed pings." + verdict},
      {RecoveryNotice("h", "a", "b", 42, Where(PathVerdict::Provider, 42, 42, 42, 0, false)),
       "Down from a to b: 42 failed pings."},
      {StoppedWatchingNotice("h", "a", "b", 42, provider),
       "It did not answer from a until b, when watching stopped: 42 failed pings." + verdict},
      {AfterSleepNotice("h", "a", "b", 42, Where(PathVerdict::Unknown, 2, 0, 0, 0)),
       "It did not answer from a until b, when the computer went to sleep: 42 failed pings.\nNot "
       "known: the hops did not tell (your router answered 0 of 2 probes, the provider's first "
       "router 0 of 0)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    EXPECT_EQ(c.notice.body, c.body);
  }
}

DegradedStart Start(DegradedKind kind, double lossPct, std::optional<std::int64_t> medianUs,
                    std::optional<std::int64_t> usualUs) {
  DegradedStart s;
  s.began = QDateTime(QDate(2026, 12, 16), QTime(20, 10, 0), QTimeZone::utc());
  s.kind = kind;
  s.windowLossPct = lossPct;
  s.windowMedianUs = medianUs;
  s.usualMedianUs = usualUs;
  return s;
}

TEST(DegradedNotice, SaysWhatCrossedOverTheWindow) {
  const struct {
    const char* name;
    DegradedStart start;
    int windowS;
    const char* body;
  } cases[] = {
      {"loss", Start(DegradedKind::Loss, 7, 15'300, 15'000), 60,
       "Degraded: 7% of echoes lost in the last minute"},
      {"loss, odd share", Start(DegradedKind::Loss, 6.666, std::nullopt, std::nullopt), 60,
       "Degraded: 6.7% of echoes lost in the last minute"},
      {"latency", Start(DegradedKind::Latency, 0, 420'400, 15'000), 60,
       "Degraded: round trip 420 ms over the last minute, usually 15 ms"},
      {"latency, fixed limit", Start(DegradedKind::Latency, 0, 2'540, std::nullopt), 30,
       "Degraded: round trip 2.5 ms over the last 30 seconds"},
      {"latency, sub-millisecond", Start(DegradedKind::Latency, 0, 352, 52), 45,
       "Degraded: round trip 0.35 ms over the last 45 seconds, usually 0.052 ms"},
      {"both", Start(DegradedKind::Both, 12.5, 300'000, 20'000), 120,
       "Degraded: 12.5% of echoes lost in the last 2 minutes, round trip 300 ms over the last 2 "
       "minutes, usually 20 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DesktopNotice notice = DegradedNotice("gateway.lan (192.168.1.1)", c.start, c.windowS);
    EXPECT_EQ(notice.summary, "Halvex: gateway.lan (192.168.1.1) is degraded");
    EXPECT_EQ(notice.body, c.body);
    EXPECT_EQ(notice.urgency, NoticeUrgency::Normal);
    EXPECT_EQ(notice.expireTimeoutMs, -1);
  }
}

TEST(DegradedEndNotice, GivesTheSpellsLengthAndFigures) {
  DegradedSpell spell;
  spell.began = QDateTime(QDate(2026, 12, 16), QTime(20, 10, 0), QTimeZone::utc());
  spell.ended = QDateTime(QDate(2026, 12, 16), QTime(21, 40, 30), QTimeZone::utc());
  spell.kind = DegradedKind::Loss;
  spell.sent = 5430;
  spell.failed = 380;
  spell.lossPct = 380 * 100.0 / 5430;
  spell.rttMedianUs = 15'400;
  spell.rttP95Us = 48'000;
  spell.worstLossPct = 15;
  spell.worstMedianUs = 16'000;
  DesktopNotice notice =
      DegradedEndNotice("127.0.0.1", "16/12/26 20:10:00", "16/12/26 21:40:30", spell);
  EXPECT_EQ(notice.summary, "Halvex: 127.0.0.1 is no longer degraded");
  EXPECT_EQ(notice.body,
            "Degraded by loss from 16/12/26 20:10:00 to 16/12/26 21:40:30 (1 h 30 min): 380 of "
            "5430 echoes lost (7%), median round trip 15 ms, 95th percentile 48 ms. Worst window: "
            "15% lost, median 16 ms.");
  EXPECT_EQ(notice.expireTimeoutMs, -1);

  spell.kind = DegradedKind::Latency;
  spell.ended = spell.began.addSecs(125);
  spell.sent = 125;
  spell.failed = 0;
  spell.lossPct = 0;
  spell.worstLossPct = 0;
  spell.rttMedianUs.reset();
  spell.rttP95Us.reset();
  spell.worstMedianUs.reset();
  notice = DegradedEndNotice("127.0.0.1", "a", "b", spell);
  EXPECT_EQ(notice.body,
            "Degraded by round trip from a to b (2 min 5 s): 0 of 125 echoes lost (0%). Worst "
            "window: 0% lost.");
}

}  // namespace
}  // namespace halvex
