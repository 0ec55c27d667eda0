#pragma once
// Where a path broke, as the history keeps it beside an outage or a degraded
// spell: eight columns, all NULL when the path was not probed.
//
//   where_kind TEXT         the verdict's token (OutageWhere.h), NULL: not probed
//   gateway TEXT            the gateway's address, NULL when there was none
//   gateway_probes INTEGER, gateway_answered INTEGER
//   provider_hop TEXT       the provider's first router, NULL when not learnt
//   provider_probes INTEGER, provider_answered INTEGER
//   link_down INTEGER       0/1

#include "run/OutageWhere.h"
#include "store/SqliteStatement.h"

namespace halvex {

// The columns in that order, for a statement's SELECT or INSERT list.
inline constexpr char kWhereColumnNames[] =
    "where_kind, gateway, gateway_probes, gateway_answered, provider_hop, provider_probes, "
    "provider_answered, link_down";

// Binds the eight columns from parameter `first` on.
void BindWhere(SqliteStatement& s, int first, const OutageWhere& where);

// Reads the eight columns from column `first` on; a verdict token this
// program does not know reads as probed, verdict unknown.
OutageWhere ReadWhere(const SqliteStatement& s, int first);

}  // namespace halvex
