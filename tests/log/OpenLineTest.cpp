// Records that must not split the line an error-start record leaves open.
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "log/OpenLine.h"

namespace halvex {
namespace {

// Both paths end in the same file name and differ only in folder, so tracking by bare name would
// mix the two up.
const QString kLog = QStringLiteral("/tmp/a/HalvexLog.txt");
const QString kOther = QStringLiteral("/tmp/b/HalvexLog.txt");
// This record stops after "at: " with no "\r\n", which keeps its line open; kRecovery supplies the
// time and the line end.
const QByteArray kErrorStart = " \r\nError # x\r\n  Error was started at: s\r\n  Ping was OK at: ";
const QByteArray kRecovery = "16/12/26 15:30:05\r\n";
const QByteArray kClock = " \r\nThe clock was set from a to b\r\n";

TEST(OpenLine, ARecordWithoutItsLineEndLeavesTheLineOpenUntilTheNextRecord) {
  OpenLine line;
  EXPECT_FALSE(line.IsOpen(kLog));
  line.Written(kLog, kErrorStart);
  EXPECT_TRUE(line.IsOpen(kLog));
  EXPECT_FALSE(line.IsOpen(kOther)) << "another file has no open line";
  line.Written(kLog, kRecovery);
  EXPECT_FALSE(line.IsOpen(kLog));
}

TEST(OpenLine, HeldRecordsFollowTheRecordThatClosesTheLineOnceInOrder) {
  OpenLine line;
  line.Written(kLog, kErrorStart);
  line.Hold(kClock);
  // The added "2" makes the two held records differ, so the list compared below also shows their
  // order.
  line.Hold(kClock + "2");
  EXPECT_TRUE(line.Written(kLog, kErrorStart).isEmpty()) << "still open";
  EXPECT_EQ(line.Held(), 2);
  EXPECT_EQ(line.Written(kLog, kRecovery), (QList<QByteArray>{kClock, kClock + "2"}));
  EXPECT_EQ(line.Held(), 0);
  EXPECT_TRUE(line.Written(kLog, kRecovery).isEmpty()) << "handed out once";
}

TEST(OpenLine, AFileWithoutAnOpenLineTakesHeldRecordsAfterItsNextRecord) {
  OpenLine line;
  line.Written(kLog, kErrorStart);
  // Hold takes no path, so a held record is tied to no file and can come out after a record
  // written to kOther.
  line.Hold(kClock);
  // Logging moved to another file while the line stayed open in the first.
  EXPECT_EQ(line.Written(kOther, kRecovery), QList<QByteArray>{kClock});
  EXPECT_TRUE(line.IsOpen(kLog));
}

TEST(OpenLine, AnEmptyRecordChangesNothing) {
  OpenLine line;
  line.Written(kLog, kErrorStart);
  line.Hold(kClock);
  // An empty record has no line end, so it must neither close the line nor release kClock.
  EXPECT_TRUE(line.Written(kLog, QByteArray()).isEmpty());
  EXPECT_TRUE(line.IsOpen(kLog));
}

}  // namespace
}  // namespace halvex
