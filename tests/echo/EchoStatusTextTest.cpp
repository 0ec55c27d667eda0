#include <gtest/gtest.h>

#include "echo/EchoStatusText.h"

namespace halvex {
namespace {

struct StatusCase {
  std::int32_t code;
  const char* expected;
};

class EchoStatusTextRows : public ::testing::TestWithParam<StatusCase> {};

TEST_P(EchoStatusTextRows, ShowsCodeAndTextInBrackets) {
  const StatusCase& row = GetParam();
  // A timeout that equals no code, so only the table speaks.
  EXPECT_EQ(EchoStatusText(row.code, 1000), QString::fromLatin1(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, EchoStatusTextRows,
    ::testing::Values(
        StatusCase{0, "0   [ ip success ]"}, StatusCase{-1, "-1   [ inet_addr: bad IP format ]"},
        StatusCase{11001, "11001   [ ip buf too_small ]"},
        StatusCase{11002, "11002   [ ip dest net unreachable ]"},
        StatusCase{11003, "11003   [ ip dest host unreachable ]"},
        StatusCase{11004, "11004   [ ip dest prot unreachable ]"},
        StatusCase{11005, "11005   [ ip dest port unreachable ]"},
        StatusCase{11006, "11006   [ ip no resources ]"},
        StatusCase{11007, "11007   [ ip bad option ]"},
        StatusCase{11008, "11008   [ ip hw_error ]"},
        StatusCase{11009, "11009   [ ip packet too_big ]"},
        StatusCase{11010, "11010   [ ip req timed out ]"},
        StatusCase{11011, "11011   [ ip bad req ]"}, StatusCase{11012, "11012   [ ip bad route ]"},
        StatusCase{11013, "11013   [ ip ttl expired transit ]"},
        StatusCase{11014, "11014   [ ip ttl expired reassem ]"},
        StatusCase{11015, "11015   [ ip param_problem ]"},
        StatusCase{11016, "11016   [ ip source quench ]"},
        StatusCase{11017, "11017   [ ip option too_big ]"},
        StatusCase{11018, "11018   [ ip bad destination ]"},
        StatusCase{11019, "11019   [ ip addr deleted ]"},
        StatusCase{11020, "11020   [ ip spec mtu change ]"},
        StatusCase{11021, "11021   [ ip mtu_change ]"}, StatusCase{11022, "11022   [ ip unload ]"},
        StatusCase{11023, "11023   [ ip addr added ]"},
        StatusCase{11050, "11050   [ ip general failure ]"},
        StatusCase{11255, "11255   [ ip pending ]"}));

TEST(EchoStatusText, TableRowsWinOverAnEqualTimeout) {
  EXPECT_EQ(EchoStatusText(11010, 11010), QStringLiteral("11010   [ ip req timed out ]"));
  EXPECT_EQ(EchoStatusText(0, 0), QStringLiteral("0   [ ip success ]"));
  EXPECT_EQ(EchoStatusText(-1, -1), QStringLiteral("-1   [ inet_addr: bad IP format ]"));
}

TEST(EchoStatusText, CodeEqualToTimeoutIsPingTimeout) {
  EXPECT_EQ(EchoStatusText(500, 500), QStringLiteral("500   [ ping timeout ]"));
  EXPECT_EQ(EchoStatusText(-7, -7), QStringLiteral("-7   [ ping timeout ]"));
}

TEST(EchoStatusText, OtherCodesAreUnknownWithTwoBlanks) {
  EXPECT_EQ(EchoStatusText(12345, 500), QStringLiteral("12345   [ unknown  msg returned ]"));
  EXPECT_EQ(EchoStatusText(500, 501), QStringLiteral("500   [ unknown  msg returned ]"));
  // Neighbours of table rows are no rows.
  EXPECT_EQ(EchoStatusText(11024, 500), QStringLiteral("11024   [ unknown  msg returned ]"));
  EXPECT_EQ(EchoStatusText(-2, 500), QStringLiteral("-2   [ unknown  msg returned ]"));
  EXPECT_EQ(EchoStatusText(-2147483647 - 1, 500),
            QStringLiteral("-2147483648   [ unknown  msg returned ]"));
}

}  // namespace
}  // namespace halvex
