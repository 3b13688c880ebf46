#include "image/image_limits.h"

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
  // A float a pixel, a byte for the view, and as much again for the stretch's and the reader's
  // working copies at their largest.
  const std::int64_t needed = pixels * (4 + 1) * 2;
  const std::int64_t available = AvailableBytes();
  return available < 0 || needed < available;
}

}  // namespace image
