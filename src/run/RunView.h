#pragma once
// What a ping run reads from whoever started it and shows back to them: the
// window's controls, or the options of a run without a window. Asked at the
// moment the run needs each, as the window's boxes were read; no widgets.

#include <QString>
#include <cstdint>

namespace halvex {

enum class EchoState { Idle, Answered, Failed };

class RunView {
 public:
  virtual ~RunView() = default;

  // The settings as entered; the run normalises them at its start.
  virtual QString HostText() const = 0;
  virtual QString SizeText() const = 0;
  virtual QString TimeoutText() const = 0;
  virtual QString DelayText() const = 0;
  // The constant payload byte; the window puts "0" in its box for a text
  // that is not a hex byte.
  virtual std::uint8_t PayloadByte() = 0;
  // Read at every echo and every failure: these may change during a run.
  virtual bool SequencePayload() const = 0;
  virtual bool StopAfterError() const = 0;
  virtual bool ConsoleAlert() const = 0;
  virtual QString UserName() const = 0;
  // False when only the second's tick shows the good count (fast runs).
  virtual bool ShowsEveryGoodCount() const = 0;

  virtual void ShowBusy(bool busy) = 0;
  // The normalised settings, each in its box.
  virtual void ShowRunSettings(const QString& size, const QString& timeout,
                               const QString& delay) = 0;
  // A run under way locks its settings and offers Stop; idle offers Start.
  virtual void ShowRunning(bool running) = 0;
  virtual void RememberHost() = 0;
  virtual void ShowTarget(const QString& host, const QString& address) = 0;
  virtual void ShowStartTime(const QString& text) = 0;
  virtual void ShowStopTime(const QString& text) = 0;
  virtual void ShowStatus(const QString& text) = 0;
  virtual void ShowMaxRoundTrip(const QString& text) = 0;
  virtual void ShowGoodCount(const QString& text) = 0;
  virtual void ShowFailureCount(const QString& text) = 0;
  virtual void ShowFailureRate(const QString& text) = 0;
  virtual void ShowBitRate(const QString& text) = 0;
  virtual void ShowEchoState(EchoState state) = 0;
  // Once a second: the payload byte's text in its tidy form.
  virtual void TidyPayloadByte() = 0;
  // Log records are held (failing), or written again; `lastError` is the
  // errno of the last failed write.
  virtual void ShowLogWriteFailure(bool failing, qsizetype held, int lastError) = 0;
  // No socket could be opened: why, and what to do.
  virtual void ShowStartFailure(const QString& text, const QString& advice) = 0;
  virtual void ShowCleanupFailure(const QString& text) = 0;
};

}  // namespace halvex
