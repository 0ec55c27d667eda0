#include "platform/HelperProgram.h"

#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace halvex {

namespace {

bool HoldsAnyCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  // Unknown counts as held: the lookup beside the program is then skipped.
  if (syscall(SYS_capget, &header, data) != 0) return true;
  for (const auto& word : data)
    if (word.effective != 0 || word.permitted != 0) return true;
  return false;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string HelperProgramFor(std::string_view name, const HelperPlace& place,
                             std::string_view buildFolder, std::string_view installedFolder) {
  const bool inBuildFolder =
      !buildFolder.empty() && !place.programFolder.empty() && place.programFolder == buildFolder;
  std::string path(inBuildFolder && !place.elevated ? buildFolder : installedFolder);
  path += '/';
  path += name;
  return path;
}

HelperPlace ThisProgramPlace() {
  HelperPlace place;
  char target[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", target, sizeof target - 1);
  if (size > 0) place.programFolder = FolderOf(std::string(target, static_cast<std::size_t>(size)));
  place.elevated = getauxval(AT_SECURE) != 0 || (getuid() != 0 && HoldsAnyCapability());
  return place;
}

std::string InstalledHelperFolder() { return HALVEX_INSTALLED_HELPER_FOLDER; }

std::string HelperProgramPath(std::string_view name) {
  return HelperProgramFor(name, ThisProgramPlace(), HALVEX_BUILD_FOLDER,
                          HALVEX_INSTALLED_HELPER_FOLDER);
}

}  // namespace halvex
