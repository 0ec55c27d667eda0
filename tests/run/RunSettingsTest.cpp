#include <gtest/gtest.h>

#include <QString>
#include <clocale>
#include <string>

#include "run/RunSettings.h"

namespace halvex {
namespace {

struct SettingCase {
  const char* text;
  int timeout;
  int packetSize;
  int delay;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class RunSettingsTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(RunSettingsTest, NormalisesEveryBox) {
  const SettingCase c = GetParam();
  const QString text = QString::fromUtf8(c.text);
  EXPECT_EQ(NormalisedTimeOut(text), c.timeout);
  EXPECT_EQ(NormalisedPacketSize(text), c.packetSize);
  EXPECT_EQ(NormalisedDelay(text), c.delay);
}

// text, timeout, packet size, delay
INSTANTIATE_TEST_SUITE_P(
    Cases, RunSettingsTest,
    ::testing::Values(SettingCase{"", 500, 32, 0}, SettingCase{"abc", 500, 32, 0},
                      SettingCase{"0", 500, 32, 0}, SettingCase{"-20", 500, 32, 0},
                      SettingCase{"-5", 500, 32, 0}, SettingCase{"0.5", 500, 32, 0},
                      SettingCase{"0.6", 1, 1, 1}, SettingCase{"1", 1, 1, 1},
                      SettingCase{"2.5", 2, 2, 2}, SettingCase{"3.5", 4, 4, 4},
                      SettingCase{"750ms", 750, 750, 100}, SettingCase{"1 000", 1000, 1000, 100},
                      SettingCase{"12 34", 1234, 1234, 100}, SettingCase{"9000", 9000, 8000, 100},
                      SettingCase{"150", 150, 150, 100}, SettingCase{"100", 100, 100, 100},
                      SettingCase{"30000", 30000, 8000, 100}, SettingCase{"32767", 32767, 8000, 100},
                      SettingCase{"40000", 32767, 8000, 100}, SettingCase{"-40000", 500, 32, 0},
                      SettingCase{"&H20", 32, 32, 32}, SettingCase{"&O17", 15, 15, 15},
                      SettingCase{"1e300", 32767, 8000, 100}, SettingCase{"-1e300", 500, 32, 0},
                      SettingCase{"99999999999999999999999", 32767, 8000, 100},
                      SettingCase{"300", 300, 300, 100}, SettingCase{"255.4", 255, 255, 100}));

// The number reading rule reads "." as the decimal point whatever the locale
// says, so a German user's "2,5" is 2 and "2.5" is 2 (half to even).
TEST(RunSettingsLocale, DecimalCommaLocaleDoesNotChangeReading) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not generated";
  EXPECT_EQ(NormalisedTimeOut(u"3.5"), 4);
  EXPECT_EQ(NormalisedTimeOut(u"2,5"), 2);
  EXPECT_EQ(NormalisedPacketSize(u"1 000"), 1000);
  EXPECT_EQ(NormalisedPacketSize(u"7,9"), 7);
  EXPECT_EQ(NormalisedDelay(u"0.6"), 1);
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace halvex
