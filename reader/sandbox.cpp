#include "reader/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>

#ifdef FOCALE_HAVE_SECCOMP
#include <seccomp.h>
#endif

namespace reader {

namespace {

// A file and its decoded frame at the largest (2^28 pixels of 64-bit colour, twice) come to
// about 6 GB; past what the machine can give, a hostile file is stopped by the kernel first.
constexpr std::uint64_t kLeastAddressSpace = std::uint64_t{3} << 30;
constexpr rlim_t kCpuSeconds = 120;
constexpr rlim_t kMostReplyBytes = rlim_t{8} << 30;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

std::uint64_t AvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  std::uint64_t kilobytes = 0;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

bool SetLimits() {
  bool all = true;
  auto limit = [&](int resource, rlim_t value) {
    const rlimit bound{value, value};
    all &= setrlimit(resource, &bound) == 0;
  };
  limit(RLIMIT_CPU, kCpuSeconds);
  limit(RLIMIT_FSIZE, kMostReplyBytes);  // the memory file is the only file written
  limit(RLIMIT_CORE, 0);
  // AddressSanitizer reserves terabytes of address space for its shadow memory.
  if (!kAddressSanitizer) {
    limit(RLIMIT_AS, std::max(kLeastAddressSpace, AvailableBytes() + (std::uint64_t{1} << 30)));
  }
  return all;
}

#ifdef FOCALE_HAVE_SECCOMP
// Everything a decoder does is allowed, except what no decoder needs: a socket of its own, a
// program started, a file opened for writing or made, renamed or removed, another process
// traced or written into.
bool InstallSeccomp() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) return false;
  bool ok = true;
  auto deny = [&](int call) {
    ok &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
  };
  for (const int call : {SCMP_SYS(socket),
                         SCMP_SYS(socketpair),
                         SCMP_SYS(connect),
                         SCMP_SYS(bind),
                         SCMP_SYS(listen),
                         SCMP_SYS(accept),
                         SCMP_SYS(accept4),
                         SCMP_SYS(execve),
                         SCMP_SYS(execveat),
                         SCMP_SYS(process_vm_writev),
                         SCMP_SYS(process_vm_readv),
                         SCMP_SYS(unlink),
                         SCMP_SYS(unlinkat),
                         SCMP_SYS(rename),
                         SCMP_SYS(renameat),
                         SCMP_SYS(renameat2),
                         SCMP_SYS(mkdir),
                         SCMP_SYS(mkdirat),
                         SCMP_SYS(rmdir),
                         SCMP_SYS(link),
                         SCMP_SYS(linkat),
                         SCMP_SYS(symlink),
                         SCMP_SYS(symlinkat),
                         SCMP_SYS(truncate),
                         SCMP_SYS(chmod),
                         SCMP_SYS(fchmodat),
                         SCMP_SYS(chown),
                         SCMP_SYS(fchownat),
                         SCMP_SYS(lchown),
                         SCMP_SYS(creat),
                         SCMP_SYS(mknod),
                         SCMP_SYS(mknodat)}) {
    deny(call);
  }
  // LeakSanitizer stops the process's threads through ptrace as it ends.
  if (!kAddressSanitizer) deny(SCMP_SYS(ptrace));
  // Opening for reading only: any access mode but O_RDONLY, or O_CREAT or O_TRUNC, is refused.
  for (const scmp_datum_t flag : {scmp_datum_t{O_WRONLY}, scmp_datum_t{O_RDWR},
                                  scmp_datum_t{O_CREAT}, scmp_datum_t{O_TRUNC}}) {
    // The flags are open's second argument and openat's third.
    const scmp_arg_cmp inOpen{1, SCMP_CMP_MASKED_EQ, flag, flag};
    const scmp_arg_cmp inOpenat{2, SCMP_CMP_MASKED_EQ, flag, flag};
    ok &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(open), 1, inOpen) == 0;
    ok &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(openat), 1, inOpenat) == 0;
  }
  ok &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(openat2), 0) == 0;
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}
#else
bool InstallSeccomp() { return false; }
#endif

// No write of any kind below the root: reading is not restricted.
bool RestrictWithLandlock() {
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                 LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                 LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                 LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
  if (ruleset < 0) return false;
  const bool restricted = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(static_cast<int>(ruleset));
  return restricted;
}

}  // namespace

SandboxReport EnterSandbox() {
  SandboxReport report;
  report.noNewPrivileges = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  report.limits = SetLimits();
  report.landlock = RestrictWithLandlock();
  report.seccomp = report.noNewPrivileges && InstallSeccomp();
  return report;
}

std::string Describe(const SandboxReport& report) {
  std::string text;
  if (report.noNewPrivileges) text += "no-new-privileges ";
  if (report.limits) text += "limits ";
  if (report.seccomp) text += "seccomp ";
  if (report.landlock) text += "landlock ";
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace reader
