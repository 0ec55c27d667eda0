#include "log/LogFileChoice.h"

#include <QFileInfo>

#include "log/DefaultLogPath.h"
#include "platform/FileServices.h"

namespace halvex {

QString DirectoryPart(const QString& fileNameText) {
  const qsizetype last = fileNameText.lastIndexOf(u'/');
  if (last < 0) return QString();
  if (last == 0) return QStringLiteral("/");
  return fileNameText.left(last);
}

namespace {
bool NamesNoFile(const QString& path) {
  return path.endsWith(u'/') || QFileInfo(path).isDir();
}
}  // namespace

LogFileChoice ChooseLogFile(const QString& typedText) {
  // A relative name is taken against the folder it was typed in; kept
  // relative, it would follow the current directory that OK moves, and the
  // log would land one folder too deep.
  const QString fileNameText = typedText.isEmpty() || typedText.startsWith(u'/')
                                   ? typedText
                                   : CurrentDirectory() + u'/' + typedText;
  LogFileChoice choice;
  choice.path = RepairDoubledSeparator(fileNameText);
  const QString folder = DirectoryPart(fileNameText);

  int folderCode = FailureCode::None;
  if (!folder.isEmpty()) {
    // An existing folder answers 75 and is fine; only a missing parent stops.
    folderCode = MakeDirectory(folder);
    if (folderCode != FailureCode::PathNotFound) ChangeDirectory(folder);
  }
  // A name that ends in "/" or names a folder can never be opened as a file:
  // taken, every record would wait in memory for good without a word.
  const int fileCode = NamesNoFile(choice.path) ? FailureCode::BadFileNameOrNumber
                                                : FileTimeLookup(choice.path);

  if (folderCode == FailureCode::PathNotFound) {
    choice.failureCode = FailureCode::PathNotFound;
  } else if (fileCode == FailureCode::BadFileNameOrNumber) {
    choice.failureCode = FailureCode::BadFileNameOrNumber;
  } else {
    choice.taken = true;
  }
  return choice;
}

}  // namespace halvex
