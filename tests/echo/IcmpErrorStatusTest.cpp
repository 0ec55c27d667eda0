/*
 * Pins the status numbers given for ICMP type and code pairs and for local errno values. A table
 * covers the failures, and two plain tests cover the types that are no failure and the fallback
 * for other errno values.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "echo/IcmpErrorStatus.h"

namespace halvex {
namespace {

struct IcmpCase {
  std::uint8_t type;
  std::uint8_t code;
  std::int32_t status;
};

class IcmpErrorStatusTable : public ::testing::TestWithParam<IcmpCase> {};

TEST_P(IcmpErrorStatusTable, MapsTypeAndCode) {
  const IcmpCase& row = GetParam();
  EXPECT_EQ(StatusFromIcmpError(row.type, row.code), std::optional<std::int32_t>(row.status))
      << "type " << int(row.type) << " code " << int(row.code);
}

// Unreachable codes fall into groups: 0, 6, 9 and 11 give 11002, while 1, 7, 10, 12 and 13 give
// 11003. For type 11, code 2 gets the same status as code 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IcmpErrorStatusTable,
    ::testing::Values(IcmpCase{3, 0, 11002}, IcmpCase{3, 6, 11002}, IcmpCase{3, 9, 11002},
                      IcmpCase{3, 11, 11002}, IcmpCase{3, 1, 11003}, IcmpCase{3, 7, 11003},
                      IcmpCase{3, 10, 11003}, IcmpCase{3, 12, 11003}, IcmpCase{3, 13, 11003},
                      IcmpCase{3, 2, 11004}, IcmpCase{3, 3, 11005}, IcmpCase{3, 4, 11009},
                      IcmpCase{3, 5, 11012}, IcmpCase{11, 0, 11013}, IcmpCase{11, 1, 11014},
                      IcmpCase{11, 2, 11013}, IcmpCase{12, 0, 11015}, IcmpCase{12, 1, 11015},
                      IcmpCase{4, 0, 11016}));

TEST(IcmpErrorStatus, TypesThatReportNoFailureAreIgnored) {
  // No value is distinct from status 0, so these types can't be mistaken for success.
  for (std::uint8_t type : {0, 5, 8, 9, 10, 13, 14, 255})
    EXPECT_EQ(StatusFromIcmpError(type, 0), std::nullopt) << int(type);
}

TEST(IcmpErrorStatus, LocalErrors) {
  EXPECT_EQ(StatusFromLocalError(ENETUNREACH), 11002);
  EXPECT_EQ(StatusFromLocalError(EHOSTUNREACH), 11003);
  EXPECT_EQ(StatusFromLocalError(EMSGSIZE), 11009);
  EXPECT_EQ(StatusFromLocalError(ENOBUFS), 11006);
  // Even errno 0 maps to the general failure 11050.
  for (int other : {EINVAL, EACCES, EPERM, 0}) EXPECT_EQ(StatusFromLocalError(other), 11050);
}

}  // namespace
}  // namespace halvex
