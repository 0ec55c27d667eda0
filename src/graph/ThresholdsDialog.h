#pragma once
// The Thresholds dialog of the graph window: when a stretch of answered
// echoes counts as degraded. Its form is ThresholdsDialog.ui; its rules are
// ThresholdsInput's. OK with a bad value keeps the dialog open, says why
// and puts the cursor in the field.

#include <QDialog>
#include <memory>
#include <optional>

#include "run/DegradedSpell.h"

namespace Ui {
class ThresholdsDialog;
}

namespace halvex {

class ThresholdsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ThresholdsDialog(const DegradedThresholds& shown, QWidget* parent = nullptr);
  ~ThresholdsDialog() override;

  // What OK accepted; absent before that.
  std::optional<DegradedThresholds> Accepted() const { return accepted_; }

  void accept() override;

 private:
  void FollowChoices();

  std::unique_ptr<::Ui::ThresholdsDialog> ui;
  std::optional<DegradedThresholds> accepted_;
};

}  // namespace halvex
