#include "image/detail/image_limits.h"

#include <fstream>
#include <string>

namespace image {

namespace {

// What the kernel says can be given without swapping, or nothing where it does not say.
std::int64_t AvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return -1;
}

}  // namespace

bool FitsInMemory(std::int64_t pixels) {
  // A float a pixel and a byte for the view.
  return BytesFitInMemory(pixels * (4 + 1));
}

bool BytesFitInMemory(std::int64_t bytes) {
  const std::int64_t available = AvailableBytes();
  return available < 0 || bytes * 2 < available;
}

}  // namespace image
