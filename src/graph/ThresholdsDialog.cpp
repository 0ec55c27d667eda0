#include "graph/ThresholdsDialog.h"

#include <QPushButton>

#include "graph/ThresholdsInput.h"
#include "ui_ThresholdsDialog.h"

namespace halvex {

ThresholdsDialog::ThresholdsDialog(const DegradedThresholds& shown, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<::Ui::ThresholdsDialog>()) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("ThresholdsDialog"));
  const ThresholdsFields fields = FieldsOf(shown);
  ui->DegradedOn->setChecked(fields.enabled);
  ui->LossPct->setText(fields.lossPct);
  ui->WindowSeconds->setText(fields.windowS);
  ui->FixedRtt->setChecked(fields.fixedRtt);
  ui->RelativeRtt->setChecked(!fields.fixedRtt);
  ui->FixedRttMs->setText(fields.fixedRtt ? fields.fixedRttMs : QString());
  ui->Refusal->hide();
  connect(ui->Buttons, &QDialogButtonBox::accepted, this, &ThresholdsDialog::accept);
  connect(ui->Buttons, &QDialogButtonBox::rejected, this, &ThresholdsDialog::reject);
  connect(ui->FixedRtt, &QRadioButton::toggled, this, [this] { FollowChoices(); });
  FollowChoices();
  ui->LossPct->setFocus();
}

ThresholdsDialog::~ThresholdsDialog() = default;

void ThresholdsDialog::FollowChoices() {
  // The numbers stay editable with detection off: they are kept for when
  // it is turned on again.
  ui->FixedRttMs->setEnabled(ui->FixedRtt->isChecked());
}

void ThresholdsDialog::accept() {
  ThresholdsFields fields;
  fields.enabled = ui->DegradedOn->isChecked();
  fields.lossPct = ui->LossPct->text();
  fields.windowS = ui->WindowSeconds->text();
  fields.fixedRtt = ui->FixedRtt->isChecked();
  fields.fixedRttMs = ui->FixedRttMs->text();
  const ThresholdsReading read = ReadThresholds(fields);
  if (!read.thresholds) {
    // With detection off the numbers wait unused, but they are kept, so
    // they must be good ones too.
    ui->Refusal->setText(read.reason);
    ui->Refusal->show();
    QLineEdit* field = read.field == ThresholdsField::Window     ? ui->WindowSeconds
                       : read.field == ThresholdsField::FixedRtt ? ui->FixedRttMs
                                                                 : ui->LossPct;
    field->setFocus();
    field->selectAll();
    return;
  }
  accepted_ = read.thresholds;
  QDialog::accept();
}

}  // namespace halvex
