#pragma once
// Starting the system information tool that the registry points to.

#include <QString>

#include "platform/Registry.h"

namespace halvex {

inline const QString kSystemInfoUnavailable =
    QStringLiteral("System Information Is Unavailable At This Time");

// The tool's file name inside the folder that the second setting names.
inline const QString kSystemInfoProgramName = QStringLiteral("MSINFO32.EXE");

// Starts the tool named by the first setting; when that setting is missing,
// MSINFO32.EXE in the folder of the second setting when it exists. An empty
// first setting, a tool that is not found or one that does not start ends in
// the "unavailable" message. Never waits for it.
void StartSysInfo(const Registry& registry);

}  // namespace halvex
