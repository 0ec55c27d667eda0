#include "headless/HeadlessProgram.h"

#include <unistd.h>

#include <QFileInfo>

#include "platform/NetRawAcrossExec.h"

namespace halvex {

QString HeadlessProgramFor(const QString& self) {
  const QString folder = QFileInfo(self).absolutePath();
  for (const QString& candidate : {folder + QStringLiteral("/halvex-headless"),
                                   folder + QStringLiteral("/../libexec/halvex/halvex-headless")}) {
    const QFileInfo program(candidate);
    if (program.isFile() && program.isExecutable()) return program.canonicalFilePath();
  }
  return {};
}

void ExecHeadlessProgram(char** argv) {
  const QString program =
      HeadlessProgramFor(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
  if (program.isEmpty()) return;
  KeepNetRawAcrossExec();
  const QByteArray path = program.toLocal8Bit();
  // argv[0] stays the name it was started by, for ps and the journal.
  execv(path.constData(), argv);
}

}  // namespace halvex
