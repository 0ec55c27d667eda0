// The main window at rest: its defaults after load and its input handlers.
#include <QButtonGroup>
#include <QTest>

#include "window/WindowHelpers.h"
#include "WindowFixture.h"

namespace halvex::test {
namespace {

using MainWindow = WindowFixture;

TEST_F(MainWindow, LoadsWithItsDefaults) {
  EXPECT_EQ(window->windowTitle(), "Halvex   V1.2.0.0");
  EXPECT_EQ(window->State().BaseCaption, "Halvex   V1.2.0.0");
  EXPECT_EQ(Find<QLabel>("Label1")->text(), "IP Address Only :");
  EXPECT_TRUE(Find<QLabel>("Label6")->isHidden());
  EXPECT_TRUE(Box("HostIp")->isHidden());
  EXPECT_EQ(Find<QComboBox>("IPList")->toolTip(), " Enter an IP address ");
  EXPECT_FALSE(Find<QPushButton>("StartPing")->isHidden());
  EXPECT_TRUE(Find<QPushButton>("StopPing")->isHidden());
  EXPECT_TRUE(Find<QRadioButton>("DataType0")->isChecked());
  EXPECT_EQ(window->DataType().checkedId(), 0);
  EXPECT_TRUE(Find<QCheckBox>("IPOnly")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("LogFileYesNo")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("NetSend")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("StopAfterError")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("HighPer")->isChecked());
  EXPECT_TRUE(window->State().LogEnabled);
  EXPECT_FALSE(window->State().TooManyErrors);
  EXPECT_EQ(Find<QCheckBox>("NetSend")->toolTip(),
            " Check to send message to the 'User' while more then 10 errors will continuously occur ");
  EXPECT_EQ(Text("Bytes2Send"), "8000");
  EXPECT_EQ(Text("TimeOut"), "500");
  EXPECT_EQ(Text("DelayCount"), "0");
  EXPECT_EQ(Text("Data2Send"), "FF");
  EXPECT_EQ(Text("GoodPing"), "0");
  EXPECT_EQ(Text("BadPing"), "0");
  EXPECT_EQ(Text("PingRate"), "0");
  EXPECT_EQ(Find<QLabel>("DataSequence")->text(), "1 to FF");
  const QString expectedLog = QDir(folder.path()).filePath("HalvexLog.txt");
  EXPECT_EQ(window->State().LogFilePath, expectedLog);
  EXPECT_EQ(window->LogFileCaption(), expectedLog);
  EXPECT_FALSE(window->Timer1().isActive());
  EXPECT_EQ(window->Timer1Tag(), "0");
  EXPECT_EQ(window->size(), QSize(606, 287));
}

TEST_F(MainWindow, TooltipsAndCaptionsAreExact) {
  const std::pair<const char*, const char*> tips[] = {
      {"Bytes2Send", " Enter value between 1 to 8000 "},
      {"TimeOut", " Enter a positive value (> 0) "},
      {"DelayCount", " Enter value between 0 to 100 "},
      {"StartPing", " Click to Start the Ping "},
      {"StopPing", " Click to Stop the Ping "},
      {"GoodPing", " Count the total 'Good Ping' "},
      {"BadPing", " Count the total 'Bad Ping' "},
      {"Percentage", " Show the Failure rate "},
      {"PingRate", " Show the average bit rate "},
      {"StopAfterError", " Check to stop Halvex after the first ping error "},
      {"HighPer", " Check for speed up the Bit Rate"},
      {"PingStatus", " Show the Error message of the last failed Ping "},
      {"MaxReplyTime", " Show the Maximum Round Trip Delay "},
      {"Data2Send", " Enter value between 0 to FF "},
      {"UserName", " Enter a PC station or User name you want the message to be sent to "},
      {"LogFileYesNo", " UnCheck to disable Logging "},
      {"SaveLogFile", " Click to change the file name "},
      {"FileSaved", " Click to open the LogFile "},
      {"Help", " About Halvex "},
      {"ExitButton", " Exit Halvex "},
  };
  for (const auto& [name, tip] : tips)
    EXPECT_EQ(window->findChild<QWidget*>(name)->toolTip(), tip) << name;

  const std::pair<const char*, const char*> labels[] = {
      {"Label6", "IP Address :"},        {"Label11", "Packet Size :"},
      {"Label7", "Ping TimeOut in ms :"}, {"Label8", "Ping Interval (x10ms) :"},
      {"Label9", "Pass :"},              {"Label10", "Fail :"},
      {"Label12", "Bit Rate :"},         {"Label14", "Data to Send :"},
      {"Label2", "Last Error Status :"}, {"Label4", "Max RoundTrip :"},
      {"Label15", "Start time:"},        {"Label5", "Stop time:"},
  };
  for (const auto& [name, text] : labels) EXPECT_EQ(Find<QLabel>(name)->text(), text) << name;
  EXPECT_EQ(Find<QCheckBox>("NetSend")->text(), "On a continuous Error send message to User :");
  EXPECT_EQ(Find<QCheckBox>("IPOnly")->text(), "Ping to IP Address Only");
  EXPECT_EQ(Find<QPushButton>("StartPing")->text(), "Start Ping");
  EXPECT_EQ(Find<QPushButton>("StopPing")->text(), "Stop Ping");
}

TEST_F(MainWindow, IPOnlyTogglesLabelsAndTooltipBothWays) {
  auto* ipOnly = Find<QCheckBox>("IPOnly");
  ipOnly->click();
  EXPECT_TRUE(window->State().ResolveNames);
  EXPECT_FALSE(Find<QLabel>("Label6")->isHidden());
  EXPECT_FALSE(Box("HostIp")->isHidden());
  EXPECT_EQ(Find<QLabel>("Label1")->text(), "IP / Host Name :");
  EXPECT_EQ(Find<QComboBox>("IPList")->toolTip(), " Enter a Host name or IP address ");
  ipOnly->click();
  EXPECT_FALSE(window->State().ResolveNames);
  EXPECT_TRUE(Find<QLabel>("Label6")->isHidden());
  EXPECT_TRUE(Box("HostIp")->isHidden());
  EXPECT_EQ(Find<QLabel>("Label1")->text(), "IP Address Only :");
  EXPECT_EQ(Find<QComboBox>("IPList")->toolTip(), " Enter an IP address ");
}

TEST_F(MainWindow, UserNameChecksAndClearsTheAlertBox) {
  auto* netSend = Find<QCheckBox>("NetSend");
  QTest::keyClick(Box("UserName"), Qt::Key_A);
  EXPECT_TRUE(netSend->isChecked());
  netSend->setChecked(false);  // the user may still uncheck it by hand
  QTest::keyClick(Box("UserName"), Qt::Key_B);
  EXPECT_TRUE(netSend->isChecked());
  QTest::keyClick(Box("UserName"), Qt::Key_Backspace);
  EXPECT_TRUE(netSend->isChecked());
  QTest::keyClick(Box("UserName"), Qt::Key_Backspace);
  EXPECT_FALSE(netSend->isChecked());
}

TEST_F(MainWindow, TimeOutBoxNormalisesWhatIsTyped) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "500"},     {"abc", "500"},   {"0", "500"},      {"-20", "500"},     {"0.5", "500"},
      {"2.5", "2"},    {"3.5", "4"},     {"0.6", "1"},      {"750ms", "750"},   {"1 000", "1000"},
      {"30000", "30000"}, {"99999", "32767"}, {"&H10", "16"},
  };
  for (const auto& [typed, shown] : cases) {
    Box("TimeOut")->setText(QStringLiteral("7"));
    Box("TimeOut")->setText(QString::fromLatin1(typed));
    EXPECT_EQ(Text("TimeOut"), shown) << typed;
    EXPECT_EQ(window->State().PingTimeout, Text("TimeOut").toInt()) << typed;
  }
}

TEST_F(MainWindow, Data2SendEditsRebuildEntryZeroOnly) {
  // Entry 0 follows the box with the packet size of the last Start Ping.
  engine.after.status = 0;
  StopAt(0);
  Box("Bytes2Send")->setText("4");
  StartRun();
  ASSERT_EQ(window->State().PacketSize, 4);
  const QByteArray entry1 = window->State().PatternTable[1];

  const std::tuple<const char*, char, const char*> cases[] = {
      {"1F", 0x1F, "1F"}, {"ff", char(0xFF), "ff"}, {"F", 0x0F, "F"}, {"", 0, "0"},
      {"00", 0, "0"},     {"G", 0, "0"},           {"ZZ", 0, "0"},   {" F", 0, "0"},
      {"F ", 0, "0"},     {"1FF", 0x1F, "1FF"},    {"0", 0, "0"},
  };
  for (const auto& [typed, value, shown] : cases) {
    Box("Data2Send")->setText("AA");
    Box("Data2Send")->setText(QString::fromLatin1(typed));
    EXPECT_EQ(Text("Data2Send"), shown) << typed;
    EXPECT_EQ(window->State().PatternTable[0], QByteArray(4, value)) << typed;
  }
  EXPECT_EQ(window->State().PatternTable[1], entry1);
}

TEST_F(MainWindow, Data2SendBeforeAnyRunGivesAnEmptyEntry) {
  Box("Data2Send")->setText("7E");
  EXPECT_TRUE(window->State().PatternTable[0].isEmpty());
}

TEST_F(MainWindow, EnterStartsAndEscapeStops) {
  engine.after.status = 0;
  engine.At(2, [this] { Later([this] { QTest::keyClick(window.get(), Qt::Key_Escape); }); });
  Find<QComboBox>("IPList")->setEditText("127.0.0.1");
  QTest::keyClick(window.get(), Qt::Key_Return);
  EXPECT_EQ(engine.sent.size(), 3);
  EXPECT_FALSE(Find<QPushButton>("StartPing")->isHidden());
}

TEST_F(MainWindow, ClosingWhileIdleWritesNothing) {
  window->close();
  EXPECT_TRUE(window->Ending());
  EXPECT_FALSE(QFile::exists(window->State().LogFilePath));
}

TEST_F(MainWindow, LogSwitchFollowsTheBox) {
  auto* box = Find<QCheckBox>("LogFileYesNo");
  box->click();
  EXPECT_FALSE(window->State().LogEnabled);
  EXPECT_EQ(box->toolTip(), " Check to enable Logging ");
  box->click();
  EXPECT_TRUE(window->State().LogEnabled);
  EXPECT_EQ(box->toolTip(), " UnCheck to disable Logging ");
}

TEST_F(MainWindow, LogButtonOpensTheLogInTheEditorAsOneWord) {
  window->SetLogFilePath(QStringLiteral("/tmp/a folder/x; rm -rf y.txt"));
  Click("FileSaved");
  ASSERT_EQ(processes.started.size(), 1);
  EXPECT_EQ(processes.started[0].program, "xdg-open");
  EXPECT_EQ(processes.started[0].arguments, QStringList{"/tmp/a folder/x; rm -rf y.txt"});
}

TEST_F(MainWindow, DefaultLogNameSkipsExistingLogs) {
  window.reset();
  QFile(QDir(folder.path()).filePath("HalvexLog.txt")).open(QIODevice::WriteOnly);
  window = std::make_unique<HalvexMain>(engine, CRegional());
  EXPECT_EQ(window->State().LogFilePath, QDir(folder.path()).filePath("HalvexLog1.txt"));
}

}  // namespace
}  // namespace halvex::test
