// The time a star takes to measure, beside SEP's windowed centre on the same stars: 64 stamps of
// one star each (FWHM 2 to 6 px, SNR 20 to 200), measured in turn. SEP's winpos is timed alone,
// on stamps whose background is already off and from its extraction's first moments, as its
// users call it; then with the background mapped and the source extracted first, which the
// measurement does for itself.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "benchmarks/image/sep_reference.h"
#include "image/image.h"
#include "image/measure_star.h"
#include "tests/image/synthetic_star.h"

namespace {

struct Stamps {
  std::vector<image::Image> fields;
  std::vector<synthetic::Star> stars;
  std::vector<reference::SepStamp> subtracted;
  std::vector<reference::SepSource> detected;
};

const Stamps& SameStars() {
  static const Stamps stamps = [] {
    Stamps s;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const synthetic::Sky sky;
    while (s.fields.size() < 64) {
      synthetic::Star star{32 + unit(random) - 0.5,
                           32 + unit(random) - 0.5,
                           2 + 4 * unit(random),
                           3,
                           0.8 + 0.2 * unit(random),
                           M_PI * unit(random),
                           0};
      star.flux = 3000 * std::pow(30.0, unit(random));
      image::Image field = synthetic::Field(64, 64, {star}, sky, random);
      reference::SepStamp stamp = reference::Subtracted(field);
      const auto source = reference::Detected(stamp, star.x, star.y, 2);
      if (!source) continue;
      s.fields.push_back(std::move(field));
      s.stars.push_back(star);
      s.detected.push_back(*source);
      s.subtracted.push_back(std::move(stamp));
    }
    // The stamps' data moved with them: their views point at it again.
    for (reference::SepStamp& stamp : s.subtracted) stamp.image.data = stamp.data.data();
    return s;
  }();
  return stamps;
}

void BM_MeasureStarOnTheSameStars(benchmark::State& state) {
  const Stamps& s = SameStars();
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t i = next++ % s.fields.size();
    benchmark::DoNotOptimize(
        image::MeasureStar(image::ViewOf(s.fields[i]), 32, 32, 10, std::nullopt, 1.0));
  }
}
BENCHMARK(BM_MeasureStarOnTheSameStars)->Unit(benchmark::kMicrosecond);

void BM_SepWinposOnTheSameStars(benchmark::State& state) {
  const Stamps& s = SameStars();
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t i = next++ % s.fields.size();
    const double fwhm = s.stars[i].fwhm * std::sqrt(s.stars[i].axisRatio);
    benchmark::DoNotOptimize(reference::Windowed(s.subtracted[i], s.detected[i], fwhm));
  }
}
BENCHMARK(BM_SepWinposOnTheSameStars)->Unit(benchmark::kMicrosecond);

void BM_SepBackgroundExtractWinposOnTheSameStars(benchmark::State& state) {
  const Stamps& s = SameStars();
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t i = next++ % s.fields.size();
    const reference::SepStamp stamp = reference::Subtracted(s.fields[i]);
    const auto source = reference::Detected(stamp, 32, 32, 10);
    const double fwhm = s.stars[i].fwhm * std::sqrt(s.stars[i].axisRatio);
    if (source) benchmark::DoNotOptimize(reference::Windowed(stamp, *source, fwhm));
  }
}
BENCHMARK(BM_SepBackgroundExtractWinposOnTheSameStars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
