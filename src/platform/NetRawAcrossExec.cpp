#include "platform/NetRawAcrossExec.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace halvex {

void KeepNetRawAcrossExec() {
  // glibc has no wrapper for these two; libcap would be a dependency for
  // eight lines.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  constexpr unsigned bit = 1u << CAP_NET_RAW;  // CAP_NET_RAW is in the first word
  if (!(data[0].permitted & bit)) return;
  // Ambient needs the capability inheritable too; a process may add to its
  // inheritable set what it holds as permitted.
  if (!(data[0].inheritable & bit)) {
    data[0].inheritable |= bit;
    if (syscall(SYS_capset, &header, data) != 0) return;
  }
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0);
}

void ClearAmbientCapabilities() { prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0); }

}  // namespace halvex
