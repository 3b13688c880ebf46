#pragma once

// What the reader process gives up before it looks at a byte of the file: the right to gain
// privileges, to open anything for writing, to make a network connection or to start a program,
// and most of the machine's memory and CPU time. Each step is taken where the kernel allows it
// (seccomp and Landlock are not everywhere, nor under qemu-user); what was taken is said, for the
// tests.

#include <string>

namespace reader {

struct SandboxReport {
  bool noNewPrivileges = false;
  bool limits = false;
  bool seccomp = false;
  bool landlock = false;
};

SandboxReport EnterSandbox();

// "seccomp landlock ..." for what was taken.
std::string Describe(const SandboxReport& report);

}  // namespace reader
