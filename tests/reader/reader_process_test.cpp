// The reader process as the program meets it: files that are not regular are refused before any
// read, the user's names are taken literally, a reader that crashes, hangs or is killed gives the
// file's message and leaves no process behind, and the reader gives up what the kernel lets it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/image.h"
#include "reader/client.h"
#include "tests/image/fits_fixture.h"

namespace {

using fixture::Folder;
using image::ImageError;

// A stand-in reader: says it is ready as a reader does, then does `then` with the request
// unread.
std::filesystem::path StandIn(const Folder& folder, const std::string& name,
                              const std::string& then) {
  const std::filesystem::path script = folder / name;
  std::ofstream(script) << "#!/bin/sh\nprintf R >&3\n" << then << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

class ReaderProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = reader::CurrentReaderSettings();
    fixture::WriteFits(folder_ / "frame.fits", {SHORT_IMG}, std::vector<double>(12, 7));
  }
  void TearDown() override { reader::SetReaderSettings(saved_); }

  Folder folder_;
  reader::ReaderSettings saved_;
};

TEST_F(ReaderProcess, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
  const std::filesystem::path pipe = folder_ / "x.fits";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Nothing writes to the pipe: opening it to read would wait for ever.
  EXPECT_EQ(image::LoadImage(pipe).error, ImageError::kNotRegularFile);
  std::filesystem::create_directory(folder_ / "folder.fits");
  EXPECT_EQ(image::LoadImage(folder_ / "folder.fits").error, ImageError::kNotRegularFile);
  EXPECT_EQ(image::LoadImage(folder_ / "missing.fits").error, ImageError::kCannotOpen);
}

TEST_F(ReaderProcess, TakesNamesLiterally) {
  // A name that is not UTF-8, and one that cfitsio would expand as a home folder.
  const std::string latin1 = std::string("cam\xe9ra") + ".fits";
  for (const std::string& name : {latin1, std::string("~name.fits")}) {
    std::filesystem::copy_file(folder_ / "frame.fits", folder_ / name);
  }
  const image::LoadResult latin = image::LoadImage(folder_ / latin1);
  ASSERT_EQ(latin.error, ImageError::kNone) << latin.detail;
  EXPECT_EQ(latin.image->At(1, 1), 7);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_ / "");
  const image::LoadResult tilde = image::LoadImage("~name.fits");
  std::filesystem::current_path(before);
  EXPECT_EQ(tilde.error, ImageError::kNone) << tilde.detail;
}

TEST_F(ReaderProcess, ACrashAHangAndAKillGiveTheFilesMessage) {
  struct Case {
    const char* name;
    const char* then;
    ImageError error;
    const char* detail;
  };
  const Case cases[] = {
      {"crashes", "kill -SEGV $$", ImageError::kReaderFailed, "SIGSEGV"},
      {"is-killed", "kill -KILL $$", ImageError::kReaderFailed, "SIGKILL"},
      {"hangs", "exec sleep 60", ImageError::kReaderTimedOut, "tempo"},
      {"exits", "exit 3", ImageError::kReaderFailed, "stato 3"},
  };
  for (const Case& c : cases) {
    reader::SetReaderSettings({StandIn(folder_, c.name, c.then), 500});
    const image::LoadResult loaded = image::LoadImage(folder_ / "frame.fits");
    EXPECT_EQ(loaded.error, c.error) << c.name;
    EXPECT_NE(loaded.detail.find(c.detail), std::string::npos) << c.name << ": " << loaded.detail;
    EXPECT_FALSE(std::string(image::ImageErrorText(loaded.error)).empty());
  }
  // A reader that cannot start at all.
  reader::SetReaderSettings({folder_ / "no-such-reader", 500});
  EXPECT_EQ(image::LoadImage(folder_ / "frame.fits").error, ImageError::kReaderFailed);
  // The spare reader started with the last settings goes with them; none is left over.
  reader::SetReaderSettings(saved_);
  EXPECT_EQ(image::LoadImage(folder_ / "frame.fits").error, ImageError::kNone);
}

// The spare reader, started after one request for the next, ends while it waits: the next
// request goes to a reader started for it, since this one never had it. The stand-in is the
// real reader on its first and third starts, and a reader that says it is ready and ends on its
// second, the spare's.
TEST_F(ReaderProcess, ASpareThatEndedWhileItWaitedIsReplaced) {
  const std::string emulator = FOCALE_EMULATOR_COMMAND;
  const std::string real = (emulator.empty() ? "" : emulator + " ") + saved_.program.string();
  const std::string marks = (folder_ / "").string();
  const std::filesystem::path script = folder_ / "spare-ends";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "if mkdir '" << marks << "first' 2>/dev/null; then exec " << real
                        << "; fi\n"
                        << "if mkdir '" << marks << "second' 2>/dev/null; then printf R >&3; "
                        << "exec 3>&-; touch '" << marks << "spare-ended'; exit 0; fi\n"
                        << "exec " << real << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  reader::SetReaderSettings({script, 5000});
  const image::LoadResult first = image::LoadImage(folder_ / "frame.fits");
  ASSERT_EQ(first.error, ImageError::kNone) << first.detail;
  // The spare has said it is ready and let go of its end of the socket.
  for (int wait = 0; wait < 500 && !std::filesystem::exists(folder_ / "spare-ended"); ++wait) {
    usleep(10000);
  }
  ASSERT_TRUE(std::filesystem::exists(folder_ / "spare-ended"));
  const image::LoadResult second = image::LoadImage(folder_ / "frame.fits");
  EXPECT_EQ(second.error, ImageError::kNone) << second.detail;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "second"));
}

TEST_F(ReaderProcess, GivesUpWritingAndTheNetworkWhereTheKernelAllows) {
  const std::string emulator = FOCALE_EMULATOR_COMMAND;
  const std::string command = (emulator.empty() ? "" : emulator + " ") + saved_.program.string() +
                              " --sandbox-check " + (folder_ / "").string();
  FILE* output = popen(command.c_str(), "r");
  ASSERT_TRUE(output);
  std::string said;
  std::array<char, 256> line{};
  while (std::fgets(line.data(), line.size(), output)) said += line.data();
  pclose(output);
  ASSERT_NE(said.find("no-new-privileges"), std::string::npos) << said;
  EXPECT_NE(said.find("limits"), std::string::npos) << said;
  if (said.find("seccomp") == std::string::npos && said.find("landlock") == std::string::npos) {
    GTEST_SKIP() << "neither seccomp nor Landlock here (qemu-user?): " << said;
  }
  EXPECT_NE(said.find("write: refused"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "written-by-the-reader"));
  if (said.find("seccomp") != std::string::npos) {
    EXPECT_NE(said.find("socket: refused"), std::string::npos) << said;
  }
}

}  // namespace
