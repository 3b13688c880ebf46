// Any numbers as the layout that LibRaw reports for a raw file (sensor, pitch, visible area,
// black levels), with any values: the layout is checked against the values there are before one
// is read, and a frame converted from a layout taken as consistent is read within them.
// LibRaw itself runs in the reader process; its own crashes on hostile files are contained
// there, as the tests show.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reader/sensor_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  reader::SensorLayout s;
  const auto small = [&] { return input.ConsumeIntegralInRange<std::size_t>(0, 80); };
  s.rawWidth = small();
  s.rawHeight = small();
  s.pitch = input.ConsumeIntegralInRange<std::size_t>(0, 400);
  s.top = small();
  s.left = small();
  s.width = small();
  s.height = small();
  s.samples = input.ConsumeIntegralInRange(0, 5);
  s.colours = input.ConsumeIntegralInRange(0, 5);
  s.blackRows = input.ConsumeIntegralInRange<std::size_t>(0, 20);
  s.blackColumns = input.ConsumeIntegralInRange<std::size_t>(0, 20);
  s.black.resize(input.ConsumeIntegralInRange<std::size_t>(0, 400));
  for (float& level : s.black) level = input.ConsumeIntegral<std::uint16_t>();
  const bool floats = input.ConsumeBool();
  const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();
  // Exactly as many values as the bytes make, on the heap, so that a read past them is seen.
  const std::size_t count = bytes.size() / (floats ? sizeof(float) : sizeof(std::uint16_t));
  if (!reader::Consistent(s, count)) return 0;
  std::vector<float> out(s.width * s.height);
  if (floats) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(bytes[i * 4]);
    reader::ConvertSensor(s, values.data(), out.data());
  } else {
    std::vector<std::uint16_t> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = bytes[i * 2];
    reader::ConvertSensor(s, values.data(), out.data());
  }
  return 0;
}
