#pragma once
// The log file chooser: a name box, the volumes, a folder list and the
// "*.txt" files of the folder. OK takes the name (creating its folder and
// moving the current directory there), a double click on a file takes it
// as it is, Cancel changes nothing.

#include <QDialog>
#include <QString>
#include <memory>

#include "log/LogTarget.h"

class QListWidgetItem;

namespace halvex {

namespace Ui {
class File2Save;
}

class File2Save : public QDialog {
  Q_OBJECT

 public:
  File2Save(LogTarget& target, QWidget* parent);
  ~File2Save() override;

  // The folder Dir1 shows.
  QString Dir1Path() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Load();
  void Drive1Change();
  void Dir1Change();
  void File1Click(const QListWidgetItem* item);
  void File1DblClick(const QListWidgetItem* item);
  void OKButtonClick();

  // Shows a folder in Dir1 and its files in File1; an unreadable folder
  // leaves both lists empty.
  void ShowFolder(const QString& folder);
  void ListFiles();
  QString PathInDir1(const QString& name) const;

  LogTarget& target_;
  std::unique_ptr<Ui::File2Save> ui_;
  QString dir1Path_;
};

// The SaveLogFile button: opens the chooser modally over the main window,
// its top-left corner on the main window's, and returns when it has closed.
void ShowLogFileChooser(LogTarget& target, QWidget* mainWindow);

}  // namespace halvex
