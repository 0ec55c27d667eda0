#include "run/DegradedDetector.h"

#include <algorithm>
#include <limits>

namespace halvex {
namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
constexpr std::int32_t kUsualSecondsNeeded = 10 * 60;

std::int64_t FloorDiv(std::int64_t value, std::int64_t by) {
  const std::int64_t quotient = value / by;
  return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

QDateTime At(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

DegradedKind KindOf(bool loss, bool latency) {
  if (loss && latency) return DegradedKind::Both;
  return latency ? DegradedKind::Latency : DegradedKind::Loss;
}

void TakeWorst(double& lossPct, std::optional<std::int64_t>& medianUs, double otherLossPct,
               const std::optional<std::int64_t>& otherMedianUs) {
  lossPct = std::max(lossPct, otherLossPct);
  if (otherMedianUs && (!medianUs || *otherMedianUs > *medianUs)) medianUs = otherMedianUs;
}

}  // namespace

void DegradedDetector::Start(const DegradedThresholds& thresholds, const QDateTime& started) {
  thresholds_ = thresholds;
  startedMs_ = started.toMSecsSinceEpoch();
  running_ = true;
  spell_.reset();
  minute_.reset();
  minuteTrips_.Clear();
  minuteSeconds_ = 0;
  ownMinutes_.clear();
  seed_.clear();
  usualUs_.reset();
  Restart();
}

void DegradedDetector::SeedUsual(std::vector<UsualStretch> stretches) {
  seed_ = std::move(stretches);
  ReckonUsual(open_ ? *open_ * 1000 : startedMs_);
}

void DegradedDetector::SetThresholds(const DegradedThresholds& thresholds) {
  if (running_ && thresholds_.enabled) {
    if (open_) CloseSecond();
    if (spell_) EndSpell(std::numeric_limits<std::int64_t>::max());
  }
  thresholds_ = thresholds;
  if (running_) Restart();
}

void DegradedDetector::Restart() {
  ring_.clear();
  windowSent_ = windowFailed_ = 0;
  window_.Clear();
  open_.reset();
  openSecond_ = Second{};
  openTouched_.clear();
  if (!thresholds_.enabled) {
    openCounts_.clear();
    return;
  }
  ring_.resize(static_cast<std::size_t>(std::clamp(thresholds_.windowS, 1, 3600)));
  openCounts_.assign(RttHistogram::kBuckets, 0);
}

void DegradedDetector::Echo(const EchoOutcome& echo) {
  if (!running_ || !thresholds_.enabled) return;
  const QDateTime& when = echo.judged.isValid() ? echo.judged : echo.sent;
  if (!when.isValid()) return;
  const std::int64_t second = FloorDiv(when.toMSecsSinceEpoch(), 1000);
  if (!open_) {
    open_ = second;
    watchedSince_ = second;
    openSecond_.index = second;
  } else if (second > *open_) {
    CloseSecondsBefore(second);
  }
  // An echo stamped before the open second (the clock set back by less than
  // a step) is counted in it.
  ++openSecond_.sent;
  if (echo.status != 0) {
    ++openSecond_.failed;
    return;
  }
  const int bucket = RttHistogram::BucketOf(echo.roundTripUs);
  if (openCounts_[static_cast<std::size_t>(bucket)]++ == 0)
    openTouched_.push_back(static_cast<std::uint16_t>(bucket));
}

void DegradedDetector::CloseSecondsBefore(std::int64_t second) {
  const auto window = static_cast<std::int64_t>(ring_.size());
  std::int64_t closed = 0;
  while (*open_ < second) {
    CloseSecond();
    // Past two windows without echoes the window is empty and no spell is
    // open: the seconds between change nothing.
    if (++closed > 2 * window + 2 && !spell_ && windowSent_ == 0) {
      open_ = second;
      openSecond_.index = second;
    }
  }
}

void DegradedDetector::CloseSecond() {
  const std::int64_t s = *open_;
  const auto window = static_cast<std::int64_t>(ring_.size());
  Second& slot = ring_[static_cast<std::size_t>(((s % window) + window) % window)];
  // The second that leaves the window.
  windowSent_ -= slot.sent;
  windowFailed_ -= slot.failed;
  for (const Entry& e : slot.roundTrips) window_.Remove(e.bucket, e.count);
  slot.index = s;
  slot.sent = openSecond_.sent;
  slot.failed = openSecond_.failed;
  slot.roundTrips.clear();
  for (const std::uint16_t bucket : openTouched_) {
    std::uint32_t& count = openCounts_[bucket];
    slot.roundTrips.push_back({bucket, count});
    window_.Add(bucket, count);
    count = 0;
  }
  openTouched_.clear();
  windowSent_ += slot.sent;
  windowFailed_ += slot.failed;

  // The usual: the second goes into its minute.
  const std::int64_t minute = FloorDiv(s, 60);
  if (minute_ && *minute_ != minute) FinishMinute();
  minute_ = minute;
  for (const Entry& e : slot.roundTrips) minuteTrips_.Add(e.bucket, e.count);
  if (!slot.roundTrips.empty()) ++minuteSeconds_;

  if (s - watchedSince_ + 1 >= window) {
    const WindowFigures f = Judge();
    const bool crossing = f.loss || f.latency;
    if (!spell_ && crossing) {
      spell_ = Spell{};
      Spell& spell = *spell_;
      spell.first = spell.last = s;
      spell.loss = f.loss;
      spell.latency = f.latency;
      TakeIn(spell, slot);
      spell.worstLossPct = f.lossPct;
      spell.worstMedianUs = f.medianUs;
      DegradedStart start;
      start.began = At(s * 1000);
      start.kind = KindOf(f.loss, f.latency);
      start.windowLossPct = f.lossPct;
      start.windowMedianUs = f.medianUs;
      start.usualMedianUs = usualUs_;
      tell_.DegradedBegan(start);
    } else if (spell_ && crossing) {
      Spell& spell = *spell_;
      // The seconds since the last crossing one are in the spell after all.
      for (std::int64_t t = spell.last + 1; t <= s; ++t) {
        const Second& held = ring_[static_cast<std::size_t>(((t % window) + window) % window)];
        if (held.index == t) TakeIn(spell, held);
      }
      TakeWorst(spell.worstLossPct, spell.worstMedianUs, spell.pendingLossPct,
                spell.pendingMedianUs);
      TakeWorst(spell.worstLossPct, spell.worstMedianUs, f.lossPct, f.medianUs);
      spell.pendingLossPct = 0;
      spell.pendingMedianUs.reset();
      spell.last = s;
      spell.loss = spell.loss || f.loss;
      spell.latency = spell.latency || f.latency;
    } else if (spell_) {
      TakeWorst(spell_->pendingLossPct, spell_->pendingMedianUs, f.lossPct, f.medianUs);
      if (s - spell_->last >= window) EndSpell(std::numeric_limits<std::int64_t>::max());
    }
  }

  open_ = s + 1;
  openSecond_.index = s + 1;
  openSecond_.sent = openSecond_.failed = 0;
}

DegradedDetector::WindowFigures DegradedDetector::Judge() const {
  WindowFigures f;
  if (windowSent_ > 0) {
    f.lossPct = 100.0 * double(windowFailed_) / double(windowSent_);
    f.loss = 100.0 * double(windowFailed_) >= thresholds_.lossPct * double(windowSent_);
  }
  f.medianUs = window_.Percentile(0.5);
  if (!f.medianUs) return f;
  if (thresholds_.fixedRttMs) {
    f.latency = *f.medianUs >= std::int64_t(*thresholds_.fixedRttMs) * 1000;
  } else if (usualUs_) {
    f.latency = double(*f.medianUs) >= thresholds_.usualFactor * double(*usualUs_) &&
                *f.medianUs >= *usualUs_ + std::int64_t(thresholds_.usualMarginMs) * 1000;
  }
  return f;
}

void DegradedDetector::TakeIn(Spell& spell, const Second& second) {
  spell.sent += second.sent;
  spell.failed += second.failed;
  for (const Entry& e : second.roundTrips) spell.roundTrips.Add(e.bucket, e.count);
}

void DegradedDetector::EndSpell(std::int64_t limitMs) {
  const Spell& spell = *spell_;
  const std::int64_t beganMs = spell.first * 1000;
  const std::int64_t endedMs = std::max(beganMs, std::min((spell.last + 1) * 1000, limitMs));
  DegradedSpell told;
  told.began = At(beganMs);
  told.ended = At(endedMs);
  told.kept = endedMs - beganMs >= std::int64_t(ring_.size()) * 1000;
  told.kind = KindOf(spell.loss, spell.latency);
  const auto clampToInt = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
  };
  told.sent = clampToInt(spell.sent);
  told.failed = clampToInt(spell.failed);
  told.lossPct = spell.sent > 0 ? 100.0 * double(spell.failed) / double(spell.sent) : 0;
  told.rttMedianUs = spell.roundTrips.Percentile(0.5);
  told.rttP95Us = spell.roundTrips.Percentile(0.95);
  told.worstLossPct = spell.worstLossPct;
  told.worstMedianUs = spell.worstMedianUs;
  spell_.reset();
  tell_.DegradedEnded(told);
}

void DegradedDetector::Gap(const WatchGapSeen& gap) {
  if (!running_ || !thresholds_.enabled) return;
  if (open_) CloseSecond();
  // A spell cannot outlast the watch: it ends at the gap's start at the latest.
  if (spell_) EndSpell(gap.began.toMSecsSinceEpoch());
  Restart();
}

void DegradedDetector::Stop(const QDateTime& stopped) {
  if (!running_) return;
  if (thresholds_.enabled) {
    if (open_) CloseSecond();
    if (spell_) EndSpell(stopped.toMSecsSinceEpoch());
  }
  running_ = false;
  // What a stopped run needs no more.
  ring_.clear();
  ring_.shrink_to_fit();
  openCounts_.clear();
  openCounts_.shrink_to_fit();
}

void DegradedDetector::FinishMinute() {
  if (minuteTrips_.Count() > 0) {
    UsualStretch stretch;
    stretch.startMs = *minute_ * 60'000;
    stretch.medianUs = *minuteTrips_.Percentile(0.5);
    stretch.answered = static_cast<std::int32_t>(minuteTrips_.Count());
    stretch.seconds = minuteSeconds_;
    ownMinutes_.push_back(stretch);
  }
  minuteTrips_.Clear();
  minuteSeconds_ = 0;
  const std::int64_t nowMs = (*minute_ + 1) * 60'000;
  while (!ownMinutes_.empty() && ownMinutes_.front().startMs < nowMs - kDayMs)
    ownMinutes_.pop_front();
  ReckonUsual(nowMs);
}

void DegradedDetector::ReckonUsual(std::int64_t nowMs) {
  std::vector<std::pair<std::int64_t, std::int64_t>> weighted;  // median, answered
  std::int64_t seconds = 0, total = 0;
  const auto take = [&](const UsualStretch& s) {
    if (s.answered <= 0 || s.startMs < nowMs - kDayMs) return;
    weighted.emplace_back(s.medianUs, s.answered);
    seconds += s.seconds;
    total += s.answered;
  };
  for (const UsualStretch& s : seed_) take(s);
  for (const UsualStretch& s : ownMinutes_) take(s);
  usualUs_.reset();
  if (seconds < kUsualSecondsNeeded || total <= 0) return;
  std::sort(weighted.begin(), weighted.end());
  // The smallest median whose running weight reaches half the whole.
  std::int64_t running = 0;
  for (const auto& [median, weight] : weighted) {
    running += weight;
    if (2 * running >= total) {
      usualUs_ = median;
      return;
    }
  }
}

}  // namespace halvex
