#pragma once
// halvex --headless runs a program of its own, halvex-headless, linked
// without the window's libraries: a service on a small box holds only what
// a run needs in memory.

#include <QString>

namespace halvex {

// Where halvex-headless is for the program file `self`: beside it (a build
// folder), or in ../libexec/halvex/ (an installed program). Empty when
// neither exists.
QString HeadlessProgramFor(const QString& self);

// Runs halvex-headless in place of this process with the same arguments,
// the raw-socket capability kept. Returns only when that cannot be done.
void ExecHeadlessProgram(char** argv);

}  // namespace halvex
