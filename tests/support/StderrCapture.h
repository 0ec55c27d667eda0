#pragma once
// Standard error into a file while it lives, readable at any time, so a
// test can wait for a line that another thread writes.

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>

namespace halvex::test {

class StderrCapture {
 public:
  StderrCapture() : path_(folder_.filePath(QStringLiteral("stderr.txt"))) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int file = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file >= 0) {
      ::dup2(file, 2);
      ::close(file);
    }
  }
  ~StderrCapture() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  QString Text() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLocal8Bit(file.readAll());
  }

 private:
  QTemporaryDir folder_;
  QString path_;
  int saved_ = -1;
};

}  // namespace halvex::test
