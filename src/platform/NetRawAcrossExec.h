#pragma once
// The raw-socket capability across an exec. A capability set on the
// program's file (setcap cap_net_raw+ep) is lost when the program runs
// another file; made ambient first, it passes to that program, which then
// clears the ambient set so that nothing it starts inherits it.

namespace halvex {

// Makes CAP_NET_RAW ambient when the process holds it; nothing otherwise.
void KeepNetRawAcrossExec();

// Clears the ambient set: the capabilities held stay, children get none.
void ClearAmbientCapabilities();

}  // namespace halvex
