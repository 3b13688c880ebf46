// Any bytes as what a reader left in its memory file, beside any bytes as the user's file: the
// program reads an image, a solution and index scales from them only as far as every offset and
// size in them holds. It must not crash, read out of bounds or allocate without bound, and an
// image it takes is as large as it says.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reader/reply_reader.h"

namespace {

int MemoryFileOf(const std::uint8_t* data, std::size_t size, bool reply) {
  const int file = memfd_create("fuzzed", MFD_CLOEXEC);
  if (file < 0 || (size > 0 && write(file, data, size) != static_cast<ssize_t>(size))) std::abort();
  // Every reply starts with the magic: past it is where the reading has choices to make.
  if (reply && size >= sizeof reader::kMagic &&
      pwrite(file, reader::kMagic, sizeof reader::kMagic, 0) != sizeof reader::kMagic) {
    std::abort();
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes say where the reply ends and the user's file begins.
  if (size < 2) return 0;
  const std::size_t split = std::min<std::size_t>(size - 2, (data[0] << 8 | data[1]) * 4u);
  data += 2;
  size -= 2;
  const int reply = MemoryFileOf(data, split, true);
  const int file = MemoryFileOf(data + split, size - split, false);
  const image::LoadResult loaded = reader::ReadImageReply(reply, file);
  if (loaded.image) {
    const image::Image& im = *loaded.image;
    if (loaded.error != image::ImageError::kNone || im.width < 1 || im.height < 1 ||
        im.Count() != static_cast<std::size_t>(im.width) * im.height ||
        (!im.pixels.empty() && !im.words.empty())) {
      std::abort();
    }
    volatile float touch = im.Value(im.Count() - 1);
    (void)touch;
  } else if (loaded.error == image::ImageError::kNone) {
    std::abort();
  }
  const reader::SolutionReading solution = reader::ReadSolutionReply(reply);
  if (solution.matches.size() > (size + 31) / 32) std::abort();
  if (const auto scales = reader::ReadIndexReply(reply, 3)) {
    if (scales->size() != 3) std::abort();
  }
  close(reply);
  close(file);
  return 0;
}
