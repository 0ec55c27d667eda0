#pragma once
// File and directory services with the classic numeric failure codes that
// the program tells failures apart by.

#include <QByteArray>
#include <QList>
#include <QString>

namespace halvex {

namespace FailureCode {
constexpr int None = 0;
constexpr int BadFileNameOrNumber = 52;
constexpr int FileNotFound = 53;
constexpr int DeviceIoError = 57;
constexpr int DiskFull = 61;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccessError = 75;
constexpr int PathNotFound = 76;
}  // namespace FailureCode

// The classic description of a failure code ("File not found", ...).
QString FailureDescription(int code);

// The failure code that an errno value stands for, given the path it was
// met on (a missing file in an existing folder is 53, a missing folder 76).
int FailureCodeForErrno(int error, const QString& path);

// Existence test: 0 when the path exists, else 53, 76, 52 or another code.
int FileTimeLookup(const QString& path);

// Creates one directory: 0, 75 when it exists, 76 when a parent is missing.
int MakeDirectory(const QString& path);

int ChangeDirectory(const QString& path);
QString CurrentDirectory();

// Text files are 8-bit; characters outside Latin-1 become '?'.
QByteArray To8Bit(const QString& text);
QString From8Bit(const QByteArray& bytes);

// Appends bytes, creating the file when it does not exist: 0 or a code.
int AppendToFile(const QString& path, const QByteArray& bytes);

// Writes each line followed by CR LF, creating or emptying the file.
int WriteLines(const QString& path, const QList<QByteArray>& lines);

struct ReadResult {
  int code = FailureCode::None;
  QList<QByteArray> lines;  // without their line ends
};

// Reads up to maxLines lines; a line ends at CR, CR LF or a lone LF.
ReadResult ReadLines(const QString& path, qsizetype maxLines);

}  // namespace halvex
