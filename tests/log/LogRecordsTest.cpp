// The log records compared byte for byte with texts written out here
// by hand, for a C-like and a German-like set of regional formats.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>

#include "QtPrinters.h"
#include "log/LogRecords.h"
#include "support/Regionals.h"

namespace halvex {
namespace {

const QByteArray kStars =
    "**********************************************************************************************"
    "*****************";

Regional CLike() {
  Regional r;
  r.shortDateFormat = "%m/%d/%y";
  r.longTimeFormat = "%H:%M:%S";
  r.dateSeparator = u'/';
  r.timeSeparator = u':';
  r.decimalSeparator = u'.';
  return r;
}

Regional GermanLike() { return test::GermanLikeRegional(); }

const QDateTime kWhen(QDate(2024, 3, 7), QTime(9, 5, 3));

RunParameters Parameters() {
  RunParameters p;
  p.host = "example.test";
  p.hostIp = "127.0.0.1";
  p.bytes2Send = "32";
  p.timeOut = "1000";
  p.delayCount = "50";
  return p;
}

const QByteArray kParameterLine =
    "Ping to : 'example.test'    IP Address :127.0.0.1      PacketSize = 32 bytes     "
    "TimeOut = 1000ms    Ping Delay = 500ms";

struct RegionalCase {
  const char* name;
  Regional regional;
  QByteArray runTime;  // short date - long time
  QByteArray stamp;    // dd/mm/yy HH:mm:ss with the regional separators
};

void PrintTo(const RegionalCase& c, std::ostream* out) { *out << c.name; }

class RecordsByRegion : public ::testing::TestWithParam<RegionalCase> {};

TEST_P(RecordsByRegion, RunHeaderIsBlankStarsStartParametersBlank) {
  const RegionalCase& c = GetParam();
  const QByteArray expected = "\r\n" + kStars + "\r\n" + "Last Halvex was Started at " + c.runTime +
                              "\r\n" + kParameterLine + "\r\n" + "\r\n";
  EXPECT_EQ(RunHeader(kWhen, c.regional, Parameters()), expected);
}

TEST_P(RecordsByRegion, ErrorStartLeavesTheOkLineOpen) {
  const RegionalCase& c = GetParam();
  const QByteArray expected =
      " \r\nError # Request Timed Out.\r\n"
      "           Error was started at: " +
      c.stamp + "\r\n" + "                 Ping was OK at: ";
  EXPECT_EQ(ErrorStartRecord("Request Timed Out.", kWhen, c.regional), expected);
}

TEST_P(RecordsByRegion, RecoveryIsTheStampAloneUpToTenFailures) {
  const RegionalCase& c = GetParam();
  for (int streak : {1, 2, 10}) {
    EXPECT_EQ(RecoveryRecord(kWhen, c.regional, streak), c.stamp + "\r\n") << streak;
  }
}

TEST_P(RecordsByRegion, RecoveryAfterMoreThanTenAddsTheTooManyLine) {
  const RegionalCase& c = GetParam();
  const struct {
    int streak;
    QByteArray number;
  } cases[] = {{11, " 11 "}, {32767, " 32767 "}};
  for (const auto& k : cases) {
    const QByteArray expected = c.stamp + "\r\n" + "Too many errors !!!  There were " + k.number +
                                " continuous Errors      !!!!!!!!!!!!!!\r\n";
    EXPECT_EQ(RecoveryRecord(kWhen, c.regional, k.streak), expected) << k.streak;
  }
}

TEST_P(RecordsByRegion, FooterWithAndWithoutTooManyErrors) {
  const RegionalCase& c = GetParam();
  const QByteArray head = " \r\n \r\nLast Halvex was Stopped at " + c.runTime + "\r\n" +
                          kParameterLine + "\r\n" +
                          "Statistics:     Total:  48      Pass:  46      Fail: 2     %Fail: "
                          "4,1667%\r\n";
  const QByteArray tail = kStars + "\r\n\r\n";
  EXPECT_EQ(RunFooter(kWhen, c.regional, Parameters(), 48, 46, "2", "4,1667%", false), head + tail);
  EXPECT_EQ(
      RunFooter(kWhen, c.regional, Parameters(), 48, 46, "2", "4,1667%", true),
      head + "!!! There were too many continuous Errors  -  Please check the LogFile\r\n" + tail);
}

TEST_P(RecordsByRegion, SleepNamesWhenTheWatchStoppedAndWhenItResumed) {
  const RegionalCase& c = GetParam();
  const QDateTime woke = kWhen.addSecs(14 * 3600 + 61);  // the next day, 23:06:04
  const QByteArray wokeStamp =
      c.name == std::string("C") ? "07/03/24 23:06:04" : "07.03.24 23:06:04";
  EXPECT_EQ(SleepRecord(kWhen, woke, c.regional),
            " \r\nNo pings from " + c.stamp + " to " + wokeStamp + ": the computer was asleep\r\n");
}

TEST_P(RecordsByRegion, ClockSetNamesTheOldClockAndTheNew) {
  const RegionalCase& c = GetParam();
  const QDateTime earlier = kWhen.addSecs(-3600);  // 08:05:03
  const QByteArray earlierStamp =
      c.name == std::string("C") ? "07/03/24 08:05:03" : "07.03.24 08:05:03";
  EXPECT_EQ(ClockSetRecord(kWhen, earlier, c.regional),
            " \r\nThe clock was set from " + c.stamp + " to " + earlierStamp + "\r\n");
  EXPECT_EQ(ClockSetRecord(earlier, kWhen, c.regional),
            " \r\nThe clock was set from " + earlierStamp + " to " + c.stamp + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Regions, RecordsByRegion,
    ::testing::Values(RegionalCase{"C", CLike(), "03/07/24 - 09:05:03", "07/03/24 09:05:03"},
                      RegionalCase{"German", GermanLike(), "07.03.2024 - 09:05:03",
                                   "07.03.24 09:05:03"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogNumber, SpaceOrMinusInFrontAndOneSpaceBehind) {
  const struct {
    qint64 n;
    const char* text;
  } cases[] = {{12, " 12 "}, {0, " 0 "}, {-3, "-3 "}, {2147483647, " 2147483647 "}};
  for (const auto& c : cases) EXPECT_EQ(LogNumber(c.n), QString(c.text)) << c.n;
}

TEST(StarLine, Is111Asterisks) {
  EXPECT_EQ(StarLine().toLatin1(), kStars);
  EXPECT_EQ(StarLine().size(), 111);
}

TEST(ParameterLine, DelayIsTenTimesTheBoxWithSpaceOnlyWhenNotNegative) {
  const struct {
    const char* box;
    const char* delay;
  } cases[] = {
      {"50", " 500"},   {"0", " 0"},    {"-3", "-30"},  {" 5 ", " 50"}, {"abc", " 0"},
      {"&H10", " 160"}, {"0.25", " 2"}, {"0.75", " 8"},  // halves go to the even neighbour
  };
  const QByteArray before =
      "Ping to : 'example.test'    IP Address :127.0.0.1      PacketSize = 32 bytes     "
      "TimeOut = 1000ms    Ping Delay =";
  for (const auto& c : cases) {
    RunParameters p = Parameters();
    p.delayCount = c.box;
    EXPECT_EQ(ParameterLine(p).toLatin1(), before + c.delay + "ms") << c.box;
  }
}

TEST(ParameterLine, HugeDelayIsClampedNotUndefined) {
  RunParameters p = Parameters();
  p.delayCount = "1e400";
  EXPECT_TRUE(ParameterLine(p).endsWith("Ping Delay = 9223372036854775807ms"));
  p.delayCount = "-1e400";
  EXPECT_TRUE(ParameterLine(p).endsWith("Ping Delay =-9223372036854775808ms"));
}

TEST(ParameterLine, BoxTextsAreCopiedUnchanged) {
  RunParameters p;
  p.host = " odd host ";
  p.hostIp = "";
  p.bytes2Send = "08000";
  p.timeOut = "1e3";
  p.delayCount = "1";
  EXPECT_EQ(ParameterLine(p),
            QString("Ping to : ' odd host '    IP Address :      PacketSize = 08000 bytes     "
                    "TimeOut = 1e3ms    Ping Delay = 10ms"));
}

TEST(Records, TextIsWrittenInEightBits) {
  RunParameters p = Parameters();
  p.host = QString::fromUtf8("h\u00e9te\u20ac");
  const QByteArray header = RunHeader(kWhen, CLike(), p);
  EXPECT_TRUE(header.contains("Ping to : 'h\xe9te?'")) << header.toStdString();
}

// The recovery stamp lands on the open line, under the start stamp; a run
// that ends inside a streak leaves two blanks after the label instead.
TEST(Records, OpenLineIsCompletedByRecoveryOrFooter) {
  const QByteArray start = ErrorStartRecord("Request Timed Out.", kWhen, CLike());
  const QDateTime later(QDate(2024, 3, 7), QTime(9, 10, 0));
  const QList<QByteArray> recovered = (start + RecoveryRecord(later, CLike(), 3)).split('\n');
  ASSERT_EQ(recovered.size(), 5);
  EXPECT_EQ(recovered[2], "           Error was started at: 07/03/24 09:05:03\r");
  EXPECT_EQ(recovered[3], "                 Ping was OK at: 07/03/24 09:10:00\r");
  EXPECT_EQ(recovered[2].indexOf("09:05:03"), recovered[3].indexOf("09:10:00"));

  const QByteArray unfinished =
      start + RunFooter(later, CLike(), Parameters(), 5, 2, "3", "60.0000%", false);
  EXPECT_TRUE(unfinished.contains("                 Ping was OK at:  \r\n \r\nLast Halvex"));
}

// A sleep record written while an error-start record's line is open ends
// that line as the footer does, with no recovery time; the next record
// starts on a line of its own.
TEST(Records, SleepRecordClosesAnOpenLineWithoutATime) {
  const QByteArray start = ErrorStartRecord("Request Timed Out.", kWhen, CLike());
  const QDateTime woke(QDate(2024, 3, 8), QTime(7, 0, 0));
  const QByteArray log =
      start + SleepRecord(kWhen, woke, CLike()) + ClockSetRecord(woke, woke.addSecs(5), CLike());
  EXPECT_TRUE(log.endsWith(
      "                 Ping was OK at:  \r\n"
      "No pings from 07/03/24 09:05:03 to 08/03/24 07:00:00: the computer was asleep\r\n"
      " \r\nThe clock was set from 08/03/24 07:00:00 to 08/03/24 07:00:05\r\n"));
}

}  // namespace
}  // namespace halvex
