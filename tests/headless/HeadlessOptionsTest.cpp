// The options of a run without a window: the form's defaults, the values
// taken, and every value the form would refuse or change, refused with why.
#include <gtest/gtest.h>

#include "headless/HeadlessOptions.h"

namespace halvex {
namespace {

TEST(HeadlessOptions, OnlyTheHostGivenLeavesTheFormsDefaults) {
  const HeadlessOptionsReading reading = ReadHeadlessOptions({"--host", "192.0.2.1"});
  ASSERT_TRUE(reading.options) << reading.error.toStdString();
  const HeadlessOptions& o = *reading.options;
  EXPECT_EQ(o.host, "192.0.2.1");
  EXPECT_EQ(o.timeoutMs, 500);
  EXPECT_EQ(o.sizeBytes, 8000);
  EXPECT_EQ(o.intervalTicks, 0);
  EXPECT_EQ(o.data, PayloadKind::Sequence);
  EXPECT_EQ(o.byteText, "FF");
  EXPECT_FALSE(o.resolveNames);
  EXPECT_FALSE(o.stopAfterError);
  EXPECT_TRUE(o.log);
  EXPECT_TRUE(o.logPath.isEmpty());
  EXPECT_TRUE(o.history);
  EXPECT_TRUE(o.pathProbe);
}

TEST(HeadlessOptions, EveryOptionTakesItsValueSeparateOrAfterEquals) {
  const HeadlessOptionsReading reading =
      ReadHeadlessOptions({"--timeout", "32767", "--size=1", "--interval", "100", "--data",
                           "constant", "--byte=a", "--resolve-names", "--stop-after-error", "--log",
                           "/var/tmp/x y.log", "--no-history", "--no-path-probe", "--host=::1"});
  ASSERT_TRUE(reading.options) << reading.error.toStdString();
  const HeadlessOptions& o = *reading.options;
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.timeoutMs, 32767);
  EXPECT_EQ(o.sizeBytes, 1);
  EXPECT_EQ(o.intervalTicks, 100);
  EXPECT_EQ(o.data, PayloadKind::Constant);
  EXPECT_EQ(o.byteText, "a");
  EXPECT_TRUE(o.resolveNames);
  EXPECT_TRUE(o.stopAfterError);
  EXPECT_EQ(o.logPath, "/var/tmp/x y.log");
  EXPECT_FALSE(o.history);
  EXPECT_FALSE(o.pathProbe);
  const HeadlessOptionsReading noLog = ReadHeadlessOptions({"--no-log", "--host", "192.0.2.1"});
  ASSERT_TRUE(noLog.options);
  EXPECT_FALSE(noLog.options->log);
}

TEST(HeadlessOptions, WhatTheFormWouldRefuseOrChangeIsRefusedWithWhy) {
  struct Case {
    QStringList arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--host", "h", "--colour", "red"}, "unknown option: --colour"},
      {{"--host", "h", "-t", "5"}, "unknown option: -t"},
      {{"--host", "h", "extra"}, "unknown option: extra"},
      {{"--host"}, "missing value for --host"},
      {{"--host", "--size", "64"}, "missing value for --host"},
      {{"--size", "64"}, "--host is required"},
      {{"--host", ""}, "--host is empty"},
      {{"--host", "a\nb"}, "--host holds a line break or a control character"},
      {{"--host", "h", "--host", "g"}, "--host is given twice"},
      {{"--host", "h", "--size", "8001"}, "--size 8001: give whole bytes from 1 to 8000"},
      {{"--host", "h", "--size", "0"}, "--size 0: give whole bytes from 1 to 8000"},
      {{"--host", "h", "--size", "64.5"}, "--size 64.5: give whole bytes from 1 to 8000"},
      {{"--host", "h", "--size", " 64"}, "--size  64: give whole bytes from 1 to 8000"},
      {{"--host", "h", "--timeout", "0"}, "--timeout 0: give whole milliseconds from 1 to 32767"},
      {{"--host", "h", "--timeout", "40000"},
       "--timeout 40000: give whole milliseconds from 1 to 32767"},
      {{"--host", "h", "--timeout", "1e3"},
       "--timeout 1e3: give whole milliseconds from 1 to 32767"},
      {{"--host", "h", "--interval", "101"},
       "--interval 101: give a whole number of 10 ms from 0 to 100"},
      {{"--host", "h", "--interval", "-1"},
       "--interval -1: give a whole number of 10 ms from 0 to 100"},
      {{"--host", "h", "--data", "random"}, "--data random: give sequence or constant"},
      {{"--host", "h", "--byte", "G1"}, "--byte G1: give one or two hexadecimal digits, 0 to FF"},
      {{"--host", "h", "--byte", "FFF"}, "--byte FFF: give one or two hexadecimal digits, 0 to FF"},
      {{"--host", "h", "--byte", ""}, "--byte : give one or two hexadecimal digits, 0 to FF"},
      {{"--host", "h", "--byte", "-1"}, "--byte -1: give one or two hexadecimal digits, 0 to FF"},
      {{"--host", "h", "--log", ""}, "--log is empty"},
      {{"--host", "h", "--log", "x.log", "--no-log"},
       "--log and --no-log cannot be given together"},
      {{"--host", "h", "--no-log=yes"}, "--no-log takes no value"},
      {{"--host", "h", "--no-path-probe=1"}, "--no-path-probe takes no value"},
  };
  for (const Case& c : cases) {
    const HeadlessOptionsReading reading = ReadHeadlessOptions(c.arguments);
    const std::string what = c.arguments.join(u' ').toStdString();
    EXPECT_FALSE(reading.options) << what;
    EXPECT_FALSE(reading.help) << what;
    EXPECT_EQ(reading.error.toStdString(), c.error) << what;
  }
}

TEST(HeadlessOptions, DegradedThresholdsAreTakenOrRefusedWithWhy) {
  const HeadlessOptionsReading defaults = ReadHeadlessOptions({"--host", "192.0.2.1"});
  ASSERT_TRUE(defaults.options);
  EXPECT_TRUE(defaults.options->degraded.enabled);
  EXPECT_EQ(defaults.options->degraded.lossPct, 5.0);
  EXPECT_EQ(defaults.options->degraded.windowS, 60);
  EXPECT_FALSE(defaults.options->degraded.fixedRttMs);

  const HeadlessOptionsReading set = ReadHeadlessOptions(
      {"--host", "192.0.2.1", "--degraded-loss", "2.5", "--degraded-rtt=300",
       "--degraded-window", "10"});
  ASSERT_TRUE(set.options) << set.error.toStdString();
  EXPECT_EQ(set.options->degraded.lossPct, 2.5);
  EXPECT_EQ(set.options->degraded.fixedRttMs, 300);
  EXPECT_EQ(set.options->degraded.windowS, 10);
  EXPECT_TRUE(set.options->degraded.enabled);
  const HeadlessOptionsReading limits = ReadHeadlessOptions(
      {"--host", "192.0.2.1", "--degraded-loss", "100", "--degraded-window", "600"});
  ASSERT_TRUE(limits.options) << limits.error.toStdString();
  EXPECT_EQ(limits.options->degraded.windowS, 600);
  const HeadlessOptionsReading off = ReadHeadlessOptions({"--host", "192.0.2.1", "--no-degraded"});
  ASSERT_TRUE(off.options);
  EXPECT_FALSE(off.options->degraded.enabled);

  struct Case {
    QStringList arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--host", "h", "--degraded-loss", "0"},
       "--degraded-loss 0: give a percentage above 0, at most 100"},
      {{"--host", "h", "--degraded-loss", "100.5"},
       "--degraded-loss 100.5: give a percentage above 0, at most 100"},
      {{"--host", "h", "--degraded-loss", "5%"},
       "--degraded-loss 5%: give a percentage above 0, at most 100"},
      {{"--host", "h", "--degraded-loss", "5,5"},
       "--degraded-loss 5,5: give a percentage above 0, at most 100"},
      {{"--host", "h", "--degraded-loss", "-1"},
       "--degraded-loss -1: give a percentage above 0, at most 100"},
      {{"--host", "h", "--degraded-rtt", "0"},
       "--degraded-rtt 0: give whole milliseconds from 1 to 60000"},
      {{"--host", "h", "--degraded-rtt", "2.5"},
       "--degraded-rtt 2.5: give whole milliseconds from 1 to 60000"},
      {{"--host", "h", "--degraded-rtt", "60001"},
       "--degraded-rtt 60001: give whole milliseconds from 1 to 60000"},
      {{"--host", "h", "--degraded-window", "9"},
       "--degraded-window 9: give whole seconds from 10 to 600"},
      {{"--host", "h", "--degraded-window", "601"},
       "--degraded-window 601: give whole seconds from 10 to 600"},
      {{"--host", "h", "--degraded-window", "1e2"},
       "--degraded-window 1e2: give whole seconds from 10 to 600"},
      {{"--host", "h", "--degraded-window"}, "missing value for --degraded-window"},
      {{"--host", "h", "--no-degraded=1"}, "--no-degraded takes no value"},
      {{"--host", "h", "--degraded-loss", "3", "--degraded-loss", "4"},
       "--degraded-loss is given twice"},
      {{"--host", "h", "--no-degraded", "--degraded-window", "30"},
       "--degraded-window and --no-degraded cannot be given together"},
  };
  for (const Case& c : cases) {
    const HeadlessOptionsReading reading = ReadHeadlessOptions(c.arguments);
    const std::string what = c.arguments.join(u' ').toStdString();
    EXPECT_FALSE(reading.options) << what;
    EXPECT_EQ(reading.error.toStdString(), c.error) << what;
  }
}

TEST(HeadlessOptions, ValuesAtTheFormsLimitsAreTaken) {
  const QStringList good[] = {
      {"--host", "192.0.2.1", "--size", "8000", "--timeout", "1", "--interval", "0", "--byte",
       "00"},
      {"--host", "192.0.2.1", "--byte", "0"},
      {"--host", "192.0.2.1", "--byte", "fF"},
      {"--host", "192.0.2.1", "--data", "sequence"},
  };
  for (const QStringList& arguments : good) {
    const HeadlessOptionsReading reading = ReadHeadlessOptions(arguments);
    EXPECT_TRUE(reading.options) << arguments.join(u' ').toStdString() << ": "
                                 << reading.error.toStdString();
  }
}

// Without --resolve-names the host text is used as the address, as with
// "Ping to IP Address Only" checked: a text that is no address is refused
// at once, with the way to have it looked up, wherever --resolve-names stands.
TEST(HeadlessOptions, AHostThatIsNoAddressNeedsResolveNames) {
  struct Case {
    QString host;
    bool address;  // taken without --resolve-names
  };
  const Case cases[] = {
      {"127.0.0.1", true},          {"10.1", true},        {"::1", true},
      {"fe80::1%lo", true},         {"2001:DB8::1", true}, {"example.org", false},
      {"gateway", false},           {"1.2.3.4.5", false},  {"255.255.255.255", false},
      {"fe80::1%nosuchif0", false}, {"[::1]", false},
  };
  for (const Case& c : cases) {
    const std::string what = c.host.toStdString();
    const HeadlessOptionsReading bare = ReadHeadlessOptions({"--host", c.host});
    EXPECT_EQ(bare.options.has_value(), c.address) << what << ": " << bare.error.toStdString();
    if (!c.address)
      EXPECT_EQ(bare.error.toStdString(),
                "--host " + what +
                    ": give an IPv4 or IPv6 address, or --resolve-names to look a host name up");
    for (const QStringList& arguments : {QStringList{"--resolve-names", "--host", c.host},
                                         QStringList{"--host", c.host, "--resolve-names"}}) {
      const HeadlessOptionsReading named = ReadHeadlessOptions(arguments);
      ASSERT_TRUE(named.options) << arguments.join(u' ').toStdString() << ": "
                                 << named.error.toStdString();
      EXPECT_EQ(named.options->host, c.host);
    }
  }
}

}  // namespace
}  // namespace halvex
