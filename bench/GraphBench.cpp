// The graph's speed on a week of one echo a second (604,800 seconds, with
// outages, nightly sleeps and gaps between runs) at 1,600 pixels: a frame of
// a new span (reduction and drawing) from the history in memory, a cold
// read of a new span from the database's file, and the cost of the graph
// window kept open at one echo a second (its once-a-second update). Then a
// year as the store keeps it (its old seconds folded into minutes): All in
// the window, cold, and its frames after.
//
//   halvex_bench_graph [folder to keep the year's database in]
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchReport.h"
#include "ProcessCpuTime.h"
#include "WindowRun.h"
#include "graph/GraphBuckets.h"
#include "graph/GraphPainter.h"
#include "graph/GraphWindow.h"
#include "platform/Clock.h"
#include "store/HistoryReader.h"
#include "store/HistorySchema.h"
#include "store/HourRollup.h"
#include "store/MinuteRollup.h"

namespace {

using namespace halvex;
constexpr std::int64_t kWeekS = 7 * 24 * 3600;
constexpr std::int64_t kStartS = 1717200000;  // a Saturday, 00:00 UTC

// A week of one host: a run per day (stopped for ten minutes at 23:50), a
// sleep of 20 minutes at 03:00 and a 40-second outage every six hours.
HistorySpan Week() {
  HistorySpan span;
  std::uint32_t noise = 12345;
  for (int day = 0; day < 7; ++day) {
    const std::int64_t dayS = kStartS + day * 86400;
    HistoryRun run;
    run.id = day + 1;
    run.host = QStringLiteral("bench.test");
    run.address = QStringLiteral("127.0.0.1");
    run.startedMs = dayS * 1000;
    run.stoppedMs = (dayS + 86400 - 600) * 1000;
    run.stopRecorded = true;
    span.runs.append(run);
    span.gaps.append({run.id, QStringLiteral("sleep"), (dayS + 3 * 3600) * 1000,
                      (dayS + 3 * 3600 + 1200) * 1000});
    for (int q = 1; q < 4; ++q) {
      HistoryOutage o;
      o.runId = run.id;
      o.startedMs = (dayS + q * 6 * 3600) * 1000;
      o.endedMs = o.startedMs + 40'000;
      o.endKind = QStringLiteral("recovered");
      o.failed = 40;
      o.status = 11010;
      o.statusText = QStringLiteral("Request Timed Out");
      span.outages.append(o);
    }
    for (std::int64_t s = dayS; s < dayS + 86400; ++s) {
      const std::int64_t inDay = s - dayS;
      if (inDay >= 86400 - 600) continue;
      if (inDay >= 3 * 3600 && inDay < 3 * 3600 + 1200) continue;
      HistorySample sample;
      sample.runId = run.id;
      sample.startS = s;
      sample.sent = 1;
      const bool failed = inDay % (6 * 3600) < 40 && inDay >= 6 * 3600;
      sample.failed = failed ? 1 : 0;
      if (!failed) {
        noise = noise * 1103515245u + 12345u;
        const std::int64_t us = 800 + (noise >> 16) % 400;
        sample.rttMinUs = sample.rttMedianUs = sample.rttMaxUs = us;
      }
      span.samples.append(sample);
    }
  }
  return span;
}

// Writes the week into a history file of the shared schema.
bool WriteDatabase(const QString& path, const HistorySpan& span) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
  // The store's own schema, then the rows, then the minutes worked out
  // from them as an upgrade does.
  QString error;
  bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
            UpgradeHistorySchema(db, &error) &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const HistoryRun& r : span.runs) {
    const QByteArray sql =
        QStringLiteral(
            "INSERT INTO runs VALUES (%1,'%2','127.0.0.1',0,500,1000,56,'sequence',0,'',"
            "%3,%4,%4,0,0,0)")
            .arg(r.id)
            .arg(r.host)
            .arg(r.startedMs)
            .arg(r.stoppedMs)
            .toUtf8();
    ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO samples VALUES (?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  for (const HistorySample& s : span.samples) {
    sqlite3_bind_int64(insert, 1, s.runId);
    sqlite3_bind_int64(insert, 2, s.startS);
    sqlite3_bind_int64(insert, 3, s.spanS);
    sqlite3_bind_int64(insert, 4, s.sent);
    sqlite3_bind_int64(insert, 5, s.failed);
    for (int i = 0; i < 3; ++i) {
      const std::optional<std::int64_t>& v = i == 0   ? s.rttMinUs
                                             : i == 1 ? s.rttMedianUs
                                                      : s.rttMaxUs;
      if (v)
        sqlite3_bind_int64(insert, 6 + i, *v);
      else
        sqlite3_bind_null(insert, 6 + i);
    }
    ok = ok && sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  for (const HistoryOutage& o : span.outages) {
    const QByteArray sql =
        QStringLiteral(
            "INSERT INTO outages (run_id, started_ms, ended_ms, end_kind, failed,"
            " status, status_text) VALUES (%1,%2,%3,'recovered',40,11010,"
            "'Request Timed Out')")
            .arg(o.runId)
            .arg(o.startedMs)
            .arg(*o.endedMs)
            .toUtf8();
    ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  for (const HistoryGap& g : span.gaps) {
    const QByteArray sql = QStringLiteral(
                               "INSERT INTO gaps (run_id, kind, began_ms, ended_ms) "
                               "VALUES (%1,'sleep',%2,%3)")
                               .arg(g.runId)
                               .arg(g.beganMs)
                               .arg(g.endedMs)
                               .toUtf8();
    ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ok = ok && RollUpAllMinutes(db) == SQLITE_OK && RollUpAllHours(db) == SQLITE_OK;
  ok = ok && sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr,
                          nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// A year of one host as the store keeps it once the year has passed: runs
// of a week (stopped for ten minutes at the week's end), a sleep of ten
// minutes every night at 03:00, an outage of 10 s every hour at half past;
// the last 31 days a row a second, the days before folded into a row a
// minute; the minutes (and what is worked out from them) as the store has
// them.
constexpr std::int64_t kYearStartS = 1735689600;  // 2025-01-01 00:00 UTC
constexpr int kYearDays = 365;
constexpr std::int64_t kYearEndS = kYearStartS + kYearDays * 86400;

struct YearFigures {
  std::int64_t secondRows = 0, minuteRows = 0, outages = 0;
};

bool WriteYear(const QString& path, YearFigures& figures) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
  QString error;
  bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
            UpgradeHistorySchema(db, &error) &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* run = nullptr;
  sqlite3_stmt* sample = nullptr;
  sqlite3_stmt* outage = nullptr;
  sqlite3_stmt* gap = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO runs VALUES (?,'year.test','127.0.0.1',0,500,1000,56,'sequence',"
                     "0,'',?,?,?,0,0,0)",
                     -1, &run, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO samples VALUES (?,?,?,?,?,?,?,?)", -1, &sample, nullptr);
  sqlite3_prepare_v2(
      db,
      "INSERT INTO outages (run_id, started_ms, ended_ms, end_kind, failed, status,"
      " status_text) VALUES (?,?,?,'recovered',10,11010,'11010 [ ip req timed out ]')",
      -1, &outage, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO gaps (run_id, kind, began_ms, ended_ms) VALUES (?,'sleep',?,?)",
                     -1, &gap, nullptr);
  const auto step = [&](sqlite3_stmt* s) {
    ok = ok && sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
  };
  const std::int64_t foldBefore = kYearEndS - 31 * 86400;
  std::uint32_t noise = 12345;
  // A minute's seconds folded as the store folds them: sums, the lowest
  // minimum, the highest maximum, the answered-weighted median.
  std::int64_t minute = -1, sent = 0, failed = 0, lo = -1, hi = -1;
  std::vector<std::int64_t> medians;
  std::int64_t runId = 0;
  const auto putRow = [&](std::int64_t startS, std::int64_t span, std::int64_t rowSent,
                          std::int64_t rowFailed, std::int64_t min, std::int64_t median,
                          std::int64_t max) {
    sqlite3_bind_int64(sample, 1, runId);
    sqlite3_bind_int64(sample, 2, startS);
    sqlite3_bind_int64(sample, 3, span);
    sqlite3_bind_int64(sample, 4, rowSent);
    sqlite3_bind_int64(sample, 5, rowFailed);
    const std::int64_t values[] = {min, median, max};
    for (int i = 0; i < 3; ++i)
      if (values[i] >= 0)
        sqlite3_bind_int64(sample, 6 + i, values[i]);
      else
        sqlite3_bind_null(sample, 6 + i);
    step(sample);
  };
  const auto flushMinute = [&] {
    if (minute < 0) return;
    std::int64_t median = -1;
    if (!medians.empty()) {
      std::nth_element(medians.begin(), medians.begin() + (medians.size() - 1) / 2, medians.end());
      median = medians[(medians.size() - 1) / 2];
    }
    putRow(minute, 60, sent, failed, lo, median, hi);
    ++figures.minuteRows;
    minute = -1;
    sent = failed = 0;
    lo = hi = -1;
    medians.clear();
  };
  for (int week = 0; week * 7 < kYearDays && ok; ++week) {
    const std::int64_t from = kYearStartS + week * 7 * 86400;
    const std::int64_t to = std::min(kYearEndS, from + 7 * 86400) - 600;
    runId = week + 1;
    sqlite3_bind_int64(run, 1, runId);
    sqlite3_bind_int64(run, 2, from * 1000);
    sqlite3_bind_int64(run, 3, to * 1000);
    sqlite3_bind_int64(run, 4, to * 1000);
    step(run);
    for (std::int64_t s = from; s < to && ok; ++s) {
      const std::int64_t inDay = (s - kYearStartS) % 86400, inHour = s % 3600;
      if (inDay == 3 * 3600) {
        sqlite3_bind_int64(gap, 1, runId);
        sqlite3_bind_int64(gap, 2, s * 1000);
        sqlite3_bind_int64(gap, 3, (s + 600) * 1000);
        step(gap);
      }
      if (inDay >= 3 * 3600 && inDay < 3 * 3600 + 600) continue;
      if (inHour == 1800) {
        sqlite3_bind_int64(outage, 1, runId);
        sqlite3_bind_int64(outage, 2, s * 1000);
        sqlite3_bind_int64(outage, 3, (s + 10) * 1000);
        step(outage);
        ++figures.outages;
      }
      const bool lost = inHour >= 1800 && inHour < 1810;
      noise = noise * 1103515245u + 12345u;
      const std::int64_t us = lost ? -1 : std::int64_t(800 + (noise >> 16) % 400);
      if (s >= foldBefore) {
        flushMinute();
        putRow(s, 1, 1, lost, us, us, us);
        ++figures.secondRows;
        continue;
      }
      if (s - s % 60 != minute) flushMinute();
      minute = s - s % 60;
      ++sent;
      failed += lost;
      if (us >= 0) {
        lo = lo < 0 ? us : std::min(lo, us);
        hi = std::max(hi, us);
        medians.push_back(us);
      }
    }
    flushMinute();
  }
  for (sqlite3_stmt* s : {run, sample, outage, gap}) sqlite3_finalize(s);
  ok = ok && RollUpAllMinutes(db) == SQLITE_OK && RollUpAllHours(db) == SQLITE_OK;
  ok = ok && sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr,
                          nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvex::bench;
  UseOffscreenPlatform();
  QApplication app(argc, argv);
  const HistorySpan week = Week();
  const std::int64_t weekFrom = kStartS * 1000, weekTo = (kStartS + kWeekS) * 1000;
  const QRect area(0, 0, 1600 + 74, 480);
  const int width = LayOutGraph(area).plot.width();
  QImage image(area.size(), QImage::Format_RGB32);
  GraphPaintOptions options;
  options.zone = QTimeZone::utc();

  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  if (!WriteDatabase(path, week)) {
    std::fprintf(stderr, "The bench's history file could not be written\n");
    return 1;
  }
  const auto read = [&path](std::int64_t fromMs, std::int64_t toMs, SampleRows rows) {
    HistoryReadOptions readOptions;
    readOptions.samples = rows;
    return ReadHistorySpan(path, QStringLiteral("bench.test"), fromMs, toMs, readOptions);
  };

  // Frames of a new span: the whole week, then panned by a tenth each time,
  // from what the window holds for a week (a row a minute, a week either
  // side, as it reads ahead), and for comparison from every second.
  const HistoryReadResult held =
      read(weekFrom - (weekTo - weekFrom), weekTo + (weekTo - weekFrom), SampleRows::Minutes);
  if (!held.span) {
    std::fprintf(stderr, "%s\n", qPrintable(held.error));
    return 1;
  }
  const auto timeFrames = [&](const HistorySpan& span, std::vector<double>& frames,
                              std::vector<double>& reduces) {
    for (int i = 0; i < 40; ++i) {
      const std::int64_t shift = (i % 10) * (weekTo - weekFrom) / 10 - (weekTo - weekFrom) / 2;
      QElapsedTimer t;
      t.start();
      const GraphReduction r = ReduceSpan(span, {weekFrom + shift, weekTo + shift, width}, weekTo);
      const double reduced = double(t.nsecsElapsed()) / 1e6;
      QPainter p(&image);
      PaintGraph(p, area, r, options);
      p.end();
      frames.push_back(double(t.nsecsElapsed()) / 1e6);
      reduces.push_back(reduced);
    }
  };
  std::vector<double> frames, reduces, secondFrames, secondReduces;
  timeFrames(*held.span, frames, reduces);
  timeFrames(week, secondFrames, secondReduces);
  PrintFigure("samples", std::int64_t(week.samples.size()));
  PrintFigure("minute_rows_held", std::int64_t(held.span->samples.size()));
  PrintFigure("width_px", std::int64_t(width));
  PrintFigure("frame_ms_median", Median(frames), 2);
  PrintFigure("frame_ms_max", *std::max_element(frames.begin(), frames.end()), 2);
  PrintFigure("reduce_ms_median", Median(reduces), 2);
  PrintFigure("frame_from_seconds_ms_median", Median(secondFrames), 2);

  // A cold read of a new span from the file, then its frame.
  {
    std::vector<double> reads;
    for (int i = 0; i < 5; ++i) {
      QElapsedTimer t;
      t.start();
      const HistoryReadResult cold = read(weekFrom - i * 1000, weekTo, SampleRows::Minutes);
      if (!cold.span) break;
      const GraphReduction r = ReduceSpan(*cold.span, {weekFrom, weekTo, width}, weekTo);
      QPainter p(&image);
      PaintGraph(p, area, r, options);
      p.end();
      reads.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    PrintFigure("cold_span_ms_median", Median(reads), 2);
    PrintFigure("cold_span_ms_max",
                reads.empty() ? 0.0 : *std::max_element(reads.begin(), reads.end()), 2);
  }

  // A year: All in a window just opened on the host (which holds its last
  // hour), timed from the click to the picture drawn; then frames after it
  // in that window, each moved by a tenth with the arrow keys.
  {
    // The year takes a while to write: a folder given as the argument keeps
    // it for the next run.
    QTemporaryDir yearFolder;
    const QString yearPath =
        (argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])) : QDir(yearFolder.path()))
            .filePath(QStringLiteral("graph-year.sqlite"));
    if (!QFileInfo::exists(yearPath)) {
      YearFigures year;
      QElapsedTimer written;
      written.start();
      if (!WriteYear(yearPath, year)) {
        std::fprintf(stderr, "The bench's year could not be written\n");
        return 1;
      }
      PrintFigure("year_second_rows", year.secondRows);
      PrintFigure("year_minute_rows", year.minuteRows);
      PrintFigure("year_outages", year.outages);
      PrintFigure("year_written_s", double(written.elapsed()) / 1000, 1);
    }
    const std::int64_t yearNowMs = kYearEndS * 1000 + 3'600'000;
    const ClockFunction previous = SetClock(
        [yearNowMs] { return QDateTime::fromMSecsSinceEpoch(yearNowMs, QTimeZone::utc()); });
    std::int64_t rowsRead = 0;
    const auto readYear = [&yearPath, &rowsRead](const QString& host, std::int64_t from,
                                                 std::int64_t to, SampleRows rows) {
      HistoryReadOptions readOptions;
      readOptions.samples = rows;
      HistoryReadResult result = ReadHistorySpan(yearPath, host, from, to, readOptions);
      if (result.span) rowsRead = result.span->samples.size();
      return result;
    };
    // Wall time, and the process's CPU time beside it: on a machine others
    // share, the wall time also counts their turns.
    std::vector<double> colds, frames, coldCpus, frameCpus;
    for (int i = 0; i < 5; ++i) {
      GraphWindow window;
      window.SetHistorySource(readYear);
      window.SetTimeZone(QTimeZone::utc());
      window.SetHost(QStringLiteral("year.test"));
      window.resize(area.width() + 24, 560);
      window.show();
      app.processEvents();
      auto* canvas = window.findChild<QWidget*>(QStringLiteral("GraphCanvas"));
      auto* allButton = window.findChild<QObject*>(QStringLiteral("Preset all"));
      QElapsedTimer t;
      t.start();
      const double cpu = ProcessCpuSeconds();
      QMetaObject::invokeMethod(allButton, "click");
      canvas->repaint();
      colds.push_back(double(t.nsecsElapsed()) / 1e6);
      coldCpus.push_back((ProcessCpuSeconds() - cpu) * 1000);
      if (i > 0) continue;
      const GraphView all = window.View();
      PrintFigure("year_all_days", double(all.toMs - all.fromMs) / 86'400'000, 2);
      PrintFigure("year_all_width_px", std::int64_t(all.width));
      PrintFigure("year_rows_held", rowsRead);
      // Back and forth by a tenth: the year stays nine tenths in view.
      for (int k = 0; k < 20; ++k) {
        QKeyEvent key(QEvent::KeyPress, k % 2 ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
        QElapsedTimer f;
        f.start();
        const double frameCpu = ProcessCpuSeconds();
        QApplication::sendEvent(canvas, &key);
        canvas->repaint();
        frames.push_back(double(f.nsecsElapsed()) / 1e6);
        frameCpus.push_back((ProcessCpuSeconds() - frameCpu) * 1000);
      }
      // For comparison: the same span's frame from a row a minute.
      const HistoryReadResult minutes =
          readYear(QStringLiteral("year.test"), all.fromMs - (all.toMs - all.fromMs),
                   all.toMs + (all.toMs - all.fromMs), SampleRows::Minutes);
      if (minutes.span) {
        std::vector<double> fromMinutes;
        for (int k = 0; k < 5; ++k) {
          QElapsedTimer f;
          f.start();
          const GraphReduction r = ReduceSpan(*minutes.span, all, yearNowMs);
          QPainter p(&image);
          PaintGraph(p, area, r, options);
          p.end();
          fromMinutes.push_back(double(f.nsecsElapsed()) / 1e6);
        }
        PrintFigure("year_frame_from_minutes_ms_median", Median(fromMinutes), 2);
      }
    }
    PrintFigure("year_all_cold_ms_median", Median(colds), 2);
    PrintFigure("year_all_cold_ms_max", *std::max_element(colds.begin(), colds.end()), 2);
    PrintFigure("year_all_cold_cpu_ms_median", Median(coldCpus), 2);
    PrintFigure("year_frame_ms_median", Median(frames), 2);
    PrintFigure("year_frame_ms_max", *std::max_element(frames.begin(), frames.end()), 2);
    PrintFigure("year_frame_cpu_ms_median", Median(frameCpus), 2);
    SetClock(previous);
  }

  // The window open on the week at one echo a second: CPU per update.
  std::int64_t nowMs = weekTo;
  SetClock([&nowMs] { return QDateTime::fromMSecsSinceEpoch(nowMs, QTimeZone::utc()); });
  GraphWindow graph;
  graph.SetHistorySource([&read](const QString&, std::int64_t from, std::int64_t to,
                                 SampleRows rows) { return read(from, to, rows); });
  graph.SetHost(QStringLiteral("bench.test"));
  graph.resize(area.width() + 24, 560);
  graph.show();
  app.processEvents();
  RunStart start;
  start.started = QDateTime::fromMSecsSinceEpoch(nowMs, QTimeZone::utc());
  start.hostText = QStringLiteral("bench.test");
  graph.Listener()->RunStarted(start);
  QMetaObject::invokeMethod(graph.findChild<QObject*>(QStringLiteral("Preset 7 days")), "click");
  app.processEvents();
  constexpr int kTicks = 120;
  const double cpu0 = ProcessCpuSeconds();
  for (int i = 0; i < kTicks; ++i) {
    nowMs += 1000;
    graph.Listener()->EchoCounted(
        {QDateTime::fromMSecsSinceEpoch(nowMs - 500, QTimeZone::utc()), 0, 900});
    graph.Tick();
    app.processEvents();
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  PrintFigure("open_window_cpu_ms_per_second", cpu * 1000 / kTicks, 3);
  PrintFigure("open_window_cpu_percent", cpu * 100 / kTicks, 3);
  return 0;
}
