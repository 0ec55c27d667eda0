/*
 * Turns an echo status into display text by a linear search of a fixed table of code and text
 * pairs, with a fallback picked by comparing the status with the caller's timeout.
 */
#include "echo/EchoStatusText.h"

#include <QLatin1StringView>
#include <array>

namespace halvex {

namespace {

// The text points to a string literal, so it lasts as long as the program and nothing frees it.
struct StatusRow {
  std::int32_t code;
  const char* text;
};

// These texts appear in users' logs, so they stay exactly as they are.
constexpr std::array<StatusRow, 27> kStatusRows{{
    {0, "ip success"},
    {-1, "inet_addr: bad IP format"},
    {11001, "ip buf too_small"},
    {11002, "ip dest net unreachable"},
    {11003, "ip dest host unreachable"},
    {11004, "ip dest prot unreachable"},
    {11005, "ip dest port unreachable"},
    {11006, "ip no resources"},
    {11007, "ip bad option"},
    {11008, "ip hw_error"},
    {11009, "ip packet too_big"},
    {11010, "ip req timed out"},
    {11011, "ip bad req"},
    {11012, "ip bad route"},
    {11013, "ip ttl expired transit"},
    {11014, "ip ttl expired reassem"},
    {11015, "ip param_problem"},
    {11016, "ip source quench"},
    {11017, "ip option too_big"},
    {11018, "ip bad destination"},
    {11019, "ip addr deleted"},
    {11020, "ip spec mtu change"},
    {11021, "ip mtu_change"},
    {11022, "ip unload"},
    {11023, "ip addr added"},
    {11050, "ip general failure"},
    {11255, "ip pending"},
}};

}  // namespace

QString EchoStatusText(std::int32_t status, std::int32_t pingTimeout) {
  const char* text = nullptr;
  for (const StatusRow& row : kStatusRows) {
    if (row.code == status) {
      text = row.text;
      break;
    }
  }
  // A null text means that no row matched. With a timeout of 3000, status 3000 reads "ping
  // timeout"; with a timeout of 11010, status 11010 has already matched its row and reads "ip req
  // timed out".
  if (text == nullptr) text = status == pingTimeout ? "ping timeout" : "unknown  msg returned";
  return QString::number(status) + QLatin1StringView("   [ ") + QLatin1StringView(text) +
         QLatin1StringView(" ]");
}

}  // namespace halvex
