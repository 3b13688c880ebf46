// The command line's whole solve of a 6000 x 4000 FITS frame of catalogue stars (reading, the
// star list, solve-field on it, the report), beside solve-field run on the same file with the same
// hints, which finds the stars itself. Both as a script runs them, from the start of the process
// to its end. Needs astrometry.net and its Tycho-2 indexes 10 and 11.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "calculation/plain_number.h"
#include "image/image.h"
#include "image/world_coordinates.h"
#include "solving/solve_hints.h"
#include "tests/solving/catalogue_field.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& Frame() {
  static const fs::path path = [] {
    const fs::path file = fs::temp_directory_path() / "focale-bench-solve-6000x4000.fits";
    catalogue::Pointing p;
    p.width = 6000;
    p.height = 4000;
    p.scale = 3.3;
    const std::vector<catalogue::FieldStar> field = catalogue::InstalledCatalogueField(p);
    if (field.empty() || catalogue::WriteCatalogueField(file.string(), p, field) != 0)
      return fs::path();
    return file;
  }();
  return path;
}

// Runs `arguments` (a program and its arguments, no shell) with its output thrown away; its
// exit status.
int Run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_CommandLineSolve(benchmark::State& state) {
  if (Frame().empty()) return state.SkipWithError("no catalogue: astrometry.net's indexes?");
  for (auto _ : state) {
    if (Run({FOCALE_PROGRAM, "--risolvi", Frame().string(), "--json"}) != 0) {
      state.SkipWithError("not solved");
    }
  }
}
BENCHMARK(BM_CommandLineSolve)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// solve-field on the image itself, told what the command line tells it: the scale and the place
// that the header gives, chosen by the same rule.
void BM_SolveFieldSameHints(benchmark::State& state) {
  if (Frame().empty()) return state.SkipWithError("no catalogue: astrometry.net's indexes?");
  const image::LoadResult loaded = image::LoadImage(Frame());
  solving::HintSources sources;
  sources.image = &*loaded.image;
  const solving::SolveHints hints = solving::ChooseSolveHints(sources);
  if (!hints.scale || !hints.position) return state.SkipWithError("the header gave no hints");
  const fs::path folder = fs::temp_directory_path() / "focale-bench-solve-field";
  for (auto _ : state) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const int status = Run({"solve-field",
                            "--no-plots",
                            "--overwrite",
                            "--dir",
                            folder.string(),
                            "--cpulimit",
                            "120",
                            "--scale-units",
                            "arcsecperpix",
                            "--scale-low",
                            RoundTripText(hints.scale->low),
                            "--scale-high",
                            RoundTripText(hints.scale->high),
                            "--ra",
                            RoundTripText(hints.position->ra),
                            "--dec",
                            RoundTripText(hints.position->dec),
                            "--radius",
                            RoundTripText(hints.position->radius),
                            Frame().string()});
    if (status != 0 || !fs::exists(folder / (Frame().stem().string() + ".solved"))) {
      state.SkipWithError("solve-field did not solve it");
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_SolveFieldSameHints)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
