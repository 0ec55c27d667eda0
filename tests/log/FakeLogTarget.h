#pragma once
// Stands in for the main window: holds the caption, the path, the box and
// the switch, and counts how often the box's click handler ran.

#include <QString>

#include "log/LogTarget.h"

namespace halvex::test {

class FakeLogTarget : public LogTarget {
 public:
  QString LogFileCaption() const override { return caption; }
  void SetLogFileCaption(const QString& text) override { caption = text; }
  void SetLogFilePath(const QString& text) override { path = text; }
  QString LogFilePath() const override { return path; }
  void CheckLogFileYesNo() override {
    if (checked) return;  // same value: the click handler does not run
    checked = true;
    ++clickHandlerRuns;
    enabled = true;  // what LogFileYesNo's click handler does
  }
  void SetLogEnabled(bool on) override {
    enabled = on;
    ++setEnabledCalls;
  }

  QString caption;
  QString path;
  bool checked = false;
  bool enabled = false;
  int clickHandlerRuns = 0;
  int setEnabledCalls = 0;
};

}  // namespace halvex::test
