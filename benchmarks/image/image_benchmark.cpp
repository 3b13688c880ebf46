// Reading a 6000 x 4000 16-bit FITS frame beside cfitsio's own fits_read_pix of the same file
// into 16-bit integers, the display stretch of it, the measurement of a bright star and of a faint
// one, and the list of its brightest stars for a solve.
#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "image/image.h"
#include "image/measure_star.h"
#include "image/star_list.h"
#include "image/stretch.h"
#include "tests/image/synthetic_star.h"
#include "tests/image/write_star_field.h"

namespace {

const std::string& LargeFrame() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "focale-bench-6000x4000.fits").string();
    if (!std::filesystem::exists(file)) synthetic::WriteStarField(file, 6000, 4000, {}, 1, 2000);
    return file;
  }();
  return path;
}

// The frame read into a fresh image; handing its memory back afterwards is not timed.
void BM_LoadImage6000x4000(benchmark::State& state) {
  for (auto _ : state) {
    image::LoadResult loaded = image::LoadImage(LargeFrame());
    if (!loaded.image) state.SkipWithError("not read");
    benchmark::DoNotOptimize(loaded.image->pixels.data());
    state.PauseTiming();
    loaded = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadImage6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: what a program reading the frame with cfitsio does, into a buffer it already has
// (the strictest comparison: no allocation of its own is timed).
void BM_CfitsioReadPix6000x4000(benchmark::State& state) {
  std::vector<unsigned short> pixels(6000 * 4000);
  for (auto _ : state) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, LargeFrame().c_str(), READONLY, &status);
    long long first[2] = {1, 1};
    int anyNull = 0;
    fits_read_pixll(file, TUSHORT, first, static_cast<long long>(pixels.size()), nullptr,
                    pixels.data(), &anyNull, &status);
    fits_close_file(file, &status);
    if (status) state.SkipWithError("cfitsio failed");
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_CfitsioReadPix6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
