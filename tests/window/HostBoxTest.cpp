// The host box as people use it: typed keys and clipboard pastes sent to
// the focused widget. It runs exactly the text typed or picked, keeps one
// line of printable text, and the history knows a host again next time.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "WindowFixture.h"
#include "log/QtPrinters.h"

namespace halvex::test {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

void WriteHistory(const QByteArray& bytes) {
  QFile file("lastping");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class HostBox : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ShowWithFocusOnTheHostBox();
    engine.after.status = 0;
  }
  void ShowWithFocusOnTheHostBox() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Find<QComboBox>("IPList")->setFocus();
    // The combo box holds the focus and hands keys on to its edit field.
    ASSERT_EQ(QApplication::focusWidget(), Find<QComboBox>("IPList"));
  }
  // A new window on the same folder, as at the next program start.
  void Restart() {
    window = std::make_unique<HalvexMain>(engine, CRegional());
    ShowWithFocusOnTheHostBox();
  }
  // Keys for every character; one outside ASCII comes as a key event that
  // carries only its text, as from an input method.
  static void Type(const QString& text) {
    for (const QChar c : text) {
      if (c.unicode() < 128)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
      else
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    }
  }
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  static void Paste(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    Key(Qt::Key_V, Qt::ControlModifier);
  }
  QString HostText() { return Find<QComboBox>("IPList")->currentText(); }
  // Enter in the host box starts the run; it ends at its third echo.
  void EnterRuns() {
    StopAt(static_cast<int>(engine.sent.size()) + 2);
    Key(Qt::Key_Return);
  }
};

struct PasteCase {
  const char* typed;      // typed before the paste
  int cursorLeft;         // Left presses before pasting
  const char* clipboard;  // what is pasted
  const char* expected;   // the box afterwards
  int expectedCursor;
};

TEST_F(HostBox, APasteKeepsOnlyTheTextBeforeItsFirstLineBreak) {
  const PasteCase cases[] = {
      {"", 0, "127.0.0.1\nLast Halvex was Stopped", "127.0.0.1", 9},
      {"", 0, "127.0.0.1\r\nx", "127.0.0.1", 9},
      {"", 0, "127.0.0.1\rx", "127.0.0.1", 9},
      {"", 0, "\nhost", "", 0},
      {"", 0, "127.0.\t0.1\x1b[2J", "127.0.0.1[2J", 12},
      {"", 0, "a\vb", "a", 1},
      {"ab", 1, "X\nY", "aXb", 2},
      {"ab", 0, "\x1bX", "abX", 3},
      {"host", 2, "\xe2\x80\xa8zz", "host", 2},  // U+2028 line separator
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.clipboard);
    Find<QComboBox>("IPList")->lineEdit()->clear();
    Type(QString::fromUtf8(c.typed));
    for (int i = 0; i < c.cursorLeft; ++i) Key(Qt::Key_Left);
    Paste(QString::fromUtf8(c.clipboard));
    EXPECT_EQ(HostText(), QString::fromUtf8(c.expected));
    EXPECT_EQ(Find<QComboBox>("IPList")->lineEdit()->cursorPosition(), c.expectedCursor);
  }
}

TEST_F(HostBox, APastedLineBreakForgesNoLogLineAndNoSecondHistoryEntry) {
  Paste("127.0.0.1\r\nLast Halvex was Stopped at \x1b]0;x\x07\nmore");
  EnterRuns();
  ASSERT_EQ(engine.sent.size(), 3);
  EXPECT_EQ(engine.sent[0].address, "127.0.0.1");
  const QByteArray log = LogBytes();
  EXPECT_EQ(log.count("Ping to : '127.0.0.1'    IP Address :"), 2);  // header and footer
  EXPECT_EQ(log.count("Last Halvex was Stopped"), 1);
  EXPECT_FALSE(log.contains('\x1b'));
  EXPECT_FALSE(log.contains("more"));
  EXPECT_EQ(ReadAll("lastping"), "\r\n127.0.0.1\r\n");
  EXPECT_TRUE(window->windowTitle().startsWith("127.0.0.1   Halvex"));

  // The next start finds the host and adds nothing.
  Restart();
  Paste("127.0.0.1\nmore");
  EnterRuns();
  EXPECT_EQ(ReadAll("lastping"), "\r\n127.0.0.1\r\n");
}

TEST_F(HostBox, AHostOutsideTheCodePageIsTheSameHostAtTheNextStart) {
  const QString host = QString::fromUtf8("\xe4\xbe\x8b.test");  // "例.test"
  Type(host);
  EXPECT_EQ(HostText(), host);
  EnterRuns();
  ASSERT_FALSE(engine.sent.isEmpty());
  EXPECT_EQ(engine.sent[0].address, host);
  EXPECT_EQ(ReadAll("lastping"), "\r\n?.test\r\n");
  for (int start = 0; start < 2; ++start) {
    Restart();
    Type(host);
    EnterRuns();
    EXPECT_EQ(engine.sent.last().address, host);
    EXPECT_EQ(ReadAll("lastping"), "\r\n?.test\r\n");  // no new entry
    EXPECT_EQ(HostText(), host);
  }
}

TEST_F(HostBox, TypingAPrefixOfAKnownHostRunsWhatWasTyped) {
  WriteHistory("\r\n127.0.0.10\r\n");
  Restart();
  Type("127.0.0.1");
  EXPECT_EQ(HostText(), "127.0.0.1");
  EnterRuns();
  ASSERT_FALSE(engine.sent.isEmpty());
  EXPECT_EQ(engine.sent[0].address, "127.0.0.1");
  EXPECT_TRUE(LogBytes().contains("Ping to : '127.0.0.1'"));
  EXPECT_EQ(ReadAll("lastping"), "\r\n127.0.0.1\r\n127.0.0.10\r\n");
}

TEST_F(HostBox, LeavingTheBoxKeepsTheLetterCaseThatWasTyped) {
  WriteHistory("\r\nLOCALHOST\r\n");
  Restart();
  Type("localhost");
  Key(Qt::Key_Tab);  // focus leaves the box
  EXPECT_NE(QApplication::focusWidget(), Find<QComboBox>("IPList"));
  EXPECT_EQ(HostText(), "localhost");
  StopAt(2);
  Click("StartPing");
  ASSERT_FALSE(engine.sent.isEmpty());
  EXPECT_EQ(engine.sent[0].address, "localhost");
  EXPECT_TRUE(LogBytes().contains("Ping to : 'localhost'"));
  EXPECT_EQ(ReadAll("lastping"), "\r\nlocalhost\r\nLOCALHOST\r\n");
}

TEST_F(HostBox, PickingAnEntryRunsThatEntry) {
  WriteHistory("\r\n127.0.0.10\r\n127.0.0.2\r\n");
  Restart();
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(HostText(), "127.0.0.2");
  EnterRuns();
  ASSERT_FALSE(engine.sent.isEmpty());
  EXPECT_EQ(engine.sent[0].address, "127.0.0.2");
  EXPECT_EQ(ReadAll("lastping"), "\r\n127.0.0.10\r\n127.0.0.2\r\n");
}

}  // namespace
}  // namespace halvex::test
