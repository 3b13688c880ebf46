// Timings of the calculation, outside the tests' pass or fail.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calculation/extended.h"
#include "calculation/floating_point_environment.h"
#include "calculation/focal_length.h"
#include "calculation/format_fixed.h"
#include "calculation/read_decimal.h"
#include "tests/examples/focal_length_examples.h"

namespace {

void BM_ComputeFocalLength(benchmark::State& state) {
  SetFloatingPointEnvironment();
  const examples::FieldTexts& f = examples::kSecond;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ComputeFocalLength(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]));
  }
}

void BM_ComputeFocalLengthResult(benchmark::State& state) {
  SetFloatingPointEnvironment();
  const FocalLengthFields fields = examples::Fields(examples::kSecond);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeFocalLengthResult(fields));
}
BENCHMARK(BM_ComputeFocalLengthResult);
BENCHMARK(BM_ComputeFocalLength);

// What one would write instead, side by side for the ratio: strtod on each field, the formula in
// Double, and snprintf. (It gives "5793" too, but not the same digits in general.)
std::string PeerFocalLength(const examples::FieldTexts& fields) {
  double v[9];
  for (int i = 0; i < 9; ++i) v[i] = std::strtod(fields[i].c_str(), nullptr);
  const double deltaA = std::fabs(v[0] - v[4]) * 3600;
  const double deltaD = std::fabs(v[1] - v[5]) * 3600;
  const double s = std::sqrt(deltaA * deltaA + deltaD * deltaD);
  const double deltaX = std::fabs(v[2] - v[6]);
  const double deltaY = std::fabs(v[3] - v[7]);
  const double l = std::sqrt(deltaX * deltaX + deltaY * deltaY) * v[8];
  char text[64];
  std::snprintf(text, sizeof text, "%4.0f", 206265 / (s / l));
  return text;
}

void BM_SideBySidePeer(benchmark::State& state) {
  if (PeerFocalLength(examples::kSecond) != examples::kSecondResult) {
    state.SkipWithError("the peer did not give the second example's result");
  }
  for (auto _ : state) benchmark::DoNotOptimize(PeerFocalLength(examples::kSecond));
}
BENCHMARK(BM_SideBySidePeer);

void BM_ReadDecimalField(benchmark::State& state) {
  SetFloatingPointEnvironment();
  const std::string field = "83.63315";
  for (auto _ : state) benchmark::DoNotOptimize(ReadDecimal(field));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(field.size()));
}
BENCHMARK(BM_ReadDecimalField);

// Long digit strings: a megabyte of leading zeros (the exact 64-bit integer path), and 4,000
// significant digits, as many as an Extended holds (past 19 digits every one is a rounded Extended
// step). More significant digits than that overflow.
void ReadLongDigits(benchmark::State& state, const std::string& text) {
  SetFloatingPointEnvironment();
  for (auto _ : state) benchmark::DoNotOptimize(ReadDecimal(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ReadDecimalMegabyteOfLeadingZeros(benchmark::State& state) {
  ReadLongDigits(state, std::string(1 << 20, '0') + "7");
}
BENCHMARK(BM_ReadDecimalMegabyteOfLeadingZeros);

void BM_ReadDecimal4000SignificantDigits(benchmark::State& state) {
  std::string text = "0.";
  while (text.size() < 4002) text += "1234567890";
  ReadLongDigits(state, text);
}
BENCHMARK(BM_ReadDecimal4000SignificantDigits);

void BM_FormatFixed(benchmark::State& state) {
  SetFloatingPointEnvironment();
  const Extended focalLength = extended::FromDouble(2062.7072958333406);
  for (auto _ : state) benchmark::DoNotOptimize(FormatFixed(focalLength, 4, 0));
}
BENCHMARK(BM_FormatFixed);

}  // namespace

BENCHMARK_MAIN();
