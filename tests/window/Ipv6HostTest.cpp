// IPv6 hosts in the window, with a scripted engine: what the run sends to,
// shows, logs and alerts with, typed the way a user types.
#include <QTest>

#include "WindowFixture.h"

namespace halvex::test {
namespace {

class Ipv6Host : public WindowFixture {
 protected:
  // Focuses the host box, empties it and types `host` key by key.
  void TypeHost(const QString& host) {
    QComboBox* list = Find<QComboBox>("IPList");
    list->setFocus();
    QLineEdit* edit = list->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, host);
    ASSERT_EQ(list->currentText(), host);
  }
  void TypeAndRun(const QString& host) {
    TypeHost(host);
    Click("StartPing");
  }
  QByteArray HeaderLine() {
    const QList<QByteArray> lines = LogBytes().split('\n');
    for (const QByteArray& line : lines)
      if (line.startsWith("Ping to : ")) return line.trimmed();
    return {};
  }
};

struct LiteralCase {
  const char* typed;
  const char* shown;
};

void PrintTo(const LiteralCase& row, std::ostream* out) { *out << '"' << row.typed << '"'; }

class Ipv6Literal : public Ipv6Host, public ::testing::WithParamInterface<LiteralCase> {};

// With IPOnly checked the typed literal is the run's address, in its one
// standard form: shown, sent to, logged and alerted with.
TEST_P(Ipv6Literal, RunsToTheStandardFormOfTheTypedAddress) {
  const LiteralCase& row = GetParam();
  ASSERT_TRUE(Find<QCheckBox>("IPOnly")->isChecked());
  Box("UserName")->setText("ops");
  engine.Add(1, 0);
  engine.Add(11, 11010);
  StopAt(11);
  TypeAndRun(QString::fromLatin1(row.typed));
  const QString shown = QString::fromLatin1(row.shown);
  EXPECT_EQ(Text("HostIp"), shown);
  ASSERT_FALSE(engine.sent.isEmpty());
  for (const SentEcho& echo : engine.sent) EXPECT_EQ(echo.address, shown);
  EXPECT_TRUE(engine.lookedUp.isEmpty());
  EXPECT_EQ(HeaderLine(), "Ping to : '" + QByteArray(row.typed) +
                              "'    IP Address :" + QByteArray(row.shown) +
                              "      PacketSize = 8000 bytes     TimeOut = 500ms    Ping Delay = "
                              "0ms");
  ASSERT_EQ(processes.started.size(), 1);
  EXPECT_EQ(processes.started[0].arguments.last(), shown);
  // The caption keeps the text as typed.
  EXPECT_TRUE(window->windowTitle().startsWith(QString::fromLatin1(row.typed) + "   "));
}

INSTANTIATE_TEST_SUITE_P(Texts, Ipv6Literal,
                         ::testing::Values(LiteralCase{"fd00:1::2", "fd00:1::2"},
                                           LiteralCase{"FD00:0001:0:0:0:0:0:0002", "fd00:1::2"},
                                           LiteralCase{"::1", "::1"},
                                           LiteralCase{"FE80::1%lo", "fe80::1%lo"}));

TEST_F(Ipv6Host, TextsThatAreNoIpv6LiteralStayAsTyped) {
  for (const char* typed : {"10.1", "127.0.0.1", "fd00::1::2", "Host:Name"}) {
    SCOPED_TRACE(typed);
    engine.sent.clear();
    engine.script.clear();
    engine.Add(1, 0);
    StopAt(1);
    TypeAndRun(QString::fromLatin1(typed));
    EXPECT_EQ(Text("HostIp"), QString::fromLatin1(typed));
    ASSERT_FALSE(engine.sent.isEmpty());
    EXPECT_EQ(engine.sent[0].address, QString::fromLatin1(typed));
  }
}

TEST_F(Ipv6Host, NameLookupAnswerGoesOutAsGiven) {
  Find<QCheckBox>("IPOnly")->setChecked(false);
  engine.resolvedAddress = QStringLiteral("fd00:1::2");
  engine.Add(1, 0);
  StopAt(1);
  TypeAndRun(QStringLiteral("v6only.example"));
  EXPECT_EQ(engine.lookedUp, QStringList{QStringLiteral("v6only.example")});
  EXPECT_EQ(Text("HostIp"), QStringLiteral("fd00:1::2"));
  EXPECT_EQ(engine.sent[0].address, QStringLiteral("fd00:1::2"));
}

TEST_F(Ipv6Host, AddressTooLongForTheBoxIsWholeInItsTooltip) {
  QLineEdit* hostIp = Box("HostIp");
  const QString ownTip = hostIp->toolTip();
  const QString longest = QStringLiteral("fd00:1234:5678:9abc:def0:1234:5678:9abc");
  ASSERT_GT(hostIp->fontMetrics().horizontalAdvance(longest), hostIp->width());
  struct TipCase {
    QString typed;
    QString tip;
  };
  const std::vector<TipCase> cases = {
      {longest, longest},
      {QStringLiteral("::1"), ownTip},  // fits: the box's own tooltip again
      {longest.toUpper(), longest},
      {QStringLiteral("127.0.0.1"), ownTip},
  };
  for (const TipCase& row : cases) {
    SCOPED_TRACE(row.typed.toStdString());
    engine.sent.clear();
    engine.script.clear();
    engine.Add(1, 0);
    StopAt(1);
    TypeAndRun(row.typed);
    EXPECT_EQ(hostIp->toolTip(), row.tip);
  }
}

}  // namespace
}  // namespace halvex::test
