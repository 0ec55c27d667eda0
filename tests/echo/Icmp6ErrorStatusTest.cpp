#include <gtest/gtest.h>

#include "echo/IcmpErrorStatus.h"

namespace halvex {
namespace {

struct Icmp6Case {
  std::uint8_t type;
  std::uint8_t code;
  std::int32_t status;
};

class Icmp6ErrorStatusTable : public ::testing::TestWithParam<Icmp6Case> {};

TEST_P(Icmp6ErrorStatusTable, MapsTypeAndCode) {
  const Icmp6Case& row = GetParam();
  EXPECT_EQ(StatusFromIcmp6Error(row.type, row.code), std::optional<std::int32_t>(row.status))
      << "type " << int(row.type) << " code " << int(row.code);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Icmp6ErrorStatusTable,
    ::testing::Values(
        // Destination unreachable: no route and beyond scope are the net kind.
        Icmp6Case{1, 0, 11002}, Icmp6Case{1, 2, 11002},
        // Prohibited, address unreachable, source policy, reject route.
        Icmp6Case{1, 1, 11003}, Icmp6Case{1, 3, 11003}, Icmp6Case{1, 5, 11003},
        Icmp6Case{1, 6, 11003}, Icmp6Case{1, 4, 11005},
        // Packet too big (its code is always 0), time exceeded, parameter problem.
        Icmp6Case{2, 0, 11009}, Icmp6Case{3, 0, 11013}, Icmp6Case{3, 1, 11014},
        Icmp6Case{4, 0, 11015}, Icmp6Case{4, 1, 11015}, Icmp6Case{4, 2, 11015}));

TEST(Icmp6ErrorStatus, InformationalTypesReportNoFailure) {
  for (std::uint8_t type : {0, 5, 127, 128, 129, 133, 134, 135, 136, 137, 255})
    EXPECT_EQ(StatusFromIcmp6Error(type, 0), std::nullopt) << int(type);
}

TEST(Icmp6ErrorStatus, IcmpV4NumbersKeepTheirOwnMeaning) {
  // Type 3 is time exceeded in ICMPv6 but destination unreachable in ICMP.
  EXPECT_EQ(StatusFromIcmp6Error(3, 3), std::optional<std::int32_t>(11013));
  EXPECT_EQ(StatusFromIcmpError(3, 3), std::optional<std::int32_t>(11005));
}

}  // namespace
}  // namespace halvex
