#include "log/VolumeFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include "platform/FileServices.h"

namespace halvex {

QStringList VolumeRoots() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid()) roots.append(volume.rootPath());
  }
  roots.sort();
  roots.removeDuplicates();
  return roots;
}

QString VolumeRootOf(const QString& path) { return QStorageInfo(path).rootPath(); }

QString VolumeCurrentDirectory(const QString& volumeRoot) {
  const QString current = CurrentDirectory();
  return VolumeRootOf(current) == volumeRoot ? current : volumeRoot;
}

bool FolderReadable(const QString& folder) {
  const QFileInfo info(folder);
  return info.isDir() && info.isReadable() && QDir(folder).isReadable();
}

QStringList FolderChain(const QString& folder) {
  const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  QStringList chain{QStringLiteral("/")};
  QString path;
  for (const QString& part : clean.split(QChar(u'/'), Qt::SkipEmptyParts)) {
    path += QChar(u'/') + part;
    chain.append(path);
  }
  return chain;
}

QStringList Subfolders(const QString& folder) {
  const QDir dir(folder);
  QStringList paths;
  for (const QString& name :
       dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    paths.append(dir.filePath(name));
  }
  return paths;
}

QStringList MatchingFiles(const QString& folder, const QString& pattern) {
  return QDir(folder).entryList(QStringList{pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

}  // namespace halvex
