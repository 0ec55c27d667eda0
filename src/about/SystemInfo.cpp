#include "about/SystemInfo.h"

#include <QFileInfo>

#include "about/GetKeyValue.h"
#include "platform/MessageBox.h"
#include "platform/ProcessStart.h"

namespace halvex {

namespace {
// Both settings hold a full path that may contain blanks and carries no
// arguments, so it is started as one program rather than split into words.
QString ToolToStart(const Registry& registry) {
  // The first setting is trusted without looking for its file: a start that
  // fails tells the user the same as a missing tool.
  QString path;
  switch (ReadKeyValue(registry, kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue, path)) {
    case KeyValueRead::Read: return path;
    case KeyValueRead::Empty: return QString();  // fails the whole lookup
    case KeyValueRead::Missing: break;
  }

  QString folder;
  if (!GetKeyValue(registry, kLocalMachine, kSystemInfoFolderKey, kSystemInfoFolderValue, folder))
    return QString();
  const QString program = folder + QLatin1Char('/') + kSystemInfoProgramName;
  return QFileInfo(program).isFile() ? program : QString();
}
}  // namespace

void StartSysInfo(const Registry& registry) {
  const QString program = ToolToStart(registry);
  if (!program.isEmpty() && StartProgram(program, {})) return;
  // Shown over the About dialog, which a ping run goes on under.
  ShowMessageWithoutWaiting(kSystemInfoUnavailable, MessageIcon::None);
}

}  // namespace halvex
