// Opening a 24 MP camera raw file (6000 x 4000, a DNG of 16-bit values) as the program does,
// beside LibRaw's own open_file() and unpack() of the same file in the same run.
#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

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

// The peer: LibRaw's own way, by name, to the unpacked values.
void BM_LibRawUnpack(benchmark::State& state) {
  for (auto _ : state) {
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_file(RawFrame().c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS) {
      state.SkipWithError("LibRaw failed");
      break;
    }
    benchmark::DoNotOptimize(raw->imgdata.rawdata.raw_image);
    // Its release is not timed, as the program's frame's is not.
    bench::PauseBetweenFiles(state, kBetweenFiles, [&] { raw.reset(); });
  }
}
BENCHMARK(BM_LibRawUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
