#pragma once
// A main window on the offscreen platform, in a temporary current folder,
// with a scripted echo engine, a fixed clock and recorders for message boxes
// and process starts.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "window/HalvexMain.h"
#include "platform/Regional.h"
#include "support/Recorders.h"
#include "support/ScriptedEchoEngine.h"

namespace halvex::test {

inline Regional CRegional() { return Regional{}; }

// A box's background and text colour as the window set them.
inline QColor Back(QLineEdit* box) { return box->palette().color(QPalette::Base); }
inline QColor Fore(QLineEdit* box) { return box->palette().color(QPalette::Text); }

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    window = std::make_unique<HalvexMain>(engine, CRegional());
  }

  void TearDown() override {
    window.reset();
    QDir::setCurrent(previousFolder);
  }

  template <typename T>
  T* Find(const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QLineEdit* Box(const char* name) { return Find<QLineEdit>(name); }
  QString Text(const char* name) { return Box(name)->text(); }
  void Click(const char* name) { Find<QPushButton>(name)->click(); }

  // Runs `action` at the next yield of the window, as a user's click would.
  static void Later(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }
  void StopAt(int echo) {
    engine.At(echo, [this] { Later([this] { Click("StopPing"); }); });
  }

  // Types the host and presses Start Ping; returns when the run has ended.
  void StartRun(const QString& host = QStringLiteral("127.0.0.1")) {
    Find<QComboBox>("IPList")->setEditText(host);
    Click("StartPing");
  }

  QByteArray LogBytes() {
    QFile file(window->State().LogFilePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  QTemporaryDir folder;
  QString previousFolder;
  ScriptedEchoEngine engine;
  MessageBoxRecorder boxes;
  ProcessRecorder processes;
  FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(15, 30, 5))};
  std::unique_ptr<HalvexMain> window;
};

}  // namespace halvex::test
