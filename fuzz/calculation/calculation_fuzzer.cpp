// Any bytes, read as one field and as all nine: only the three arithmetic failures may escape, the
// error position is 0 or lies in 1 .. length + 1, and the focal length's fast run agrees with its
// step-by-step run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "calculation/floating_point_environment.h"
#include "calculation/focal_length.h"
#include "calculation/math_errors.h"
#include "calculation/read_decimal.h"

namespace {

void CheckReading(std::string_view text) {
  try {
    const DecimalReading reading = ReadDecimal(text);
    const auto length = static_cast<std::int64_t>(text.size());
    if (reading.errorPosition < 0 || reading.errorPosition > length + 1) std::abort();
  } catch (const EOverflow&) {
  }
}

// What a run gives: its quantities, or which failure it raised.
struct Outcome {
  FocalLengthQuantities quantities{};
  int failure = 0;  // 0 none, 1 zero divide, 2 invalid, 3 overflow
};

template <typename Run>
Outcome Try(Run run) {
  Outcome outcome;
  try {
    outcome.quantities = run();
  } catch (const EZeroDivide&) {
    outcome.failure = 1;
  } catch (const EInvalidOp&) {
    outcome.failure = 2;
  } catch (const EOverflow&) {
    outcome.failure = 3;
  }
  return outcome;
}

// Splits the input at '|' into up to nine fields; missing ones stay empty. The run that looks at
// the flags once must give the very bits, or the very failure, of the run checked at each step.
void CheckFocalLength(std::string_view input) {
  std::string_view f[9];
  for (std::string_view& field : f) {
    const std::size_t bar = input.find('|');
    field = input.substr(0, bar);
    input = bar == std::string_view::npos ? std::string_view() : input.substr(bar + 1);
  }
  const Outcome fast = Try([&] {
    return ComputeFocalLengthQuantities(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
  });
  const Outcome stepByStep = Try([&] {
    return ComputeFocalLengthQuantitiesStepByStep(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7],
                                                  f[8]);
  });
  if (fast.failure != stepByStep.failure ||
      std::memcmp(&fast.quantities, &stepByStep.quantities, sizeof fast.quantities) != 0) {
    std::abort();
  }
  if (fast.failure == 0) {
    ComputeFocalLength(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetFloatingPointEnvironment();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckReading(input);
  CheckFocalLength(input);
  return 0;
}
