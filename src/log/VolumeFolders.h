#pragma once
// What the chooser's drive, folder and file lists show, read from the file
// system without any widget.

#include <QString>
#include <QStringList>

namespace halvex {

// Root paths of the mounted volumes, sorted, without repeats.
QStringList VolumeRoots();

// The volume root that a path lies on.
QString VolumeRootOf(const QString& path);

// A volume's current directory: the process's current directory when it
// lies on that volume, else the volume's root.
QString VolumeCurrentDirectory(const QString& volumeRoot);

// Whether a folder can be listed at all (a volume without medium cannot).
bool FolderReadable(const QString& folder);

// The folder (made absolute) and each folder above it, outermost first:
// "/a/b" gives "/", "/a", "/a/b".
QStringList FolderChain(const QString& folder);

// Full paths of the folders directly inside a folder, by name; hidden ones
// left out.
QStringList Subfolders(const QString& folder);

// Names of the files in a folder that match a pattern such as "*.txt"
// (letter case ignored), by name.
QStringList MatchingFiles(const QString& folder, const QString& pattern);

}  // namespace halvex
