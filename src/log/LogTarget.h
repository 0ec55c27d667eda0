#pragma once
// What the log file chooser reads and changes in the main window: the
// caption of the FileSaved button, the LogFileYesNo box, LogFilePath and
// LogEnabled. A small interface keeps the dialog free of the main window.

#include <QString>

namespace halvex {

class LogTarget {
 public:
  virtual ~LogTarget() = default;
  // Caption of FileSaved: the path the main window shows.
  virtual QString LogFileCaption() const = 0;
  virtual void SetLogFileCaption(const QString& caption) = 0;
  virtual void SetLogFilePath(const QString& path) = 0;
  virtual QString LogFilePath() const = 0;
  // Checks LogFileYesNo; its click handler runs when the value changes.
  virtual void CheckLogFileYesNo() = 0;
  virtual void SetLogEnabled(bool enabled) = 0;
};

}  // namespace halvex
