#pragma once
// Where halvex finds the programs it runs: halvex-headless (a run without a
// window) and halvex-icmp (raw ICMP sockets where ping sockets are refused).
// An installed program runs the installed ones by the fixed path set at
// build time, never one found beside the path it was started through (a
// hard link in a user's folder). Only a program in its own build folder
// runs the ones built beside it, and only while it holds no right beyond
// its user's. Plain C++: the helper's own code may use it.

#include <string>
#include <string_view>

namespace halvex {

struct HelperPlace {
  std::string programFolder;  // where the running program's file is (its real path)
  // The program was started with raised rights (AT_SECURE: a file capability
  // or set-id), or holds a capability that its user does not have as such
  // (root has them all as root).
  bool elevated = false;
};

// The helper `name` for a process so placed: `<buildFolder>/<name>` for a
// program in `buildFolder` that is not elevated, else `<installedFolder>/<name>`.
std::string HelperProgramFor(std::string_view name, const HelperPlace& place,
                             std::string_view buildFolder, std::string_view installedFolder);

// This process's place.
HelperPlace ThisProgramPlace();

// The helper `name` for this process: with the build folder and the
// installed folder (libexec/halvex) that this build was configured with.
std::string HelperProgramPath(std::string_view name);

// The installed folder of the helpers, e.g. /usr/libexec/halvex.
std::string InstalledHelperFolder();

}  // namespace halvex
