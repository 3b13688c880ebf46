#pragma once

// Opening a file as the program does, through a reader process, the frame ready to measure. A
// reader is started as the one before is taken; between loads it is given `pause` to be ready, as
// between two files a user opens. The frame's release is not timed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "image/image.h"

namespace bench {

// Between two files, untimed: the last one's memory let go, then `pause`, as a user opening one
// after another would leave.
template <typename Release>
void PauseBetweenFiles(benchmark::State& state, std::chrono::milliseconds pause, Release release) {
  state.PauseTiming();
  release();
  std::this_thread::sleep_for(pause);
  state.ResumeTiming();
}

inline void LoadOnce(benchmark::State& state, const std::filesystem::path& file,
                     std::chrono::milliseconds pause) {
  for (auto _ : state) {
    image::LoadResult loaded = image::LoadImage(file);
    if (!loaded.image) {
      state.SkipWithError("not read");
      break;
    }
    benchmark::DoNotOptimize(loaded.image->pixels.data());
    PauseBetweenFiles(state, pause, [&] { loaded = {}; });
  }
}

}  // namespace bench
