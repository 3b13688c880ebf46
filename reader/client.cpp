#include "reader/client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "reader/channel.h"
#include "reader/reply_reader.h"

extern char** environ;

namespace reader {

namespace {

using image::ImageError;

// A reader that cannot even start (libraries missing, a machine of another kind) says so at
// once; one that starts is given this long to be ready.
constexpr int kStartMilliseconds = 30000;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int file) : file_(file) {}
  ~Descriptor() {
    if (file_ >= 0) close(file_);
  }
  Descriptor(Descriptor&& other) noexcept : file_(std::exchange(other.file_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(file_, other.file_);
    return *this;
  }
  int get() const { return file_; }
  bool valid() const { return file_ >= 0; }

 private:
  int file_ = -1;
};

struct Reader {
  pid_t pid = -1;
  Descriptor socket;
};

// Ends a reader; never anything but a reader of ours, whatever `pid` holds.
void Stop(pid_t pid) {
  if (pid > 0) kill(pid, SIGKILL);
}

// How a reader ended, as the message's details say it.
std::string Ending(pid_t pid, bool killed) {
  if (pid <= 0) return "lettore non avviato";
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) return "lettore fermato dopo il tempo concesso";
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "lettore terminato dal segnale " + std::to_string(WTERMSIG(status)) +
           (name ? std::string(" (SIG") + name + ")" : std::string());
  }
  if (WIFEXITED(status))
    return "lettore uscito con lo stato " + std::to_string(WEXITSTATUS(status));
  return "lettore terminato";
}

std::filesystem::path Beside(const char* name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path() / name;
}

std::filesystem::path DefaultProgram() {
  constexpr char kName[] = "focale-reader";
  std::error_code error;
  for (const std::filesystem::path& candidate : {Beside(kName), Beside("../libexec/focale") / kName,
#ifdef FOCALE_BUILD_TREE_READER
                                                 std::filesystem::path(FOCALE_BUILD_TREE_READER)
#endif
       }) {
    if (!candidate.empty() && std::filesystem::is_regular_file(candidate, error)) {
      return candidate;
    }
  }
  return Beside(kName);
}

class Pool {
 public:
  // Never destroyed: a spare may still be starting on a thread of its own as the program ends.
  static Pool& Instance() {
    static Pool* pool = new Pool;
    return *pool;
  }

  void Configure(const ReaderSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    Discard();
  }
  ReaderSettings Settings() {
    std::lock_guard lock(mutex_);
    return settings_;
  }

  // A reader that has replied, and ends by itself: reaped once it has.
  void Replied(pid_t pid) {
    std::lock_guard lock(mutex_);
    replied_.push_back(pid);
    ReapReplied();
  }

  // Starts the reader for the next request, if none waits yet, on a thread of its own: the
  // start itself takes a moment, which the caller need not wait.
  void StartSpare() {
    std::thread([this] {
      std::lock_guard lock(mutex_);
      if (!spare_) {
        spare_ = Spawn();
        if (spare_->pid <= 0) spare_.reset();
      }
    }).detach();
  }

  // A reader that said it is ready, with the time it may take for a request; nothing when none
  // can be started.
  std::optional<std::pair<Reader, int>> Take() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      Reader reader;
      int timeout;
      {
        std::lock_guard lock(mutex_);
        reader = spare_ ? std::move(*std::exchange(spare_, std::nullopt)) : Spawn();
        timeout = settings_.timeoutMilliseconds;
      }
      if (reader.pid < 0) return std::nullopt;
      const Received ready = ReceiveByte(reader.socket.get(), kStartMilliseconds);
      if (ready.what == Received::What::kByte && ready.byte == kReadyByte) {
        return std::pair{std::move(reader), timeout};
      }
      if (ready.what == Received::What::kTimedOut) Stop(reader.pid);
      Ending(reader.pid, false);
#ifdef FOCALE_READER_EMULATOR
      // A cross-built program under qemu-user cannot start a program of its own kind directly.
      std::lock_guard lock(mutex_);
      if (emulated_) return std::nullopt;
      emulated_ = true;
      Discard();
#else
      return std::nullopt;
#endif
    }
    return std::nullopt;
  }

 private:
  Pool() { settings_.program = DefaultProgram(); }

  // Under the lock.
  Reader Spawn() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    Descriptor mine(ends[0]), theirs(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 3);
    const std::string program = settings_.program.string();
    std::vector<std::string> words = {program};
#ifdef FOCALE_READER_EMULATOR
    if (emulated_) words.insert(words.begin(), FOCALE_READER_EMULATOR);
#endif
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return {};
    return {pid, std::move(mine)};
  }

  // Under the lock.
  void ReapReplied() {
    std::erase_if(replied_, [](pid_t pid) {
      int status = 0;
      return waitpid(pid, &status, WNOHANG) != 0;
    });
  }

  // Under the lock: the spare, started with settings that are no longer wanted.
  void Discard() {
    if (!spare_) return;
    Stop(spare_->pid);
    Ending(spare_->pid, true);
    spare_.reset();
  }

  std::mutex mutex_;
  ReaderSettings settings_;
  std::optional<Reader> spare_;
  std::vector<pid_t> replied_;
#ifdef FOCALE_READER_EMULATOR
  bool emulated_ = false;
#endif
};

// The request's outcome before its reply is read: nothing when the reader replied.
struct Failure {
  ImageError error;
  std::string detail;
};

std::optional<Failure> Exchange(RequestKind kind, const std::string& payload,
                                const std::vector<int>& files) {
  std::optional<std::pair<Reader, int>> taken;
  // A spare that was ready may have been ended while it waited (for hours, with the window left
  // open): the request did not reach it, so a reader started now is given it, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    taken = Pool::Instance().Take();
    if (!taken) {
      return Failure{
          ImageError::kReaderFailed,
          "il lettore (" + Pool::Instance().Settings().program.string() + ") non si avvia"};
    }
    if (SendRequest(taken->first.socket.get(), kind, payload, files)) break;
    Stop(taken->first.pid);
    const std::string ending = Ending(taken->first.pid, false);
    if (attempt == 1) return Failure{ImageError::kReaderFailed, ending};
  }
  Reader& reader = taken->first;
  const Received done = ReceiveByte(reader.socket.get(), taken->second);
  if (done.what == Received::What::kByte && done.byte == kDoneByte) {
    // Its reply is whole; its end, which unmaps its libraries, is not waited for.
    Pool::Instance().Replied(reader.pid);
    return std::nullopt;
  }
  const bool late = done.what == Received::What::kTimedOut;
  if (late) Stop(reader.pid);
  return Failure{late ? ImageError::kReaderTimedOut : ImageError::kReaderFailed,
                 Ending(reader.pid, late)};
}

// The user's file, opened without blocking (a pipe named x.fits would wait for ever) and kept
// only when it is a regular file.
std::optional<Descriptor> OpenRegular(const std::filesystem::path& path, ImageError& error) {
  Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (!file.valid() || fstat(file.get(), &status) != 0) {
    error = ImageError::kCannotOpen;
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    error = ImageError::kNotRegularFile;
    return std::nullopt;
  }
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

Descriptor ReplyFile() { return Descriptor(memfd_create("focale-reply", MFD_CLOEXEC)); }

// The next request's reader starts once this request is done, while the program shows what it
// read: ready by the next request, and not slowing this one.
struct SpareAfterwards {
  ~SpareAfterwards() { Pool::Instance().StartSpare(); }
};

}  // namespace

void SetReaderSettings(const ReaderSettings& settings) {
  ReaderSettings wanted = settings;
  if (wanted.program.empty()) wanted.program = DefaultProgram();
  Pool::Instance().Configure(wanted);
}

ReaderSettings CurrentReaderSettings() { return Pool::Instance().Settings(); }

image::LoadResult ReadImage(const std::filesystem::path& path) try {
  const SpareAfterwards spare;
  ImageError error = ImageError::kNone;
  const std::optional<Descriptor> file = OpenRegular(path, error);
  if (!file) return {std::nullopt, error, {}};
  const Descriptor reply = ReplyFile();
  if (!reply.valid()) return {std::nullopt, ImageError::kTooLarge, std::strerror(errno)};
  if (const std::optional<Failure> failure =
          Exchange(RequestKind::kImage, {}, {file->get(), reply.get()})) {
    return {std::nullopt, failure->error, failure->detail};
  }
  return ReadImageReply(reply.get(), file->get());
} catch (const std::bad_alloc&) {
  return {std::nullopt, ImageError::kTooLarge, {}};
}

SolutionReading ReadSolutionFiles(const std::filesystem::path& wcs,
                                  const std::filesystem::path& matches) {
  const SpareAfterwards spare;
  SolutionReading reading;
  std::error_code missing;
  if (!std::filesystem::exists(wcs, missing)) {
    reading.error = SolutionStatus::kNotSolved;
    return reading;
  }
  // One reader a file: a reader that dies says which of the two was hostile.
  auto read = [](const std::filesystem::path& path, RequestKind kind,
                 SolutionStatus malformed) -> SolutionReading {
    SolutionReading part;
    part.error = malformed;
    ImageError error = ImageError::kNone;
    const std::optional<Descriptor> file = OpenRegular(path, error);
    const Descriptor reply = ReplyFile();
    if (!file || !reply.valid()) return part;
    if (const std::optional<Failure> failure = Exchange(kind, {}, {file->get(), reply.get()})) {
      part.detail = failure->detail;
      return part;
    }
    return ReadSolutionReply(reply.get());
  };
  reading = read(wcs, RequestKind::kSolutionWcs, SolutionStatus::kMalformedWcs);
  if (reading.error != SolutionStatus::kNone) return reading;
  SolutionReading table =
      read(matches, RequestKind::kSolutionMatches, SolutionStatus::kMalformedMatches);
  if (table.error != SolutionStatus::kNone) return table;
  reading.matches = std::move(table.matches);
  return reading;
}

std::optional<std::vector<QuadSizes>> ReadIndexScales(
    const std::vector<std::filesystem::path>& paths, std::string* why) {
  // No file to read needs no reader, and no reader's failure can then hide that there is none.
  if (paths.empty()) return std::vector<QuadSizes>{};
  const SpareAfterwards spare;
  std::string payload;
  for (const std::filesystem::path& path : paths) {
    const std::string text = path.string();
    if (text.find('\0') != std::string::npos) continue;
    payload += text;
    payload += '\0';
  }
  const auto failed = [why](std::string detail) {
    if (why) *why = std::move(detail);
    return std::nullopt;
  };
  const Descriptor reply = ReplyFile();
  if (!reply.valid()) return failed(std::strerror(errno));
  if (const std::optional<Failure> failure =
          Exchange(RequestKind::kIndexScales, payload, {reply.get()})) {
    return failed(failure->detail);
  }
  std::optional<std::vector<QuadSizes>> sizes = ReadIndexReply(reply.get(), paths.size());
  if (!sizes) return failed("risposta non valida del lettore");
  return sizes;
}

}  // namespace reader
