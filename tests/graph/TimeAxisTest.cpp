// The clock labels fit the zoom: seconds when close, dates as days pass, a
// label at least every 150 pixels, never two crowding each other.
#include <gtest/gtest.h>

#include <QSet>

#include "GraphFixture.h"
#include "graph/TimeAxis.h"

namespace halvex::test {
namespace {

using F = GraphFixture;
constexpr std::int64_t kMinute = 60'000, kHour = 60 * kMinute, kDay = 24 * kHour;

TEST(TimeAxis, LabelsAreSpacedForTheirTextAndNeverTooFarApart) {
  const std::int64_t spans[] = {2 * kMinute, 10 * kMinute, kHour,     6 * kHour,
                                kDay,        7 * kDay,     30 * kDay, 365 * kDay};
  for (const int width : {400, 1000, 1600})
    for (const std::int64_t span : spans) {
      const GraphView view{F::T(0) + 12345, F::T(0) + 12345 + span, width};
      const QList<AxisLabel> labels = AxisLabels(view, F::Utc());
      ASSERT_FALSE(labels.isEmpty()) << span << " " << width;
      EXPECT_LE(labels.front().x, kAxisLabelMaxPx) << span << " " << width;
      EXPECT_GE(width - labels.back().x, 0);
      EXPECT_LE(width - labels.back().x, kAxisLabelMaxPx) << span << " " << width;
      for (qsizetype i = 1; i < labels.size(); ++i) {
        const double gap = labels[i].x - labels[i - 1].x;
        EXPECT_GE(gap, kAxisLabelMinPx - 1) << span << " " << width;
        EXPECT_LE(gap, kAxisLabelMaxPx) << span << " " << width;
      }
    }
}

QStringList Texts(const QList<AxisLabel>& labels) {
  QStringList texts;
  for (const AxisLabel& l : labels) texts.append(l.time + QLatin1Char('|') + l.date);
  return texts;
}

TEST(TimeAxis, LabelsChangeWithTheZoom) {
  const std::int64_t end = F::T(0) + 30 * kMinute;  // 12:30 UTC
  const QList<AxisLabel> close = AxisLabels({end - 5 * kMinute, end, 1600}, F::Utc());
  const QList<AxisLabel> hour = AxisLabels({end - kHour, end, 1600}, F::Utc());
  const QList<AxisLabel> week = AxisLabels({end - 7 * kDay, end, 1600}, F::Utc());
  EXPECT_NE(Texts(close), Texts(hour));
  // Close up: seconds on the clock.
  for (const AxisLabel& l : close) EXPECT_EQ(l.time.size(), 8) << l.time.toStdString();
  EXPECT_TRUE(close.front().time.startsWith(QStringLiteral("12:2")))
      << close.front().time.toStdString();
  // An hour: minutes, on whole steps.
  for (const AxisLabel& l : hour) {
    EXPECT_EQ(l.time.size(), 5) << l.time.toStdString();
    EXPECT_EQ(l.ms % (60 * 1000), 0);
  }
  // A week: every day change names its date, once per day.
  QSet<QString> dates;
  for (const AxisLabel& l : week) {
    if (l.time == QStringLiteral("00:00")) EXPECT_FALSE(l.date.isEmpty());
    if (!l.date.isEmpty()) dates.insert(l.date);
  }
  EXPECT_GE(dates.size(), 7);
  EXPECT_TRUE(dates.contains(QStringLiteral("Tue 4 Jun")));
  EXPECT_TRUE(dates.contains(QStringLiteral("Wed 29 May")));
}

TEST(TimeAxis, TheDateStandsWhereTheDayChanges) {
  // 22:00 to 02:00 UTC across midnight of 4 to 5 June.
  const std::int64_t from = F::T(10 * 3600);
  const QList<AxisLabel> labels = AxisLabels({from, from + 4 * kHour, 800}, F::Utc());
  QStringList dated;
  for (const AxisLabel& l : labels)
    if (!l.date.isEmpty()) dated.append(l.time + QLatin1Char(' ') + l.date);
  ASSERT_EQ(dated.size(), 2) << Texts(labels).join(u',').toStdString();
  EXPECT_TRUE(dated[0].endsWith(QStringLiteral("Tue 4 Jun")));
  EXPECT_EQ(dated[1], QStringLiteral("00:00 Wed 5 Jun"));
}

TEST(TimeAxis, DurationsReadAsPeopleSayThem) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0 s"},
                                                        {45'400, "45 s"},
                                                        {200'000, "3 min 20 s"},
                                                        {7'500'000, "2 h 5 min"},
                                                        {3 * kDay + 4 * kHour, "3 d 4 h"},
                                                        {kHour, "1 h"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(DurationText(ms), QString::fromLatin1(text));
}

}  // namespace
}  // namespace halvex::test
