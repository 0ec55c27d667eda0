#include "store/HistoryWhereColumns.h"

namespace halvex {

namespace {

void BindText(SqliteStatement& s, int index, const QString& text) {
  if (text.isEmpty())
    s.Bind(index, std::optional<std::int64_t>());  // NULL
  else
    s.Bind(index, text);
}

}  // namespace

void BindWhere(SqliteStatement& s, int first, const OutageWhere& where) {
  if (!where.probed) {
    for (int i = 0; i < 8; ++i) s.Bind(first + i, std::optional<std::int64_t>());
    return;
  }
  s.Bind(first, PathVerdictToken(where.verdict));
  BindText(s, first + 1, where.gateway.address);
  s.Bind(first + 2, std::int64_t{where.gateway.probes});
  s.Bind(first + 3, std::int64_t{where.gateway.answered});
  BindText(s, first + 4, where.provider.address);
  s.Bind(first + 5, std::int64_t{where.provider.probes});
  s.Bind(first + 6, std::int64_t{where.provider.answered});
  s.Bind(first + 7, std::int64_t{where.linkDown ? 1 : 0});
}

OutageWhere ReadWhere(const SqliteStatement& s, int first) {
  OutageWhere where;
  if (s.IsNull(first)) return where;
  where.probed = true;
  where.verdict = PathVerdictFromToken(s.Text(first)).value_or(PathVerdict::Unknown);
  where.gateway.address = s.Text(first + 1);
  where.gateway.probes = static_cast<std::int32_t>(s.Int(first + 2));
  where.gateway.answered = static_cast<std::int32_t>(s.Int(first + 3));
  where.provider.address = s.Text(first + 4);
  where.provider.probes = static_cast<std::int32_t>(s.Int(first + 5));
  where.provider.answered = static_cast<std::int32_t>(s.Int(first + 6));
  where.linkDown = s.Int(first + 7) != 0;
  return where;
}

}  // namespace halvex
