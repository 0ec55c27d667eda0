#include "headless/ProcessFigures.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace halvex {
namespace {

// A small file of /proc read whole; empty when it cannot be read.
std::string ReadSmallFile(const char* path) {
  std::string text;
  if (FILE* file = std::fopen(path, "re")) {
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    std::fclose(file);
  }
  return text;
}

template <typename Number>
std::optional<Number> NumberAt(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The boot time in seconds since 1970: "btime" of /proc/stat.
std::optional<std::uint64_t> BootSeconds() {
  const std::string stat = ReadSmallFile("/proc/stat");
  const std::size_t at = stat.find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  return NumberAt<std::uint64_t>(std::string_view(stat).substr(at + 7));
}

// The process's start in clock ticks after boot: field 22 of
// /proc/self/stat, counted after the command name's closing parenthesis
// (the name may hold blanks and parentheses).
std::optional<std::uint64_t> StartTicks() {
  const std::string stat = ReadSmallFile("/proc/self/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  // After ")" come the fields from 3 (the state) on, one blank apart.
  for (int field = 3;; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    if (field == 22) return NumberAt<std::uint64_t>(rest);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(blank);
  }
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0)
    figures.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

  // statm: size, then resident, in pages.
  const std::string statm = ReadSmallFile("/proc/self/statm");
  if (const std::size_t blank = statm.find(' '); blank != std::string::npos)
    if (const auto pages = NumberAt<std::uint64_t>(std::string_view(statm).substr(blank + 1)))
      figures.residentBytes = *pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));

  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (const auto boot = BootSeconds(); boot && ticksPerSecond > 0)
    if (const auto ticks = StartTicks())
      figures.startSeconds = double(*boot) + double(*ticks) / double(ticksPerSecond);

  if (DIR* folder = opendir("/proc/self/fd")) {
    std::uint64_t count = 0;
    while (const dirent* entry = readdir(folder))
      if (entry->d_name[0] != '.') ++count;
    // The folder's own descriptor is not one of the process's.
    figures.openDescriptors = count > 0 ? count - 1 : 0;
    closedir(folder);
  }
  return figures;
}

}  // namespace halvex
