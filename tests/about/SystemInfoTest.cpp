// Finding and starting the system information tool from the two settings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "about/SystemInfo.h"
#include "support/Recorders.h"

namespace halvex {
namespace {

using test::MessageBoxRecorder;
using test::ProcessRecorder;

// A table registry that notes every key it is asked about.
class RecordingRegistry : public TableRegistry {
 public:
  // Notes the path and then lets the table answer, so the code under test sees the same results as
  // with a plain TableRegistry.
  bool HasKey(const QString& root, const QString& keyPath) const override {
    askedKeys.append(keyPath);
    return TableRegistry::HasKey(root, keyPath);
  }
  std::optional<RegistryValue> QueryValue(const QString& root, const QString& keyPath,
                                          const QString& valueName,
                                          qsizetype bufferSize) const override {
    askedKeys.append(keyPath);
    return TableRegistry::QueryValue(root, keyPath, valueName, bufferSize);
  }
  // Mutable because the overrides are const, yet have to note what they were asked.
  mutable QStringList askedKeys;
};

// Fills the first setting, which holds the complete path of the program to start.
void SetToolPath(TableRegistry& registry, const QString& path) {
  registry.SetString(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue, path);
}

// Fills the second setting, which names only a folder. The program name is added to it during the
// lookup, so tests pair this with AddFile and kSystemInfoProgramName.
void SetToolFolder(TableRegistry& registry, const QString& folder) {
  registry.SetString(kLocalMachine, kSystemInfoFolderKey, kSystemInfoFolderValue, folder);
}

// Creates an empty file, closed when the QFile goes out of scope, and returns its full path. It is
// not made executable, which is enough where a ProcessRecorder takes the place of the real
// launcher.
QString AddFile(const QTemporaryDir& folder, const QString& name) {
  QFile file(folder.filePath(name));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  return file.fileName();
}

void ExpectUnavailableMessage(const MessageBoxRecorder& messages) {
  // ASSERT guards the indexing below. It leaves only this helper, so the calling test still goes
  // on to its own checks.
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, "System Information Is Unavailable At This Time");
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::None);
  EXPECT_EQ(messages.shown[0].title, "Halvex");
}

// The message recorder is a member, so it is in place before each test body runs and a message box
// shown there is recorded.
class StartSysInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  QTemporaryDir folder_;
  MessageBoxRecorder messages_;
};

TEST_F(StartSysInfoTest, FirstSettingIsStartedAsOneProgramWithoutLooking) {
  ProcessRecorder processes;
  TableRegistry registry;
  // Blanks stay part of the program's path; the file need not exist.
  SetToolPath(registry, "/opt/Shared Tools/sys info");
  StartSysInfo(registry);
  ASSERT_EQ(processes.started.size(), 1);
  EXPECT_EQ(processes.started[0].program, "/opt/Shared Tools/sys info");
  // No arguments means the path was not split at its blank.
  EXPECT_TRUE(processes.started[0].arguments.isEmpty());
  EXPECT_TRUE(messages_.shown.isEmpty());
}

TEST_F(StartSysInfoTest, FirstSettingThatCannotStartShowsTheMessageAndSkipsTheSecond) {
  // The start is reported as failed although the second setting leads to a file that exists. A
  // fallback would therefore show up as a second entry in `started`.
  ProcessRecorder processes(/*startSucceeds=*/false);
  RecordingRegistry registry;
  SetToolPath(registry, "/no/such/tool");
  AddFile(folder_, kSystemInfoProgramName);
  SetToolFolder(registry, folder_.path());

  StartSysInfo(registry);
  ExpectUnavailableMessage(messages_);
  ASSERT_EQ(processes.started.size(), 1);
  EXPECT_EQ(processes.started[0].program, "/no/such/tool");
  // A stronger check than the count of starts: once the first setting has given a path, the second
  // is not even read.
  EXPECT_FALSE(registry.askedKeys.contains(kSystemInfoFolderKey));
}

TEST_F(StartSysInfoTest, FirstSettingNamingAMissingFileFailsForReal) {
  // The real launcher: nothing can start from a path in an empty folder.
  TableRegistry registry;
  SetToolPath(registry, folder_.filePath("missing tool"));
  StartSysInfo(registry);
  ExpectUnavailableMessage(messages_);
}

TEST_F(StartSysInfoTest, SecondSettingStartsTheToolInItsFolder) {
  ProcessRecorder processes;
  TableRegistry registry;
  const QString tool = AddFile(folder_, kSystemInfoProgramName);
  SetToolFolder(registry, folder_.path());
  StartSysInfo(registry);
  ASSERT_EQ(processes.started.size(), 1);
  // The program is the folder joined with kSystemInfoProgramName, the very path that AddFile
  // returned.
  EXPECT_EQ(processes.started[0].program, tool);
  EXPECT_TRUE(messages_.shown.isEmpty());
}

TEST_F(StartSysInfoTest, FirstSettingTooLongCountsAsMissing) {
  ProcessRecorder processes;
  TableRegistry registry;
  // One byte more than the 1024 byte buffer, so the read fails. Unlike a value of zero bytes, this
  // lets the lookup move on to the second setting.
  registry.SetValue(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue,
                    {RegistryType::String, QByteArray(1025, 'x')});
  const QString tool = AddFile(folder_, kSystemInfoProgramName);
  SetToolFolder(registry, folder_.path());
  StartSysInfo(registry);
  ASSERT_EQ(processes.started.size(), 1);
  EXPECT_EQ(processes.started[0].program, tool);
  EXPECT_TRUE(messages_.shown.isEmpty());
}

TEST_F(StartSysInfoTest, EmptyFirstSettingFailsTheWholeLookupAndSkipsTheSecond) {
  // Zero bytes read is not "missing": the lookup ends in the message even
  // though the second setting would lead to a tool.
  ProcessRecorder processes;
  RecordingRegistry registry;
  registry.SetValue(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue,
                    {RegistryType::String, QByteArray()});
  AddFile(folder_, kSystemInfoProgramName);
  SetToolFolder(registry, folder_.path());
  StartSysInfo(registry);
  ExpectUnavailableMessage(messages_);
  EXPECT_TRUE(processes.started.isEmpty());
  // Shows that the lookup stopped at the first setting, and did not read the second and then
  // discard it.
  EXPECT_FALSE(registry.askedKeys.contains(kSystemInfoFolderKey));
}

TEST_F(StartSysInfoTest, NoToolShowsTheMessage) {
  struct Case {
    const char* name;
    std::function<void(TableRegistry&, const QTemporaryDir&)> setUp;
  };
  // Each entry prepares a registry and a folder from which no tool can be found. Every one must
  // end in the same message with nothing started.
  const QList<Case> cases{
      {"no settings", [](TableRegistry&, const QTemporaryDir&) {}},
      {"folder without the tool",
       [](TableRegistry& r, const QTemporaryDir& d) { SetToolFolder(r, d.path()); }},
      {"folder that does not exist",
       [](TableRegistry& r, const QTemporaryDir& d) { SetToolFolder(r, d.filePath("gone")); }},
      {"tool name is a folder",
       [](TableRegistry& r, const QTemporaryDir& d) {
         // The name exists in the folder but belongs to a directory, so checking only that the
         // path exists would not be enough.
         QDir(d.path()).mkdir(kSystemInfoProgramName);
         SetToolFolder(r, d.path());
       }},
      {"empty first setting and nothing else",
       [](TableRegistry& r, const QTemporaryDir&) {
         r.SetValue(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue,
                    {RegistryType::String, QByteArray()});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Recorders made anew for each case start empty, so the expected count of one message holds
    // for every case by itself.
    MessageBoxRecorder messages;
    ProcessRecorder processes;
    TableRegistry registry;
    c.setUp(registry, folder);
    StartSysInfo(registry);
    ExpectUnavailableMessage(messages);
    EXPECT_TRUE(processes.started.isEmpty());
  }
}

TEST_F(StartSysInfoTest, SystemRegistryStartsTheToolFoundOnThePath) {
  QFile tool(folder_.filePath("gnome-system-monitor"));
  ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
  tool.write("#!/bin/sh\n");
  tool.close();
  // SystemRegistry accepts only executable files, so without the execute bit the lookup would end
  // in the message.
  ASSERT_TRUE(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

  ProcessRecorder processes;
  // The temporary registry lives until the end of this full expression, which covers the whole
  // call.
  StartSysInfo(SystemRegistry(SystemRegistry::DefaultTools(), {folder_.path()}));
  ASSERT_EQ(processes.started.size(), 1);
  EXPECT_EQ(processes.started[0].program, tool.fileName());
  EXPECT_TRUE(messages_.shown.isEmpty());
}

TEST_F(StartSysInfoTest, SystemRegistryWithoutToolsShowsTheMessage) {
  ProcessRecorder processes;
  // The folder is empty, so the first setting is missing. SystemRegistry does not answer for the
  // second one either, which leaves only the message.
  StartSysInfo(SystemRegistry(SystemRegistry::DefaultTools(), {folder_.path()}));
  ExpectUnavailableMessage(messages_);
  EXPECT_TRUE(processes.started.isEmpty());
}

}  // namespace
}  // namespace halvex
