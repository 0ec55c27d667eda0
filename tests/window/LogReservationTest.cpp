// The default log name of a window: taken at load so that two windows in one
// folder never write into one log, and given back at the end (or when the
// user chooses another log) when nothing was written to it.
#include <QApplication>
#include <QDialog>

#include "WindowFixture.h"

namespace halvex::test {
namespace {

using LogReservation = WindowFixture;

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs `action` on the modal dialog that the next click opens.
void OnNextDialog(std::function<void(QDialog*)> action) {
  QTimer::singleShot(0, [action] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    action(dialog);
  });
}

TEST_F(LogReservation, TwoWindowsInOneFolderLogIntoTwoFiles) {
  const QString first = QDir(folder.path()).filePath("HalvexLog.txt");
  const QString second = QDir(folder.path()).filePath("HalvexLog1.txt");
  ASSERT_EQ(window->State().LogFilePath, first);
  EXPECT_EQ(FileBytes(first), "") << "the name is taken from the load on";

  ScriptedEchoEngine otherEngine;
  auto other = std::make_unique<HalvexMain>(otherEngine, CRegional());
  EXPECT_EQ(other->State().LogFilePath, second);
  EXPECT_EQ(FileBytes(second), "");

  // A run in each window goes into its own file only.
  StopAt(1);
  StartRun("127.0.0.1");
  otherEngine.At(1, [&] { Later([&] { other->findChild<QPushButton*>("StopPing")->click(); }); });
  other->findChild<QComboBox*>("IPList")->setEditText("127.0.0.2");
  other->findChild<QPushButton*>("StartPing")->click();

  const QByteArray firstLog = FileBytes(first);
  const QByteArray secondLog = FileBytes(second);
  EXPECT_EQ(firstLog.count("Last Halvex was Started at "), 1);
  EXPECT_EQ(firstLog.count("Last Halvex was Stopped at "), 1);
  EXPECT_EQ(firstLog.count("Ping to : '127.0.0.1'"), 2);
  EXPECT_FALSE(firstLog.contains("127.0.0.2"));
  EXPECT_EQ(secondLog.count("Last Halvex was Started at "), 1);
  EXPECT_EQ(secondLog.count("Ping to : '127.0.0.2'"), 2);
  EXPECT_FALSE(secondLog.contains("127.0.0.1'"));

  other->close();
  window->close();
  EXPECT_EQ(FileBytes(first), firstLog) << "a written log stays as it is";
  EXPECT_EQ(FileBytes(second), secondLog);
}

// Opening and closing the program leaves no empty log behind, whichever way
// the window ends, also when a run was made with logging switched off.
TEST_F(LogReservation, AnUnwrittenLogIsGoneWhenTheWindowEnds) {
  const QString path = window->State().LogFilePath;
  ASSERT_TRUE(QFileInfo::exists(path));
  window->close();
  EXPECT_FALSE(QFileInfo::exists(path)) << "closed";

  window = std::make_unique<HalvexMain>(engine, CRegional());
  ASSERT_EQ(window->State().LogFilePath, path);
  ASSERT_TRUE(QFileInfo::exists(path));
  Find<QCheckBox>("LogFileYesNo")->click();  // logging off
  StopAt(1);
  StartRun();
  EXPECT_EQ(FileBytes(path), "");
  window.reset();
  EXPECT_FALSE(QFileInfo::exists(path)) << "destroyed";
}

// The file is removed only when it is still empty: what another program
// wrote into it stays.
TEST_F(LogReservation, ALogWrittenByAnotherProgramStays) {
  const QString path = window->State().LogFilePath;
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("kept\r\n");
  }
  window->close();
  EXPECT_EQ(FileBytes(path), "kept\r\n");
}

TEST_F(LogReservation, ChoosingAnotherLogGivesTheDefaultNameBack) {
  const QString reserved = window->State().LogFilePath;
  const QString chosen = QDir(folder.path()).filePath("chosen.txt");
  OnNextDialog([&](QDialog* dialog) {
    dialog->findChild<QLineEdit*>("FileName")->setText(chosen);
    dialog->findChild<QPushButton*>("OKButton")->click();
  });
  Click("SaveLogFile");
  ASSERT_EQ(window->State().LogFilePath, chosen);
  EXPECT_FALSE(QFileInfo::exists(reserved)) << "the unwritten default stays behind";
  EXPECT_FALSE(QFileInfo::exists(chosen)) << "a chosen name is not reserved";
  window->close();
  EXPECT_FALSE(QFileInfo::exists(chosen));
}

// OK on the name the window already has keeps it, and Cancel changes
// nothing: the name stays taken until the window ends.
TEST_F(LogReservation, KeepingTheDefaultNameKeepsItTaken) {
  const QString reserved = window->State().LogFilePath;
  OnNextDialog([](QDialog* dialog) { dialog->findChild<QPushButton*>("OKButton")->click(); });
  Click("SaveLogFile");
  ASSERT_EQ(window->State().LogFilePath, reserved);
  EXPECT_TRUE(QFileInfo::exists(reserved));
  OnNextDialog([](QDialog* dialog) { dialog->findChild<QPushButton*>("CancelButton")->click(); });
  Click("SaveLogFile");
  EXPECT_TRUE(QFileInfo::exists(reserved));

  ScriptedEchoEngine otherEngine;
  HalvexMain other(otherEngine, CRegional());
  EXPECT_NE(other.State().LogFilePath, reserved);
  window->close();
  EXPECT_FALSE(QFileInfo::exists(reserved));
}

}  // namespace
}  // namespace halvex::test
