// Any bytes, read as one field and as all nine: only the three arithmetic failures may escape, the
// error position is 0 or lies in 1 .. length + 1, the focal length's fast run agrees with its
// step-by-step run, and the result text shows the focal length it came from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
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

// The result text against the focal length it came from, by rules of its own: at least four
// characters, blanks only on the left, a minus exactly when the sign bit is set, and the number
// it shows within half a unit (fixed form) or a tenth (exponent form, two digits) of the length.
void CheckResultText(const std::string& text, double f) {
  if (text.size() < 4) std::abort();
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) std::abort();
  const bool exponentForm = text.find('E') != std::string::npos;
  const bool minus = text.find('-', start) == start;
  if (minus != std::signbit(f)) std::abort();
  if (exponentForm) {
    // Mantissa and exponent apart: " 1.8E+0308" shows a length near the largest Double, and
    // 1.8e308 itself would read back as infinity.
    const std::size_t e = text.find('E');
    const double mantissa = std::fabs(std::strtod(text.substr(start, e - start).c_str(), nullptr));
    if (text.size() != 10) std::abort();
    const double scaled = std::fabs(f) / std::pow(10.0, std::atoi(text.c_str() + e + 1));
    if (std::fabs(mantissa - scaled) > 0.1 * scaled) std::abort();
  } else {
    const double error = std::fabs(std::strtod(text.c_str() + start, nullptr) - f);
    if (text.find_first_not_of("0123456789", start + (minus ? 1 : 0)) != std::string::npos) {
      std::abort();
    }
    if (error > 0.5 + 1e-15 * std::fabs(f)) std::abort();
  }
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
  const FocalLengthFields fields = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
  const Outcome fast = Try([&] { return ComputeFocalLengthQuantities(fields); });
  const Outcome stepByStep = Try([&] { return ComputeFocalLengthQuantitiesStepByStep(fields); });
  if (fast.failure != stepByStep.failure ||
      std::memcmp(&fast.quantities, &stepByStep.quantities, sizeof fast.quantities) != 0) {
    std::abort();
  }
  if (fast.failure == 0) {
    const FocalLengthResult result = ComputeFocalLengthResult(fields);
    if (std::memcmp(&result.quantities, &fast.quantities, sizeof fast.quantities) != 0) {
      std::abort();
    }
    if (result.text != ComputeFocalLength(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8])) {
      std::abort();
    }
    CheckResultText(result.text, result.quantities.f);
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
