#include "headless/HeadlessProgram.h"

#include <unistd.h>

#include <string>

#include "platform/HelperProgram.h"

namespace halvex {

void ExecHeadlessProgram(char** argv) {
  const std::string program = HelperProgramPath("halvex-headless");
  // argv[0] stays the name it was started by, for ps and the journal.
  execv(program.c_str(), argv);
}

}  // namespace halvex
