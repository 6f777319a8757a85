// SPDX-License-Identifier: MIT
// A seccomp filter that refuses the system calls a file server never makes: starting
// programs, tracing, mounting and namespaces, kernel modules and kexec, keys, BPF, perf
// events, io_uring and personality changes. A deny-list: every other call stays allowed.
#pragma once

#include <string>

namespace tvn {

// Loads the filter for every thread of the process (TSYNC). Refused calls fail with EPERM;
// clone3 fails with ENOSYS, so that the C library starts its threads with clone, whose flags
// the filter can see. False with error ("call: reason") when nothing was loaded.
bool LoadSystemCallFilter(std::string& error);

} // namespace tvn
