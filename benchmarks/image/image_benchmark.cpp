// Reading 16-bit FITS frames (6000 x 4000 plain and Rice-compressed, 1600 x 1200) beside
// cfitsio's own fits_read_pix of the same files into 16-bit integers, the display stretch, the
// measurement of a bright star and of a faint one, and the list of its brightest stars for a solve.
#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "benchmarks/load_once.h"
#include "image/image.h"
#include "image/measure_star.h"
#include "image/star_list.h"
#include "image/stretch.h"
#include "tests/image/synthetic_star.h"
#include "tests/image/write_star_field.h"

namespace {

// Frames written once to the temporary folder: plain 16-bit FITS, and the large one Rice-compressed
// as fpack writes it.
std::string Frame(int width, int height) {
  const std::string file =
      (std::filesystem::temp_directory_path() /
       ("focale-bench-" + std::to_string(width) + "x" + std::to_string(height) + ".fits"))
          .string();
  if (!std::filesystem::exists(file)) {
    synthetic::WriteStarField(file, width, height, {}, 1, width * height / 12000);
  }
  return file;
}

const std::string& LargeFrame() {
  static const std::string path = Frame(6000, 4000);
  return path;
}

const std::string& SmallFrame() {
  static const std::string path = Frame(1600, 1200);
  return path;
}

const std::string& CompressedFrame() {
  static const std::string path = [] {
    const std::string file = LargeFrame() + ".fz";
    if (!std::filesystem::exists(file)) {
      fitsfile *in = nullptr, *out = nullptr;
      int status = 0;
      fits_open_diskfile(&in, LargeFrame().c_str(), READONLY, &status);
      fits_create_diskfile(&out, file.c_str(), &status);
      fits_set_compression_type(out, RICE_1, &status);
      fits_img_compress(in, out, &status);
      fits_close_file(out, &status);
      fits_close_file(in, &status);
    }
    return file;
  }();
  return path;
}

// Both readers are given the same pause between two files, as a user opening one file after
// another would: time for the next reader process to start, and for caches and idle cores to cool
// as they do. Timed back to back instead, cfitsio's loop stays hot and reads a small frame in half
// the time.
constexpr std::chrono::milliseconds kBetweenFiles(40);

void LoadOnce(benchmark::State& state, const std::string& file) {
  bench::LoadOnce(state, file, kBetweenFiles);
}

// The peer: what a program reading the frame with cfitsio does, into a fresh buffer of 16-bit
// integers.
void CfitsioOnce(benchmark::State& state, const std::string& file, long long pixels) {
  for (auto _ : state) {
    std::vector<unsigned short> values(static_cast<std::size_t>(pixels));
    fitsfile* fits = nullptr;
    int status = 0;
    fits_open_diskfile(&fits, file.c_str(), READONLY, &status);
    int type = 0;
    if (fits_get_hdu_type(fits, &type, &status) == 0 && file.ends_with(".fz")) {
      fits_movabs_hdu(fits, 2, &type, &status);
    }
    long long first[2] = {1, 1};
    int anyNull = 0;
    fits_read_pixll(fits, TUSHORT, first, pixels, nullptr, values.data(), &anyNull, &status);
    fits_close_file(fits, &status);
    if (status) state.SkipWithError("cfitsio failed");
    benchmark::DoNotOptimize(values.data());
    bench::PauseBetweenFiles(state, kBetweenFiles, [&] { values = {}; });
  }
}

void BM_LoadImage6000x4000(benchmark::State& state) { LoadOnce(state, LargeFrame()); }
BENCHMARK(BM_LoadImage6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CfitsioReadPix6000x4000(benchmark::State& state) {
  CfitsioOnce(state, LargeFrame(), 6000 * 4000);
}
BENCHMARK(BM_CfitsioReadPix6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadImage6000x4000Compressed(benchmark::State& state) {
  LoadOnce(state, CompressedFrame());
}
BENCHMARK(BM_LoadImage6000x4000Compressed)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CfitsioReadPix6000x4000Compressed(benchmark::State& state) {
  CfitsioOnce(state, CompressedFrame(), 6000 * 4000);
}
BENCHMARK(BM_CfitsioReadPix6000x4000Compressed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadImage1600x1200(benchmark::State& state) { LoadOnce(state, SmallFrame()); }
BENCHMARK(BM_LoadImage1600x1200)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CfitsioReadPix1600x1200(benchmark::State& state) {
  CfitsioOnce(state, SmallFrame(), 1600 * 1200);
}
BENCHMARK(BM_CfitsioReadPix1600x1200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The star list a solve starts from: the brightest 300 of the frame's 2000 stars, each measured.
void BM_FindStars6000x4000(benchmark::State& state) {
  const image::LoadResult loaded = image::LoadImage(LargeFrame());
  if (!loaded.image) {
    state.SkipWithError("not read");
    return;
  }
  for (auto _ : state) {
    const std::vector<image::ListedStar> stars = image::FindStars(*loaded.image, 300);
    if (stars.size() < 300) state.SkipWithError("too few stars");
    benchmark::DoNotOptimize(stars.data());
  }
}
BENCHMARK(BM_FindStars6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stretch6000x4000(benchmark::State& state) {
  const image::LoadResult loaded = image::LoadImage(LargeFrame());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        image::StretchedView(*loaded.image, image::StretchMode::kAutomatic).data());
  }
}
BENCHMARK(BM_Stretch6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the viewer does when it opens the frame: the automatic stretch's table, then the frame
// drawn into a 1200 x 800 window (each output pixel the mean of 5 x 5 display pixels); then, on a
// zoom or a pan, the drawing alone.
void BM_StretchTableAndFittedDraw6000x4000(benchmark::State& state) {
  const image::LoadResult loaded = image::LoadImage(LargeFrame());
  std::vector<std::uint8_t> window(1200 * 800);
  for (auto _ : state) {
    const image::StretchTable table(*loaded.image, image::StretchMode::kAutomatic);
    image::DrawView(*loaded.image, table, 0, 0, 5, 1200, 800, window.data(), 1200);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_StretchTableAndFittedDraw6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FittedDraw6000x4000(benchmark::State& state) {
  const image::LoadResult loaded = image::LoadImage(LargeFrame());
  const image::StretchTable table(*loaded.image, image::StretchMode::kAutomatic);
  std::vector<std::uint8_t> window(1200 * 800);
  for (auto _ : state) {
    image::DrawView(*loaded.image, table, 0, 0, 5, 1200, 800, window.data(), 1200);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_FittedDraw6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureStar(benchmark::State& state) {
  std::mt19937_64 random(1);
  const synthetic::Star star = {32.3, 31.7, static_cast<double>(state.range(0)) / 10, 3, 0.9,
                                0.3,  30000};
  const image::Image field = synthetic::Field(64, 64, {star}, synthetic::Sky{}, random);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        image::MeasureStar(image::ViewOf(field), 32, 32, 10, std::nullopt, 1.0));
}
BENCHMARK(BM_MeasureStar)->Arg(20)->Arg(35)->Arg(60)->Unit(benchmark::kMicrosecond);

// A faint star, SNR about 8 within 1.5 FWHM, on 32 draws of the noise in turn: the fit takes more
// steps there, and how many depends on the draw.
void BM_MeasureFaintStar(benchmark::State& state) {
  const synthetic::Star star = {32.3, 31.7, 3.5, 3, 0.9, 0.3, 1900};
  std::vector<image::Image> fields;
  for (std::uint64_t seed = 1; seed <= 32; ++seed) {
    std::mt19937_64 random(seed);
    fields.push_back(synthetic::Field(64, 64, {star}, synthetic::Sky{}, random));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(image::MeasureStar(image::ViewOf(fields[next++ % fields.size()]), 32,
                                                32, 10, std::nullopt, 1.0));
  }
}
BENCHMARK(BM_MeasureFaintStar)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
