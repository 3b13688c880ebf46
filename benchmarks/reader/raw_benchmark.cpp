// Opening a 24 MP camera raw file (6000 x 4000, a DNG of 16-bit values) as the program does,
// beside LibRaw's own open_file() and unpack() of the same file in the same run.
#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "benchmarks/load_once.h"
#include "image/image.h"
#include "tests/reader/dng_fixture.h"

namespace {

const std::string& RawFrame() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "focale-bench-6000x4000.dng").string();
    if (!std::filesystem::exists(file)) {
      fixture::DngFrame f;
      f.width = 6000;
      f.height = 4000;
      std::mt19937 random(3);
      std::uniform_int_distribution<int> sky(500, 700);
      f.values.resize(std::size_t{6000} * 4000);
      for (auto& value : f.values) value = static_cast<std::uint16_t>(sky(random));
      fixture::WriteDng(file, f);
    }
    return file;
  }();
  return path;
}

// Both are given the same pause between two files, as a user opening one after another would;
// a spare reader for a raw file takes that long to be ready.
constexpr std::chrono::milliseconds kBetweenFiles(200);

// As the program opens it.
void BM_LoadImage(benchmark::State& state) { bench::LoadOnce(state, RawFrame(), kBetweenFiles); }
BENCHMARK(BM_LoadImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: LibRaw's own way, by name, to the unpacked values; nothing when LibRaw failed.
std::unique_ptr<LibRaw> UnpackWithLibRaw() {
  auto raw = std::make_unique<LibRaw>();
  if (raw->open_file(RawFrame().c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS) {
    return nullptr;
  }
  benchmark::DoNotOptimize(raw->imgdata.rawdata.raw_image);
  return raw;
}

void BM_LibRawUnpack(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<LibRaw> raw = UnpackWithLibRaw();
    if (!raw) {
      state.SkipWithError("LibRaw failed");
      break;
    }
    // Its release is not timed, as the program's frame's is not.
    bench::PauseBetweenFiles(state, kBetweenFiles, [&] { raw.reset(); });
  }
}
BENCHMARK(BM_LibRawUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The two side by side, one of each an iteration, which goes first alternating: on a shared
// machine one core runs at half the speed of another from one second to the next, and only a
// pair timed together says which is faster. The counters are medians over the pairs.
void BM_PairedWithLibRaw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours, theirs, ratios;
  bool oursFirst = true;
  for (auto _ : state) {
    double times[2] = {};
    for (int turn = 0; turn < 2; ++turn) {
      const bool program = (turn == 0) == oursFirst;
      std::this_thread::sleep_for(kBetweenFiles);
      const Clock::time_point start = Clock::now();
      image::LoadResult loaded;
      std::unique_ptr<LibRaw> raw;
      if (program) {
        loaded = image::LoadImage(RawFrame());
      } else {
        raw = UnpackWithLibRaw();
      }
      times[program ? 0 : 1] =
          std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (program ? !loaded.image : !raw) {
        state.SkipWithError("not read");
        return;
      }
    }
    oursFirst = !oursFirst;
    ours.push_back(times[0]);
    theirs.push_back(times[1]);
    ratios.push_back(times[0] / times[1]);
    state.SetIterationTime(times[0] / 1000);
  }
  state.counters["program_ms"] = Median(ours);
  state.counters["libraw_ms"] = Median(theirs);
  state.counters["ratio"] = Median(ratios);
}
BENCHMARK(BM_PairedWithLibRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
