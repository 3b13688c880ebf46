// Timings of the calculation, outside the tests' pass or fail.
#include <benchmark/benchmark.h>

#include <string>

#include "calculation/extended.h"
#include "calculation/floating_point_environment.h"
#include "calculation/focal_length.h"
#include "calculation/format_fixed.h"
#include "calculation/read_decimal.h"

namespace {

void BM_ComputeFocalLength(benchmark::State& state) {
  SetFloatingPointEnvironment();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComputeFocalLength("83.6331", "22.0145", "412", "233", "83.7054",
                                                "21.9387", "1391", "1277", "0.0074"));
  }
}
BENCHMARK(BM_ComputeFocalLength);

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
