// Any bytes, read as one field and as all nine: only the three arithmetic failures may escape, and
// the error position is 0 or lies in 1 .. length + 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// Splits the input at '|' into up to nine fields; missing ones stay empty.
void CheckFocalLength(std::string_view input) {
  std::string_view fields[9];
  for (std::string_view& field : fields) {
    const std::size_t bar = input.find('|');
    field = input.substr(0, bar);
    input = bar == std::string_view::npos ? std::string_view() : input.substr(bar + 1);
  }
  try {
    ComputeFocalLength(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                       fields[7], fields[8]);
  } catch (const EZeroDivide&) {
  } catch (const EInvalidOp&) {
  } catch (const EOverflow&) {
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
