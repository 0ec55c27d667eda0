#pragma once
// The About dialog: title, version, maker, and a button that starts the
// system information tool.

#include <QDialog>
#include <memory>

#include "platform/Registry.h"

namespace Ui {
class HalvexAbout;
}

namespace halvex {

class HalvexAbout : public QDialog {
  Q_OBJECT
 public:
  explicit HalvexAbout(QWidget* owner = nullptr);
  ~HalvexAbout() override;

  // The registry that System Info reads: the system's unless replaced here.
  // The registry must outlive the dialog.
  void SetRegistry(const Registry& registry);

 private:
  void Load();
  void OnSysInfoClicked();

  std::unique_ptr<::Ui::HalvexAbout> ui_;
  const Registry* registry_;
};

// Where the dialog opens, relative to the top left corner of the main
// window's frame: 1650 twips to the right and 350 twips down.
constexpr QPoint kAboutOffset(110, 23);

// Opens the dialog modal over the main window, placed by kAboutOffset, and
// returns at once: the window's own work (a ping run) goes on meanwhile.
// The dialog destroys itself once it has been closed, so each opening
// starts afresh.
HalvexAbout* ShowAboutDialog(QWidget* mainWindow);

}  // namespace halvex
