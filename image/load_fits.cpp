// FITS through cfitsio: the file opened by its literal name, the image HDU found, every size
// checked before anything is allocated, then the pixels converted to floats. Plain uncompressed
// data is converted straight from the file's bytes in parallel (cfitsio does it one value at a
// time on one core); compressed and gzipped data go through cfitsio's own reading.
#include <fitsio.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "image/child_process_probe.h"
#include "image/compressed_header_guard.h"
#include "image/fits_file.h"
#include "image/fits_raw_conversion.h"
#include "image/header_facts.h"
#include "image/huge_pages.h"
#include "image/image.h"
#include "image/image_limits.h"
#include "image/luminance.h"

namespace image {

namespace {

struct ImageHdu {
  int bitpix = 0;
  int axes = 0;
  long long size[3] = {0, 0, 0};
  bool compressed = false;
};

bool SupportedBitpix(int bitpix) {
  switch (bitpix) {
    case BYTE_IMG:
    case SHORT_IMG:
    case LONG_IMG:
    case LONGLONG_IMG:
    case FLOAT_IMG:
    case DOUBLE_IMG:
      return true;
    default:
      return false;
  }
}

// The first HDU with image data: the primary one, or an image extension (tile-compressed ones
// included, which cfitsio presents as images).
ImageError FindImage(fitsfile* file, ImageHdu& hdu) {
  int count = 0;
  int status = 0;
  if (fits_get_num_hdus(file, &count, &status)) return ImageError::kCannotOpen;
  for (int index = 1; index <= count; ++index) {
    int type = 0;
    status = 0;
    if (fits_movabs_hdu(file, index, &type, &status)) return ImageError::kCannotOpen;
    if (type != IMAGE_HDU) continue;
    int axes = 0;
    int bitpix = 0;
    long long size[3] = {0, 0, 0};
    if (fits_get_img_paramll(file, 3, &bitpix, &axes, size, &status)) {
      // BITPIX or NAXIS that cfitsio itself refuses.
      return status == BAD_BITPIX ? ImageError::kUnsupportedType : ImageError::kCannotOpen;
    }
    if (axes == 0) continue;
    if (!SupportedBitpix(bitpix)) return ImageError::kUnsupportedType;
    if (axes < 2 || axes > 3) return ImageError::kUnsupportedShape;
    if (axes == 3 && size[2] != 1 && size[2] != 3) return ImageError::kUnsupportedShape;
    if (size[0] < 1 || size[1] < 1) return ImageError::kUnsupportedShape;
    hdu.bitpix = bitpix;
    hdu.axes = axes;
    std::memcpy(hdu.size, size, sizeof size);
    hdu.compressed = fits_is_compressed_image(file, &status) != 0;
    return ImageError::kNone;
  }
  return ImageError::kNoImage;
}

std::string HeaderCards(fitsfile* file) {
  char* cards = nullptr;
  int count = 0;
  int status = 0;
  if (fits_hdr2str(file, 0, nullptr, 0, &cards, &count, &status)) return {};
  std::string text(cards);
  int freeStatus = 0;
  fits_free_memory(cards, &freeStatus);
  return text;
}

// Reads the planes through cfitsio, blanks as NaN, `rows` rows at a time so that a colour plane
// never needs a buffer of its own size.
ImageError ReadThroughCfitsio(fitsfile* file, const ImageHdu& hdu, int planes, float* out) {
  const long long width = hdu.size[0];
  const long long height = hdu.size[1];
  const long long rowsAtOnce = std::max<long long>(1, (1 << 20) / width);
  std::vector<float> chunk(planes > 1 ? static_cast<std::size_t>(rowsAtOnce * width) : 0);
  for (int plane = 0; plane < planes; ++plane) {
    for (long long row = 0; row < height; row += rowsAtOnce) {
      const long long rows = std::min(rowsAtOnce, height - row);
      long long first[3] = {1, row + 1, plane + 1};
      float blank = NAN;
      int anyBlank = 0;
      int status = 0;
      float* target = planes > 1 ? chunk.data() : out + row * width;
      if (fits_read_pixll(file, TFLOAT, first, rows * width, &blank, target, &anyBlank, &status)) {
        return ImageError::kReadFailed;
      }
      if (planes > 1) AccumulatePlane(chunk.data(), out + row * width, rows * width, plane, planes);
    }
  }
  return ImageError::kNone;
}

// `length`: the bytes that the file really has, where cfitsio may think it longer (a memory file
// is taken as padded to whole blocks).
// Tile-compressed data decompressed in a child process: cfitsio's decompressors trust the tiles'
// contents, and a hostile .fz file can make them read out of bounds. A crash, or a hang past a
// minute, then ends the child, and the file is refused; the pixels come back through shared
// memory.
ImageError ReadInChildProcess(fitsfile* file, const ImageHdu& hdu, int planes, float* out,
                              std::size_t count) {
  const std::size_t bytes = std::max<std::size_t>(count * sizeof(float), 1);
  void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return ImageError::kTooLarge;
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    const ImageError error = ReadThroughCfitsio(file, hdu, planes, static_cast<float*>(shared));
    _exit(error == ImageError::kNone ? 0 : 1);
  }
  ImageError error = ImageError::kReadFailed;
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::memcpy(out, shared, count * sizeof(float));
      error = ImageError::kNone;
    }
  }
  munmap(shared, bytes);
  return error;
}

LoadResult Load(fitsfile* file, std::optional<int> descriptor, long long maxPixels,
                std::optional<long long> length) {
  ImageHdu hdu;
  if (const ImageError error = FindImage(file, hdu); error != ImageError::kNone) return {{}, error};
  const int planes = hdu.axes == 3 ? static_cast<int>(hdu.size[2]) : 1;
  const long long pixels = hdu.size[0] * hdu.size[1];
  if (hdu.size[0] > maxPixels || hdu.size[1] > maxPixels || pixels > maxPixels) {
    return {{}, ImageError::kTooLarge};
  }
  const long long bytesPerValue = std::abs(hdu.bitpix) / 8;
  int status = 0;
  long long headerStart = 0, dataStart = 0, dataEnd = 0;
  if (fits_get_hduaddrll(file, &headerStart, &dataStart, &dataEnd, &status)) {
    return {{}, ImageError::kCannotOpen};
  }
  if (!hdu.compressed) {
    // The file's real length (of the memory file, or as cfitsio unpacked a .Z or .zip), against
    // what the header promises.
    const long long available = length.value_or(file->Fptr->logfilesize) - dataStart;
    if (available < pixels * planes * bytesPerValue) return {{}, ImageError::kTruncated};
  }
  if (!FitsInMemory(pixels)) return {{}, ImageError::kTooLarge};

  Image image;
  image.width = static_cast<int>(hdu.size[0]);
  image.height = static_cast<int>(hdu.size[1]);
  image.convention = PixelConvention::kFits;
  image.header = HeaderCards(file);
  image.facts = ReadHeaderFacts(image.header);
  image.colour = planes == 3 || !image.facts.bayerPattern.empty();
  image.pixels.resize(static_cast<std::size_t>(pixels));

  RawLayout raw;
  raw.bitpix = hdu.bitpix;
  if (!ReadScaling(file, raw)) return {{}, ImageError::kCannotOpen};
  // Straight from the file where its bytes are the data as stored.
  const bool direct = descriptor && !hdu.compressed && planes == 1 &&
                      file->Fptr->logfilesize == FileLength(*descriptor);
  ImageError error;
  std::optional<ValueRange> range;
  if (direct) {
    raw.offset = dataStart;
    range = ConvertRawData(*descriptor, raw, image.pixels.data(), pixels);
    error = range ? ImageError::kNone : ImageError::kReadFailed;
  } else if (hdu.compressed) {
    error = ReadInChildProcess(file, hdu, planes, image.pixels.data(), image.pixels.size());
  } else {
    error = ReadThroughCfitsio(file, hdu, planes, image.pixels.data());
  }
  if (error != ImageError::kNone) return {{}, error};
  if (!image.facts.bayerPattern.empty() && planes == 1) MosaicLuminance(image);
  const bool knownWhole = hdu.bitpix > 0 && raw.scale == 1 && raw.zero == std::floor(raw.zero) &&
                          planes == 1 && image.facts.bayerPattern.empty();
  if (range && knownWhole && std::isfinite(range->low) && std::isfinite(range->high)) {
    // Whole numbers by type, the range already measured: no second pass over the frame.
    image.minimum = range->low;
    image.maximum = range->high;
    image.integerValued = range->high - range->low <= 65535;
  } else if (!Summarise(image, knownWhole)) {
    return {{}, ImageError::kNoValidPixels};
  }
  return {std::move(image), ImageError::kNone};
}

// A FITS file's bytes in memory, zero-padded to whole 2880-byte blocks, since cfitsio reads whole
// blocks. cfitsio keeps the addresses of `buffer` and `bufferLength` for as long as the file is
// open, so they live here, not in a function's frame; opened read-only, it never reallocates.
struct MemoryFile {
  static constexpr std::size_t kBlock = 2880;
  std::vector<char> bytes;  // the file, then the padding
  std::size_t size = 0;     // what the file really has
  void* buffer = nullptr;
  std::size_t bufferLength = 0;

  // Once the file's bytes are in.
  void Pad() {
    size = bytes.size();
    bytes.resize((size + kBlock - 1) / kBlock * kBlock);
  }
};

// cfitsio parses each HDU's header as it moves into it, and some hostile headers make it divide
// by zero there: the walk to the image is made first in a child process, on a file of its own.
bool HeadersWalkSafely(const std::function<fitsfile*()>& open) {
  return SurvivesInChildProcess(
      [&] {
        if (fitsfile* file = open()) {
          ImageHdu hdu;
          FindImage(file, hdu);
        }
      },
      30);
}

LoadResult LoadMemoryFile(MemoryFile& memory, std::int64_t maxPixels) {
  if (!CompressedHeadersAreSafe([&](long long offset, std::size_t wanted, char* to) {
        if (offset < 0 || static_cast<std::size_t>(offset) + wanted > memory.size) return false;
        std::memcpy(to, memory.bytes.data() + offset, wanted);
        return true;
      })) {
    return {{}, ImageError::kCannotOpen};
  }
  auto open = [&memory]() -> fitsfile* {
    memory.buffer = memory.bytes.data();
    memory.bufferLength = memory.bytes.size();
    fitsfile* opened = nullptr;
    int status = 0;
    fits_open_memfile(&opened, "memory", READONLY, &memory.buffer, &memory.bufferLength, 0, nullptr,
                      &status);
    return status ? nullptr : opened;
  };
  if (!HeadersWalkSafely(open)) return {{}, ImageError::kCannotOpen};
  fitsfile* opened = open();
  if (!opened) return {{}, ImageError::kCannotOpen};
  FitsFile file(opened);
  return Load(file.get(), std::nullopt, maxPixels, static_cast<long long>(memory.size));
}

// The largest file taken once gunzipped: a frame of 2^28 64-bit values and its headers. A
// gzip bomb stops there, before the memory is gone.
constexpr std::size_t kMostGunzipped = (std::size_t{1} << 31) + (std::size_t{1} << 24);

// A gzipped file unpacked by zlib into memory, so that its headers too are checked before
// cfitsio reads them; nothing when it is not gzip or does not unpack.
std::optional<LoadResult> LoadGzipped(int descriptor) {
  unsigned char magic[2] = {0, 0};
  if (pread(descriptor, magic, 2, 0) != 2 || magic[0] != 0x1F || magic[1] != 0x8B) {
    return std::nullopt;
  }
  // The file already open, once more for zlib, which closes its copy.
  const int copy = dup(descriptor);
  gzFile gz = copy >= 0 ? gzdopen(copy, "rb") : nullptr;
  if (!gz) {
    if (copy >= 0) close(copy);
    return LoadResult{{}, ImageError::kCannotOpen};
  }
  MemoryFile memory;
  char chunk[1 << 16];
  int got = 0;
  while ((got = gzread(gz, chunk, sizeof chunk)) > 0) {
    const std::size_t size = memory.bytes.size();
    if (size + static_cast<std::size_t>(got) > kMostGunzipped ||
        !FitsInMemory(static_cast<std::int64_t>(size / 4))) {
      gzclose(gz);
      return LoadResult{{}, ImageError::kTooLarge};
    }
    memory.bytes.insert(memory.bytes.end(), chunk, chunk + got);
  }
  // A file cut short reads as far as it goes, and zlib tells only afterwards.
  int error = Z_OK;
  gzerror(gz, &error);
  const bool complete = got == 0 && error == Z_OK;
  gzclose(gz);
  if (!complete) return LoadResult{{}, ImageError::kTruncated};
  memory.Pad();
  return LoadMemoryFile(memory, kMaxPixels);
}

}  // namespace

LoadResult LoadImage(const std::filesystem::path& path) try {
  const FileDescriptor descriptor = OpenForReading(path);
  if (!descriptor.valid()) return {{}, ImageError::kCannotOpen};
  if (std::optional<LoadResult> gzipped = LoadGzipped(descriptor.get())) return *gzipped;
  const bool guarded = CompressedHeadersAreSafe([&](long long offset, std::size_t size, char* to) {
    return pread(descriptor.get(), to, size, offset) == static_cast<ssize_t>(size);
  });
  if (!guarded) return {{}, ImageError::kCannotOpen};
  auto open = [&path]() -> fitsfile* { return OpenFitsLiterally(path).release(); };
  if (!HeadersWalkSafely(open)) return {{}, ImageError::kCannotOpen};
  fitsfile* opened = open();
  if (!opened) return {{}, ImageError::kCannotOpen};
  FitsFile file(opened);
  return Load(file.get(), descriptor.get(), kMaxPixels, std::nullopt);
} catch (const std::bad_alloc&) {
  // The sizes are checked against the free memory first; this is for the memory that went
  // meanwhile.
  return {{}, ImageError::kTooLarge};
}

LoadResult LoadFitsFromMemory(const void* data, std::size_t size, std::int64_t maxPixels) try {
  // A copy keeps the caller's bytes untouched, and has room for the padding.
  MemoryFile copy;
  const auto bytes = static_cast<const char*>(data);
  copy.bytes.assign(bytes, bytes + size);
  copy.Pad();
  return LoadMemoryFile(copy, maxPixels);
} catch (const std::bad_alloc&) {
  return {{}, ImageError::kTooLarge};
}

}  // namespace image
