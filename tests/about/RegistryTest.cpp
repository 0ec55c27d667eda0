// The table-backed registry and the system registry that stands in for the
// Windows one, the latter against real executables in temporary folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/Registry.h"

namespace halvex {
namespace {

TEST(TableRegistryTest, KeyAndValueNamesIgnoreCase) {
  TableRegistry registry;
  registry.SetString(kLocalMachine, "SOFTWARE\\Some\\Key", "Name", "text");
  EXPECT_TRUE(registry.HasKey("hkey_local_machine", "software\\SOME\\key"));
  const auto value = registry.QueryValue(kLocalMachine, "Software\\Some\\Key", "NAME", 1024);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, RegistryType::String);
  // Length 5 takes in the NUL that ends the literal, so the expected data is the four letters plus
  // one zero byte.
  EXPECT_EQ(value->data, QByteArray("text", 5)) << "strings keep their terminating NUL";
}

TEST(TableRegistryTest, MissingKeysAndValuesAndOtherRoots) {
  TableRegistry registry;
  // An empty value name creates the key alone, so HasKey succeeds below while the query for "Name"
  // finds nothing.
  registry.SetValue(kLocalMachine, "Empty\\Key", QString(), {});
  registry.SetString(kLocalMachine, "Full\\Key", "Name", "x");
  EXPECT_TRUE(registry.HasKey(kLocalMachine, "Empty\\Key"));
  EXPECT_FALSE(registry.QueryValue(kLocalMachine, "Empty\\Key", "Name", 1024).has_value());
  // The parent of a stored key is not a key itself: storing "Empty\\Key" does not make "Empty"
  // exist.
  EXPECT_FALSE(registry.HasKey(kLocalMachine, "Empty"));
  EXPECT_FALSE(registry.HasKey("HKEY_CURRENT_USER", "Full\\Key"));
  EXPECT_FALSE(registry.QueryValue("HKEY_CURRENT_USER", "Full\\Key", "Name", 1024).has_value());
  EXPECT_FALSE(registry.QueryValue(kLocalMachine, "Full\\Key", "Other", 1024).has_value());
}

// The limit is inclusive: 10 bytes fit a buffer of 10. With a buffer of 9 the query gives no value
// at all, not the first 9 bytes.
TEST(TableRegistryTest, ValueLongerThanTheBufferFails) {
  TableRegistry registry;
  registry.SetValue(kLocalMachine, "K", "V", {RegistryType::Other, QByteArray(10, 'x')});
  EXPECT_TRUE(registry.QueryValue(kLocalMachine, "K", "V", 10).has_value());
  EXPECT_FALSE(registry.QueryValue(kLocalMachine, "K", "V", 9).has_value());
}

// A fake tool: an executable script, or a plain file when not executable.
QString AddToolTo(const QTemporaryDir& folder, const QString& name, bool executable = true) {
  const QString path = folder.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\nexit 0\n");
  file.close();
  // The tests here only look the file up and do not run it, so the owner's execute bit is what
  // separates a tool from a plain file.
  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
  if (executable) permissions |= QFile::ExeOwner;
  EXPECT_TRUE(file.setPermissions(permissions));
  return path;
}

// Searches the given folder instead of the PATH, so tools installed on the machine running the
// tests cannot change the result.
SystemRegistry RegistryOver(const QTemporaryDir& folder) {
  return SystemRegistry(SystemRegistry::DefaultTools(), {folder.path()});
}

class SystemRegistryTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without its
  // folder.
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  QString AddTool(const QString& name, bool executable = true) {
    return AddToolTo(folder_, name, executable);
  }
  SystemRegistry RegistryOverFolder() const { return RegistryOver(folder_); }

  QTemporaryDir folder_;
};

// QStringList comparison includes the order, which matters because the order decides which of
// several installed tools is answered.
TEST_F(SystemRegistryTest, DefaultToolsAreTheKnownInformationTools) {
  EXPECT_EQ(SystemRegistry::DefaultTools(),
            (QStringList{"hardinfo", "kinfocenter", "gnome-system-monitor"}));
}

TEST_F(SystemRegistryTest, AnswersThePathOfTheFirstToolFoundInToolOrder) {
  struct Case {
    QStringList present;
    QString expected;
  };
  // The last case creates kinfocenter before hardinfo and still expects hardinfo, so the order of
  // the tool list decides, not the order in which the files appear.
  const QList<Case> cases{
      {{"gnome-system-monitor"}, "gnome-system-monitor"},
      {{"gnome-system-monitor", "kinfocenter"}, "kinfocenter"},
      {{"kinfocenter", "hardinfo", "gnome-system-monitor"}, "hardinfo"},
  };
  for (const Case& c : cases) {
    // Each case needs an empty folder, because a tool left from an earlier case could come first
    // in the list and win.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString& tool : c.present) AddToolTo(folder, tool);
    const SystemRegistry registry = RegistryOver(folder);
    ASSERT_TRUE(registry.HasKey(kLocalMachine, kSystemInfoPathKey));
    const auto value =
        registry.QueryValue(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue, 1024);
    ASSERT_TRUE(value.has_value()) << c.expected.toStdString();
    EXPECT_EQ(value->type, RegistryType::String);
    // The answer has the form of a stored string: the full path in the file system's encoding,
    // followed by its terminating NUL.
    EXPECT_EQ(value->data, QFile::encodeName(folder.filePath(c.expected)) + '\0');
  }
}

TEST_F(SystemRegistryTest, NonExecutableFileIsNoTool) {
  // hardinfo comes first in the list, so it would be the answer if the lookup did not check the
  // execute bit.
  AddTool("hardinfo", false);
  const QString kinfocenter = AddTool("kinfocenter");
  const auto value = RegistryOverFolder().QueryValue(kLocalMachine, kSystemInfoPathKey,
                                                     kSystemInfoPathValue, 1024);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->data, QFile::encodeName(kinfocenter) + '\0');
}

TEST_F(SystemRegistryTest, NoToolMeansNoKey) {
  // The file is there but cannot be executed, so the key has to be absent as well and not merely
  // lack its value.
  AddTool("hardinfo", false);
  const SystemRegistry registry = RegistryOverFolder();
  EXPECT_FALSE(registry.HasKey(kLocalMachine, kSystemInfoPathKey));
  EXPECT_FALSE(
      registry.QueryValue(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue, 1024).has_value());
}

TEST_F(SystemRegistryTest, AnswersNothingElse) {
  // A tool is present, so the refusals below come from the names and the limit asked for and not
  // from an empty folder.
  AddTool("hardinfo");
  const SystemRegistry registry = RegistryOverFolder();
  EXPECT_FALSE(registry.HasKey(kLocalMachine, kSystemInfoFolderKey));
  EXPECT_FALSE(registry.QueryValue(kLocalMachine, kSystemInfoFolderKey, kSystemInfoFolderValue, 1024)
                   .has_value());
  EXPECT_FALSE(registry.QueryValue(kLocalMachine, kSystemInfoPathKey, "OTHER", 1024).has_value());
  EXPECT_FALSE(registry.HasKey("HKEY_CURRENT_USER", kSystemInfoPathKey));
  // Five bytes cannot hold even the file name "hardinfo", let alone its folder and the NUL, so
  // this query must fail although the value exists.
  EXPECT_FALSE(
      registry.QueryValue(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue, 5).has_value())
      << "the buffer limit holds here too";
}

TEST_F(SystemRegistryTest, SearchesTheEnvironmentPathByDefault) {
  const QString tool = AddTool("kinfocenter");
  const QByteArray previous = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(folder_.path()));
  // The registry is both built and queried while PATH is replaced, so it does not matter at which
  // of the two moments it reads the variable.
  const auto value =
      SystemRegistry().QueryValue(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue, 1024);
  // Restored before the first ASSERT, because a failing one leaves the test at once and later
  // tests would run with the wrong PATH.
  qputenv("PATH", previous);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->data, QFile::encodeName(tool) + '\0');
}

}  // namespace
}  // namespace halvex
