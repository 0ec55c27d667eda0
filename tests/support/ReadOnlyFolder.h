#pragma once
// A real folder in which no new entry can be made while this lives, though
// the files already in it can still be written. Tests run as root, which
// permission bits do not stop: there the folder is made immutable (the
// file system's "i" attribute, as chattr +i does); for another user its
// write bits are taken away. Ok() says whether it worked here, Why() why not.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>

namespace halvex::test {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const QString& path) : path_(QFile::encodeName(path)) {
    if (::geteuid() == 0) {
      folder_ = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      if (folder_ < 0 || ::ioctl(folder_, FS_IOC_GETFLAGS, &flags) != 0) {
        why_ = QStringLiteral("the folder's attributes cannot be read: ") + std::strerror(errno);
        return;
      }
      flags |= FS_IMMUTABLE_FL;
      if (::ioctl(folder_, FS_IOC_SETFLAGS, &flags) != 0) {
        why_ = QStringLiteral("this file system cannot make a folder immutable: ") +
               std::strerror(errno);
        return;
      }
      immutable_ = true;
    } else {
      struct stat status {};
      if (::stat(path_.constData(), &status) != 0 || ::chmod(path_.constData(), 0555) != 0) {
        why_ = QStringLiteral("the folder's mode cannot be changed: ") + std::strerror(errno);
        return;
      }
      mode_ = status.st_mode & 07777;
      chmodded_ = true;
    }
    // Proof that it holds: a new entry is refused.
    const QByteArray probe = path_ + "/.probe";
    const int file = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file >= 0) {
      ::close(file);
      ::unlink(probe.constData());
      why_ = QStringLiteral("a new file could still be made in the folder");
      return;
    }
    ok_ = true;
  }
  ~ReadOnlyFolder() {
    if (immutable_) {
      int flags = 0;
      if (::ioctl(folder_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(folder_, FS_IOC_SETFLAGS, &flags);
      }
    }
    if (folder_ >= 0) ::close(folder_);
    if (chmodded_) ::chmod(path_.constData(), mode_);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool Ok() const { return ok_; }
  std::string Why() const { return why_.toStdString(); }

 private:
  QByteArray path_;
  int folder_ = -1;
  bool immutable_ = false;
  bool chmodded_ = false;
  mode_t mode_ = 0;
  bool ok_ = false;
  QString why_;
};

}  // namespace halvex::test
