// The chooser's repair of a doubled separator and its split of a name into
// folder and file, against character-by-character scans.
#include <QList>
#include <QString>
#include <cstdint>

#include "FuzzCheck.h"
#include "log/DefaultLogPath.h"
#include "log/LogFileChoice.h"

namespace {

using halvex::fuzz::Shown;

QString ExpectedRepair(const QString& path) {
  for (qsizetype i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == u'/' && path[i + 1] == u'/') {
      QString out;
      for (qsizetype k = 0; k < path.size(); ++k)
        if (k != i + 1) out.append(path[k]);
      return out;
    }
  }
  return path;
}

// The rule itself: the name is cut at each "/" into pieces; the file is the
// last piece, the folder the pieces before it put together again with "/"
// between them, and "/" when that leaves nothing (a name at the root).
struct Split {
  bool hasSeparator = false;
  QString folder;
  QString file;
};

Split ExpectedSplit(const QString& name) {
  QList<QString> pieces;
  QString piece;
  for (const QChar c : name) {
    if (c == u'/') {
      pieces.append(piece);
      piece.clear();
    } else {
      piece.append(c);
    }
  }
  Split split;
  split.file = piece;
  split.hasSeparator = !pieces.isEmpty();
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    if (i > 0) split.folder.append(u'/');
    split.folder.append(pieces[i]);
  }
  if (split.hasSeparator && split.folder.isEmpty()) split.folder = QStringLiteral("/");
  return split;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Bytes as UTF-8: most names are plain, some carry any character at all.
  const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  const QString repaired = halvex::RepairDoubledSeparator(path);
  FUZZ_CHECK(repaired == ExpectedRepair(path), "\"%s\" repaired to \"%s\", expected \"%s\"",
             Shown(path).c_str(), Shown(repaired).c_str(), Shown(ExpectedRepair(path)).c_str());

  const QString folder = halvex::DirectoryPart(path);
  const Split expected = ExpectedSplit(path);
  FUZZ_CHECK(folder == expected.folder, "\"%s\" has folder \"%s\", expected \"%s\"",
             Shown(path).c_str(), Shown(folder).c_str(), Shown(expected.folder).c_str());
  // The folder found and the file of the scan give back the whole name: a
  // folder cut at any other place fails here even where the scan agreed.
  if (!expected.hasSeparator) {
    FUZZ_CHECK(folder.isEmpty() && path == expected.file, "\"%s\" has no folder, found \"%s\"",
               Shown(path).c_str(), Shown(folder).c_str());
  } else if (folder == u"/") {
    FUZZ_CHECK(path == u'/' + expected.file || path == QStringLiteral("//") + expected.file,
               "\"%s\" split at the root", Shown(path).c_str());
  } else {
    FUZZ_CHECK(path == folder + u'/' + expected.file && !expected.file.contains(u'/'),
               "\"%s\" split at \"%s\" and \"%s\"", Shown(path).c_str(), Shown(folder).c_str(),
               Shown(expected.file).c_str());
  }
  return 0;
}
