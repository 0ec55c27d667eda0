#pragma once
// Raw ICMP sockets for a process that may not open them itself: where ping
// sockets are refused and this process lacks CAP_NET_RAW, halvex-icmp (the
// only program of Halvex that may carry it) opens them and hands them over.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/IcmpHelperProtocol.h"

namespace halvex {

// A raw ICMP socket of the family, close-on-exec: opened directly where this
// process may (root, CAP_NET_RAW), else through the helper. -1 with the
// errno of the direct attempt when neither gives one.
int OpenRawIcmpDescriptor(IcmpFamily family);

// The helper this process runs: halvex-icmp where it finds its helpers
// (platform/HelperProgram.h), or the one a test set.
std::string IcmpHelperProgram();
// For tests: run `program` instead (an empty path: no helper at all);
// nothing returns to the helper of the build or the installation.
void SetIcmpHelperProgram(std::optional<std::string> program);

// Runs `program` in the calling thread's network namespace for one socket
// per family and waits for its answer. Nothing when it could not be
// started or gave no well-formed answer.
std::optional<std::vector<IcmpHelperSocket>> RunIcmpHelper(const std::string& program,
                                                           std::span<const IcmpFamily> families);

}  // namespace halvex
