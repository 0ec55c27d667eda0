// `halvex --report` as a user runs it: the built program with no display,
// its output, and every bad input with its exit status and message, an
// earlier output file left whole and the database never changed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "BerlinHistory.h"
#include "headless/CommandLine.h"
#include "report/ReportCommandLine.h"
#include "store/HistoryRecorder.h"
#include "store/HistorySchema.h"
#include "support/Recorders.h"

namespace halvex {
namespace {

// What one run of the program left behind, as Run collects it.
struct Outcome {
  // Stays -1 when the program did not end in time or crashed. Exit codes on Unix run from 0 to
  // 255, so no real status can be mistaken for it.
  int status = -1;
  QString out, err;
  QByteArray outBytes;  // standard output as it came (a PDF is no text)
};

// GoogleTest builds a new fixture for each test, so each one gets its own temporary home folder,
// removed with the fixture. SetUp creates the folder of the database but not the database itself:
// a test fills it first, through MakeBerlinHistory or a recorder, and then starts the program with
// Run.
class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before a history is made, because test::Local turns local date texts into
    // timestamps with the time zone of this process.
    test::UseBerlinTime();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a folder that
    // does not exist.
    ASSERT_TRUE(home_.isValid());
    database_ = home_.filePath(QStringLiteral("data/halvex/history.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(database_).path()));
  }
  // The program with no display at all, its history under our folder;
  // `shell` runs it through bash -c with "$@" as its arguments.
  Outcome Run(const QStringList& arguments, const QString& shell = QString()) {
    // Starts from the inherited environment so that PATH and library settings still hold, then
    // takes out what could lead Qt to a display or a chosen platform plugin.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(QString::fromLatin1(name));
    // The program looks for halvex/history.sqlite below this folder, which makes it the same file
    // as database_. Without this line the run would read the user's own history.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    // Report days are cut at local midnight, so the program has to run in the zone the history was
    // made in.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Relative output names land in our folder.
    process.setWorkingDirectory(home_.path());
    if (shell.isEmpty()) {
      process.start(QStringLiteral(HALVEX_PROGRAM),
                    QStringList{QStringLiteral("--report")} + arguments);
    } else {
      // The second "bash" becomes $0 of the script, so that "$@" starts with the program. Given
      // "ulimit -f 4; exec" as the shell text, bash runs ulimit -f 4; exec "$@". The quotes keep
      // an argument with a blank in it, such as "2026-03-30 08:05", in one piece.
      process.start(QStringLiteral("bash"),
                    QStringList{QStringLiteral("-c"), shell + QStringLiteral(" \"$@\""),
                                QStringLiteral("bash"), QStringLiteral(HALVEX_PROGRAM),
                                QStringLiteral("--report")} +
                        arguments);
    }
    Outcome outcome;
    // Also false when the program could not be started. ADD_FAILURE is used because the ASSERT
    // macros cannot stand in a function that returns a value; the outcome handed back still has
    // status -1, so the caller's check of the status fails too.
    if (!process.waitForFinished(60000)) {
      process.kill();
      // Waits once more so that the killed process is gone before its QProcess is destroyed.
      process.waitForFinished(5000);
      ADD_FAILURE() << "halvex --report " << arguments.join(u' ').toStdString() << " did not end";
      return outcome;
    }
    // The exit code means something only after a normal exit; a crash is reported as -1.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Reading empties the buffer of the process, so the bytes are kept first and the text is
    // decoded from them.
    outcome.outBytes = process.readAllStandardOutput();
    outcome.out = QString::fromUtf8(outcome.outBytes);
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
  }
  // The SHA-256 of a file's contents, to compare files without printing them. A file that cannot
  // be opened gives an empty array, which differs from the 32 bytes of a readable one.
  static QByteArray Digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
  }
  QTemporaryDir home_;
  QString database_;
};

// The three days of the Berlin history. Both ends belong to the span, so the whole of 30 March is
// included.
const QStringList kBerlinDays = {QStringLiteral("--since"), QStringLiteral("2026-03-28"),
                                 QStringLiteral("--until"), QStringLiteral("2026-03-30")};

// Takes the forms of the report one after the other over the same history: text on standard
// output, outages as CSV into a file, the header of the spells' CSV, then HTML and PDF into files.
TEST_F(ReportCommand, TextToStandardOutputAndCsvToAFileWithNoDisplay) {
  ASSERT_TRUE(test::MakeBerlinHistory(database_));
  const Outcome text = Run(kBerlinDays);
  EXPECT_EQ(text.status, 0) << text.err.toStdString();
  EXPECT_EQ(text.err.toStdString(), "");
  EXPECT_TRUE(text.out.startsWith(QLatin1String("Halvex report, 2026-03-28 to 2026-03-30\n")));
  // Runs to two addresses of the same host are gathered under one heading that lists both.
  EXPECT_TRUE(text.out.contains(QLatin1String("\n== example.net (192.0.2.1, 192.0.2.7) ==\n")));
  // The report goes to someone else: it names the history, not its path.
  EXPECT_TRUE(text.out.contains(QLatin1String("\nMade "))) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(QLatin1String(" from the echo history (schema version 1)\n")));
  EXPECT_FALSE(text.out.contains(home_.path()));

  const QString csv = home_.filePath(QStringLiteral("outages.csv"));
  // Uses the spelling --format=csv, while the later runs pass the value as a separate argument;
  // both have to work.
  const Outcome written =
      Run(kBerlinDays + QStringList{QStringLiteral("--format=csv"), QStringLiteral("--output"), csv,
                                    QStringLiteral("--host"), QStringLiteral("example.net")});
  EXPECT_EQ(written.status, 0) << written.err.toStdString();
  EXPECT_EQ(written.out.toStdString(), "");
  // Compares the bytes, so a change of line ends or quoting in the CSV fails as well.
  EXPECT_EQ(Digest(csv), Digest(QStringLiteral(HALVEX_REPORT_EXPECTED "/berlin.csv")));

  // The degraded spells' CSV: a history of schema version 1 has none, so
  // only its header.
  const Outcome spells =
      Run(kBerlinDays + QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                                    QStringLiteral("--degraded"), QStringLiteral("--output"),
                                    QStringLiteral("-")});
  EXPECT_EQ(spells.status, 0) << spells.err.toStdString();
  EXPECT_EQ(spells.out.toStdString(),
            "host,address,start,end,duration_s,kind,sent,failed,loss_pct,rtt_median_ms,"
            "rtt_p95_ms,worst_loss_pct,worst_rtt_median_ms,where\r\n");

  // HTML and PDF paint, still with no display.
  for (const char* format : {"html", "pdf"}) {
    const QString file = home_.filePath(QStringLiteral("report.") + QLatin1String(format));
    const Outcome painted =
        Run(kBerlinDays + QStringList{QStringLiteral("--format"), QLatin1String(format),
                                      QStringLiteral("--output"), file});
    EXPECT_EQ(painted.status, 0) << format << ": " << painted.err.toStdString();
    EXPECT_EQ(painted.err.toStdString(), "") << format;
    // QFileInfo gives size 0 for a missing file, so this also shows that the file was written.
    EXPECT_GT(QFileInfo(file).size(), 1000) << format;
  }
}

// Two kinds of failure are told apart. Arguments that cannot be understood or combined end with
// status 2 and the usage text after the message. A well-formed request that cannot be met, such as
// a span in the wrong order or a host without history, ends with status 1 and the message alone.
TEST_F(ReportCommand, BadInputIsNamedWithItsStatus) {
  ASSERT_TRUE(test::MakeBerlinHistory(database_));
  struct Case {
    QStringList arguments;
    int status;
    QString message;
    // Whether the usage text follows the message; in this table that goes together with status 2.
    bool usage;
  };
  // The message repeats a value as it was typed, such as the blank in "2026-03-30 08:05". Dates
  // need two-digit months and must exist, which rules out 2026-3-28 and 2026-02-30. Days in the
  // wrong order are called "after", times "not before": two equal days still span one whole day,
  // but two equal times would span nothing.
  const Case cases[] = {
      {{QStringLiteral("--bogus")}, 2, QStringLiteral("unknown option: --bogus"), true},
      {{QStringLiteral("--days=yes")}, 2, QStringLiteral("unknown option: --days=yes"), true},
      {{QStringLiteral("--since"), QStringLiteral("2026-3-28")},
       2,
       QStringLiteral("not a date (YYYY-MM-DD): --since 2026-3-28"),
       true},
      {{QStringLiteral("--until"), QStringLiteral("2026-02-30")},
       2,
       QStringLiteral("not a date (YYYY-MM-DD): --until 2026-02-30"),
       true},
      {{QStringLiteral("--since")}, 2, QStringLiteral("--since needs a value"), true},
      {{QStringLiteral("--format"), QStringLiteral("docx")},
       2,
       QStringLiteral("unknown format: docx"),
       true},
      {{QStringLiteral("--format"), QStringLiteral("pdf")},
       2,
       QStringLiteral("--format pdf needs --output FILE"),
       true},
      {{QStringLiteral("--since"), QStringLiteral("2026-03-30"), QStringLiteral("--until"),
        QStringLiteral("2026-03-28")},
       1,
       QStringLiteral("--since 2026-03-30 is after --until 2026-03-28"),
       false},
      // Times of day: one the clocks skipped when summer time began, one
      // that is no time, and a span that ends before it starts.
      {{QStringLiteral("--since"), QStringLiteral("2026-03-29T02:30")},
       2,
       QStringLiteral("--since 2026-03-29T02:30 is no local time (the clocks skipped it)"),
       true},
      {{QStringLiteral("--until"), QStringLiteral("2026-03-28T25:00")},
       2,
       QStringLiteral("not a date and time (YYYY-MM-DDTHH:MM[:SS]): --until 2026-03-28T25:00"),
       true},
      {{QStringLiteral("--since"), QStringLiteral("2026-03-30T08:15"), QStringLiteral("--until"),
        QStringLiteral("2026-03-30 08:05")},
       1,
       QStringLiteral("--since 2026-03-30T08:15 is not before --until 2026-03-30 08:05"),
       false},
      // The spells' own CSV: only as CSV, and not with the days' rows.
      {{QStringLiteral("--degraded")}, 2, QStringLiteral("--degraded needs --format csv"), true},
      {{QStringLiteral("--degraded"), QStringLiteral("--format"), QStringLiteral("pdf"),
        QStringLiteral("--output"), QStringLiteral("spells.pdf")},
       2,
       QStringLiteral("--degraded needs --format csv"),
       true},
      {{QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--days"),
        QStringLiteral("--degraded"), QStringLiteral("--output"), QStringLiteral("-")},
       2,
       QStringLiteral("--days and --degraded cannot be used together"),
       true},
      {{QStringLiteral("--degraded=yes")},
       2,
       QStringLiteral("unknown option: --degraded=yes"),
       true},
      {kBerlinDays + QStringList{QStringLiteral("--host"), QStringLiteral("nobody.example")}, 1,
       QStringLiteral("No history of host \"nobody.example\" from 2026-03-28 to 2026-03-30"),
       false},
      {{QStringLiteral("--since"), QStringLiteral("2025-01-01"), QStringLiteral("--until"),
        QStringLiteral("2025-01-02")},
       1,
       QStringLiteral("No history of any host from 2025-01-01 to 2025-01-02"),
       false},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments.join(u' ').toStdString();
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << what;
    // Messages belong on standard error, so that a pipe reading the report does not take an error
    // for data.
    EXPECT_EQ(outcome.out.toStdString(), "") << what;
    // The whole of standard error is compared, so an extra warning fails the case. The usage part
    // comes from ReportUsageText, which spares the test a copy of its wording.
    const QString expected =
        QStringLiteral("halvex: ") + c.message + u'\n' + (c.usage ? ReportUsageText() : QString());
    EXPECT_EQ(outcome.err.toStdString(), expected.toStdString()) << what;
  }
}

// "-" as the output is standard output, in every format, as for other Unix
// tools; "./-" is still a file of that name.
TEST_F(ReportCommand, OutputDashIsStandardOutput) {
  ASSERT_TRUE(test::MakeBerlinHistory(database_));
  const auto expected = [](const char* name) {
    QFile file(QStringLiteral(HALVEX_REPORT_EXPECTED "/") + QLatin1String(name));
    // The placeholder makes a missing expectation file fail the comparison; an empty array would
    // match a program that printed nothing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
  };
  // Arguments shared by the cases; the format is added to them, and the case that adds none gets
  // text.
  const QStringList example =
      kBerlinDays + QStringList{QStringLiteral("--host"), QStringLiteral("example.net"),
                                QStringLiteral("--output"), QStringLiteral("-")};
  struct Case {
    QStringList arguments;
    // Gets the raw bytes of standard output. The checks run while the lambdas' captures, such as
    // expected and the fixture, are still alive.
    std::function<void(const QByteArray&)> check;
  };
  const Case cases[] = {
      {example + QStringList{QStringLiteral("--format"), QStringLiteral("csv")},
       [&](const QByteArray& out) { EXPECT_EQ(out, expected("berlin.csv")); }},
      {example + QStringList{QStringLiteral("--format=csv"), QStringLiteral("--days")},
       [&](const QByteArray& out) { EXPECT_EQ(out, expected("berlin-days.csv")); }},
      {example,
       [](const QByteArray& out) {
         EXPECT_TRUE(out.startsWith("Halvex report, 2026-03-28 to 2026-03-30\nMade "));
       }},
      {example + QStringList{QStringLiteral("--format"), QStringLiteral("html")},
       [](const QByteArray& out) {
         EXPECT_TRUE(out.startsWith("<!DOCTYPE html>\n"));
         // The closing tag shows that the page was not cut off on its way through the pipe.
         EXPECT_TRUE(out.endsWith("</html>\n"));
       }},
      {example + QStringList{QStringLiteral("--format"), QStringLiteral("pdf")},
       [&](const QByteArray& out) {
         EXPECT_TRUE(out.startsWith("%PDF-"));
         // Whole: poppler reads it back.
         const QString saved = home_.filePath(QStringLiteral("piped.pdf"));
         QFile file(saved);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(out);
         // Closed before pdftotext starts, since QFile buffers its writes and the tool could
         // otherwise find a file without its end.
         file.close();
         QProcess text;
         // Here "-" is the argument of pdftotext and sends the text it extracts to standard
         // output.
         text.start(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")});
         // An ASSERT in a lambda leaves only the lambda, so the loop goes on with its next case.
         // It fails here too when pdftotext is not installed.
         ASSERT_TRUE(text.waitForFinished(60000));
         EXPECT_TRUE(
             text.readAllStandardOutput().contains("Halvex report, 2026-03-28 to 2026-03-30"));
       }},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments.join(u' ').toStdString();
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, 0) << what << ": " << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.toStdString(), "") << what;
    // Passes outBytes and not out, because decoding a PDF as UTF-8 would replace bytes.
    c.check(outcome.outBytes);
    // The program runs in home_, so a "-" taken for a file name would show up there.
    EXPECT_FALSE(QFileInfo::exists(home_.filePath(QStringLiteral("-")))) << what;
  }
  // Has to come after the loop: it creates the very file whose absence the loop checks.
  const Outcome file =
      Run(kBerlinDays + QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                                    QStringLiteral("--output"), QStringLiteral("./-")});
  EXPECT_EQ(file.status, 0) << file.err.toStdString();
  EXPECT_TRUE(file.outBytes.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(home_.filePath(QStringLiteral("-"))));
}

// --since and --until with a time of day: the report of that span, local
// time or with an offset as the report writes its times.
TEST_F(ReportCommand, SinceAndUntilTakeATimeOfDay) {
  // Both spans name the same ten minutes. The first is in local time, once with "T" and once with
  // a blank; the second uses an offset and UTC, where 06:15Z is 08:15 in Berlin's summer time.
  ASSERT_TRUE(test::MakeBerlinHistory(database_));
  const QStringList spans[] = {
      {QStringLiteral("--since"), QStringLiteral("2026-03-30T08:05"), QStringLiteral("--until"),
       QStringLiteral("2026-03-30 08:15:00")},
      {QStringLiteral("--since=2026-03-30 08:05:00+02:00"),
       QStringLiteral("--until=2026-03-30T06:15Z")},
  };
  for (const QStringList& span : spans) {
    const std::string what = span.join(u' ').toStdString();
    const Outcome outcome = Run(span);
    EXPECT_EQ(outcome.status, 0) << what << ": " << outcome.err.toStdString();
    // However the ends were typed, the title gives them in local time with seconds and offset.
    EXPECT_TRUE(outcome.out.startsWith(
        QLatin1String("Halvex report, 2026-03-30 08:05:00+02:00 to 2026-03-30 08:15:00+02:00\n")))
        << what << "\n"
        << outcome.out.toStdString();
    // A row in each of the three day tables.
    EXPECT_EQ(outcome.out.count(QLatin1String("\nMon 2026-03-30 08:05:00 to 08:15:00  ")), 3)
        << what;
  }
  // A day, then a time: from that day's midnight.
  const Outcome mixed = Run({QStringLiteral("--since"), QStringLiteral("2026-03-30"),
                             QStringLiteral("--until"), QStringLiteral("2026-03-30T08:15")});
  EXPECT_EQ(mixed.status, 0) << mixed.err.toStdString();
  EXPECT_TRUE(mixed.out.startsWith(
      QLatin1String("Halvex report, 2026-03-30 00:00:00+02:00 to 2026-03-30 08:15:00+02:00\n")))
      << mixed.out.toStdString();
}

// The fixture has made the folder but no database, which is what a user sees before the first
// recorded run.
TEST_F(ReportCommand, NoDatabaseYet) {
  const Outcome outcome = Run({});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.toStdString(),
            ("halvex: No history recorded yet: " + database_ + "\n").toStdString());
  // SQLite creates a missing database on a plain open, so the program has to open it in a way that
  // does not leave an empty file behind after a mere report.
  EXPECT_FALSE(QFileInfo::exists(database_));
}

// For both kinds of unusable database the program must end with status 1 and one line that names
// the path, and leave the file and its folder as they were.
TEST_F(ReportCommand, ACorruptOrNewerDatabaseIsReportedNeverChanged) {
  // Kept in a variable of its own because the table below holds only a pointer into it, which must
  // stay valid until the loop ends.
  const QByteArray kNewerSays =
      "newer Halvex (schema version " + QByteArray::number(kHistorySchemaVersion + 1) + ")";
  struct Case {
    const char* what;
    // Creates the database of this case; called once the one from the case before is removed.
    std::function<void()> make;
    const char* message;
  };
  const Case cases[] = {
      {"not a database",
       [&] {
         QFile file(database_);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         // An SQLite file begins with a fixed header text, so a file of x's is turned down at the
         // first read.
         file.write(QByteArray(8192, 'x'));
       },
       "file is not a database"},
      {"a newer version",
       [&] {
         // Starts from a good history and raises only its user_version to one more than this build
         // knows, so the version number alone must make the program refuse it.
         ASSERT_TRUE(test::MakeBerlinHistory(database_));
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(QFile::encodeName(database_).constData(), &db), SQLITE_OK);
         const QByteArray newer =
             "PRAGMA user_version = " + QByteArray::number(kHistorySchemaVersion + 1);
         sqlite3_exec(db, newer.constData(), nullptr, nullptr, nullptr);
         // Closed before the digest is taken, so that this connection cannot change the file
         // afterwards.
         sqlite3_close(db);
       },
       kNewerSays.constData()},
  };
  for (const Case& c : cases) {
    // The second case builds a real database at the same path and must not meet the x's left by
    // the first.
    QFile::remove(database_);
    c.make();
    const QByteArray before = Digest(database_);
    // Listed beside the digest because SQLite may put -journal, -wal or -shm files next to a
    // database; one left behind would show here though the database itself is unchanged.
    const QStringList files = QDir(QFileInfo(database_).path()).entryList(QDir::Files);
    const Outcome outcome = Run(kBerlinDays);
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_TRUE(outcome.err.contains(QLatin1String(c.message)))
        << c.what << ": " << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(database_)) << c.what;
    // A single line: the message comes without the usage text.
    EXPECT_EQ(outcome.err.count(u'\n'), 1) << c.what;
    EXPECT_EQ(Digest(database_), before) << c.what;
    EXPECT_EQ(QDir(QFileInfo(database_).path()).entryList(QDir::Files), files) << c.what;
  }
}

// Tries three outputs that cannot be written, over a folder that already holds a report, and
// checks after each that this report has the same bytes and stands alone in its folder.
TEST_F(ReportCommand, AnOutputThatCannotBeWrittenLeavesTheEarlierFileWhole) {
  ASSERT_TRUE(test::MakeBerlinHistory(database_));
  // Out of WAL mode, reading puts no 32 KiB -shm file beside the database,
  // so the file size limit below strikes the report alone.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(database_).constData(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The journal mode is stored in the database file, so it still holds for the program's own
  // connection later.
  sqlite3_close(db);
  const QString folder = home_.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString earlier = folder + QStringLiteral("/report.pdf");
  {
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text is no PDF, so any new output in its place would change the digest.
    file.write("the earlier report, which must stay as it is\n");
  }
  const QByteArray before = Digest(earlier);
  struct Case {
    const char* what;
    QString output;
    QString shell;  // how the program is started
    const char* reason;
  };
  // Going over a file size limit raises SIGXFSZ, which kills a process by default. The trap
  // ignores the signal, and an ignored signal stays ignored across exec, so the write fails with
  // "File too large" and the program can report it. With exec the program takes the place of bash,
  // so QProcess sees its status directly.
  const Case cases[] = {
      // The disk fills up under the new file (a 4 KiB file size limit).
      {"file too large", earlier, QStringLiteral("trap '' XFSZ; ulimit -f 4; exec"),
       "File too large"},
      {"no such folder", home_.filePath(QStringLiteral("missing/report.pdf")), QString(),
       "No such file or directory"},
      {"a folder in the way", folder, QString(), ""},
  };
  for (const Case& c : cases) {
    const Outcome outcome =
        Run(kBerlinDays + QStringList{QStringLiteral("--format"), QStringLiteral("pdf"),
                                      QStringLiteral("--output"), c.output},
            c.shell);
    EXPECT_EQ(outcome.status, 1) << c.what << ": " << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("halvex: Cannot write ") + c.output + u':'))
        << c.what << ": " << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QLatin1String(c.reason)))
        << c.what << ": " << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count(u'\n'), 1) << c.what;
    // Checked for each case, including the two that name another output, because the earlier
    // report must not suffer from them either.
    EXPECT_EQ(Digest(earlier), before) << c.what;
    // No half-written temporary file stays behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("report.pdf")})
        << c.what;
  }
}

// A run recorded by the history's own recorder, with an outage whose path
// was probed and a degraded spell after it, reported by the program: the
// outages CSV's path columns, the spells' CSV and the text's split.
TEST_F(ReportCommand, AVerdictAndASpellGoFromTheRecorderToEveryForm) {
  // Berlin is on summer time in June, hence the +02:00 in the expected rows below.
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(test::Local("2026-06-02 10:00:00"));
  {
    // The inner scope ends the recorder and the fixed clock before the program is started on the
    // same database.
    test::FixedClock clock(t0);
    HistoryRecorder recorder(database_);
    RunStart start;
    start.started = t0;
    start.hostText = start.address = QStringLiteral("192.0.2.50");
    start.timeoutMs = start.intervalMs = 1000;
    start.payloadBytes = 32;
    // The run is announced first; the echoes, the outage and the spell that follow belong to it.
    recorder.RunStarted(start);
    // An echo a second for two minutes; the 31st to the 40th time out.
    for (int s = 0; s < 120; ++s) {
      const QDateTime sent = t0.addSecs(s);
      // True for s = 30 to 39, ten echoes, which is the failed count given again in the outage's
      // end and in the run's totals.
      const bool failed = s >= 30 && s < 40;
      // A failed echo is settled 1000 ms after sending, when its timeout runs out, an answered one
      // after 15 ms. The round trip is in microseconds: 15000 is the same 15 ms.
      recorder.EchoCounted(
          EchoOutcome{sent.addMSecs(failed ? 1000 : 15), failed ? 11010 : 0, 15000, sent});
      // Carries the time the first timeout ran out, 10:00:31, but the report dates the outage from
      // the sending of that echo, 10:00:30.
      if (s == 30)
        recorder.OutageStarted(
            OutageStart{sent.addMSecs(1000), 11010, QStringLiteral("Request Timed Out"), {}});
      // The echo at s = 40 is the first answered again. Its answer ends the outage at
      // 10:00:40.015, so it lasted 10.015 s, shown as 10.
      if (s == 40) {
        OutageEnd end;
        end.ended = sent.addMSecs(15);
        end.failedEchoes = 10;
        end.where.probed = true;
        end.where.verdict = PathVerdict::Provider;
        // The numbers are probes sent, then probes answered. The router answered 10 of 10 and the
        // provider's hop 0 of 10, which fits the verdict Provider; the CSV writes the answered
        // count first.
        end.where.gateway = {QStringLiteral("192.168.7.1"), 10, 10};
        end.where.provider = {QStringLiteral("100.64.0.1"), 10, 0};
        recorder.OutageEnded(end);
      }
    }
    // The spell is handed over ready-made and not worked out from the echoes: those from s = 60 on
    // are all answered, yet 4 failures are reported. Its loss is 400 / 60 = 6.667 %, its worst
    // loss 500 / 60 = 8.333 %, and 15000 microseconds come out as 15.000 ms.
    DegradedSpell spell;
    spell.began = t0.addSecs(60);
    spell.ended = t0.addSecs(120);
    spell.kind = DegradedKind::Loss;
    spell.sent = 60;
    spell.failed = 4;
    spell.lossPct = 400.0 / 60.0;
    spell.rttMedianUs = 15000;
    spell.rttP95Us = 16000;
    spell.worstLossPct = 500.0 / 60.0;
    spell.worstMedianUs = 15000;
    recorder.DegradedEnded(spell);
    RunStop stop;
    // Half a second after the last full second, so the watched time is 120.5 s, a figure the
    // downtime in the text report depends on.
    stop.stopped = t0.addMSecs(120'500);
    stop.total = 120;
    stop.answered = 110;
    stop.failed = 10;
    recorder.RunStopped(stop);
    // Problem is asked after the writing is done, so that a failed write shows here and not later
    // as a puzzling report.
    ASSERT_TRUE(recorder.WaitUntilWritten(60'000));
    ASSERT_TRUE(recorder.Problem().isEmpty()) << recorder.Problem().toStdString();
  }
  // The same day at both ends is a report of that one day.
  const QStringList day = {QStringLiteral("--since"), QStringLiteral("2026-06-02"),
                           QStringLiteral("--until"), QStringLiteral("2026-06-02")};
  const QStringList csv = {QStringLiteral("--format"), QStringLiteral("csv"),
                           QStringLiteral("--output"), QStringLiteral("-")};
  const Outcome outages = Run(day + csv);
  EXPECT_EQ(outages.status, 0) << outages.err.toStdString();
  EXPECT_EQ(outages.out.toStdString(),
            "host,address,start,end,duration_s,cause,failed_echoes,ongoing,where,gateway,"
            "gateway_answered,gateway_probes,provider_hop,provider_answered,provider_probes\r\n"
            "192.0.2.50,192.0.2.50,2026-06-02T10:00:30+02:00,2026-06-02T10:00:40+02:00,10,"
            "Request Timed Out,10,no,provider,192.168.7.1,10,10,100.64.0.1,0,10\r\n");
  // The spell was given no verdict on its path, so its last column, where, stays empty.
  const Outcome spells = Run(day + csv + QStringList{QStringLiteral("--degraded")});
  EXPECT_EQ(spells.status, 0) << spells.err.toStdString();
  EXPECT_EQ(spells.out.toStdString(),
            "host,address,start,end,duration_s,kind,sent,failed,loss_pct,rtt_median_ms,"
            "rtt_p95_ms,worst_loss_pct,worst_rtt_median_ms,where\r\n"
            "192.0.2.50,192.0.2.50,2026-06-02T10:01:00+02:00,2026-06-02T10:02:00+02:00,60,loss,"
            "60,4,6.667,15.000,16.000,8.333,15.000,\r\n");
  // In the pattern below, the plus after a blank means one or more blanks, so column widths may
  // change without breaking the check. The figures themselves and their order are fixed.
  const Outcome text = Run(day);
  EXPECT_EQ(text.status, 0) << text.err.toStdString();
  // The day's downtime is its 120.5 s watched, rounded, less the 110.485 s
  // up, rounded: 121 - 110 = 11 s, all of it the provider's.
  EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral(
      "\nTue 2026-06-02 +0:00:11 +0:00:00 +0:00:00 +0:00:11 +0:00:00 +0:00:00 +0:01:00 +1\n"))))
      << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(
      QLatin1String("  - 2026-06-02 10:00:30+02:00: The provider's network: your router answered\n"
                    "    all 10 probes, the provider's first router 0 of 10.\n")))
      << text.out.toStdString();
  // The recorder creates its database with schema version 5, while the Berlin fixture's history
  // reports version 1.
  EXPECT_TRUE(text.out.contains(QLatin1String("from the echo history (schema version 5)")));
}

TEST_F(ReportCommand, HelpDescribesTheReportInLinesUnder80) {
  QProcess process;
  // Started directly and not through Run, which would put --report in front and so ask for the
  // report's own help.
  process.start(QStringLiteral(HALVEX_PROGRAM), {QStringLiteral("--help")});
  ASSERT_TRUE(process.waitForFinished(30000));
  const QString help = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_EQ(help, UsageText());
  const qsizetype from = help.indexOf(QLatin1String("  --report"));
  // Fatal, because indexOf gives -1 for a missing section and the lines measured below would then
  // be the wrong ones.
  ASSERT_GE(from, 0);
  // Measures the help from the --report section on, where a line may have up to 79 characters.
  for (const QString& line : help.mid(from).split(u'\n'))
    EXPECT_LT(line.size(), 80) << line.toStdString();
  for (const char* part : {"--since YYYY-MM-DD", "--format text|csv|html|pdf", "--days",
                           "--degraded", "--output FILE", "--host TEXT", "history.sqlite"})
    EXPECT_TRUE(help.contains(QLatin1String(part))) << part;
  for (const QString& line : ReportUsageText().split(u'\n')) EXPECT_LT(line.size(), 80);
  // Help that was asked for goes to standard output with status 0; the same text after a bad
  // argument goes to standard error with status 2.
  const Outcome own = Run({QStringLiteral("--help")});
  EXPECT_EQ(own.status, 0);
  EXPECT_EQ(own.out, ReportUsageText());
}

}  // namespace
}  // namespace halvex
