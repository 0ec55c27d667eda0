#pragma once
// Gives a run's degraded-spell detector the host's usual round trip from
// the echo history as the run starts, so the relative latency rule holds
// from the first window and not only after ten minutes of this run.

#include <QString>

#include "run/PingRun.h"
#include "run/RunEvents.h"

namespace halvex {

class UsualRoundTripSeed final : public RunListener {
 public:
  UsualRoundTripSeed(PingRun& run, QString historyPath)
      : run_(run), historyPath_(std::move(historyPath)) {}

  // Reads the 24 hours before the run's start (this run has nothing in the
  // file yet); a file that cannot be read seeds nothing.
  void RunStarted(const RunStart& start) override;

 private:
  PingRun& run_;
  QString historyPath_;
};

}  // namespace halvex
