#pragma once

// Whether this process can start children through QProcess at all. Under qemu-user (the cross
// build's tests) it cannot: qemu refuses the clone with CLONE_PIDFD that Qt's forkfd makes, and
// every start fails with "fork failure: Invalid argument". A real machine of either kind can.

#include <QProcess>

inline bool ChildProcessesStart() {
  static const bool start = [] {
    QProcess probe;
    probe.start("/bin/sh", {"-c", "exit 0"});
    return probe.waitForFinished(10000) && probe.exitCode() == 0;
  }();
  return start;
}

inline constexpr char kNoChildProcesses[] =
    "child processes cannot be started here (qemu-user refuses Qt's clone with CLONE_PIDFD)";
