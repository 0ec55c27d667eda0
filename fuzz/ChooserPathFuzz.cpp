// The chooser's repair of a doubled separator and its split of a name into
// folder and file, against character-by-character scans.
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

QString ExpectedDirectory(const QString& name) {
  qsizetype last = -1;
  for (qsizetype i = 0; i < name.size(); ++i)
    if (name[i] == u'/') last = i;
  if (last < 0) return QString();
  if (last == 0) return QStringLiteral("/");
  QString out;
  for (qsizetype k = 0; k < last; ++k) out.append(name[k]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Bytes as UTF-8: most names are plain, some carry any character at all.
  const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  const QString repaired = halvex::RepairDoubledSeparator(path);
  FUZZ_CHECK(repaired == ExpectedRepair(path), "\"%s\" repaired to \"%s\", expected \"%s\"",
             Shown(path).c_str(), Shown(repaired).c_str(), Shown(ExpectedRepair(path)).c_str());

  const QString folder = halvex::DirectoryPart(path);
  FUZZ_CHECK(folder == ExpectedDirectory(path), "\"%s\" has folder \"%s\", expected \"%s\"",
             Shown(path).c_str(), Shown(folder).c_str(), Shown(ExpectedDirectory(path)).c_str());
  // The folder and the file name after it give back the whole name.
  if (!folder.isEmpty() && folder != u"/") {
    FUZZ_CHECK(path.startsWith(folder + u'/') && !path.mid(folder.size() + 1).contains(u'/'),
               "\"%s\" split at \"%s\"", Shown(path).c_str(), Shown(folder).c_str());
  }
  return 0;
}
