// The texts of the outage notifications, built without a window or a bus.
#include <gtest/gtest.h>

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
