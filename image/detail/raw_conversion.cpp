#include "image/detail/raw_conversion.h"

#include "image/detail/fits_format.h"
#include "image/detail/parallel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace image {

namespace {

template <typename Stored>
Stored FromBigEndian(const unsigned char* bytes) {
  using Bits = std::conditional_t<
      sizeof(Stored) == 1, std::uint8_t,
      std::conditional_t<sizeof(Stored) == 2, std::uint16_t,
                         std::conditional_t<sizeof(Stored) == 4, std::uint32_t, std::uint64_t>>>;
  Bits bits;
  std::memcpy(&bits, bytes, sizeof bits);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(Bits) == 2) bits = __builtin_bswap16(bits);
    if constexpr (sizeof(Bits) == 4) bits = __builtin_bswap32(bits);
    if constexpr (sizeof(Bits) == 8) bits = __builtin_bswap64(bits);
  }
  return std::bit_cast<Stored>(bits);
}

// One run of values: the loop the compiler vectorises, one of them for each BITPIX.
template <typename Stored>
void ConvertRun(const unsigned char* bytes, float* out, std::size_t count, const RawLayout& l) {
  const bool hasBlank = l.blank.has_value();
  const auto blank = static_cast<Stored>(l.blank.value_or(0));
  if constexpr (std::is_floating_point_v<Stored>) {
    for (std::size_t i = 0; i < count; ++i) {
      const double value = FromBigEndian<Stored>(bytes + i * sizeof(Stored));
      out[i] = static_cast<float>(value * l.scale + l.zero);
    }
  } else if (sizeof(Stored) <= 2 && !hasBlank && l.scale == 1 && l.zero == std::floor(l.zero) &&
             std::fabs(l.zero) <= 65536) {
    // The common camera case, exact in single precision: an integer and an integer offset.
    const auto zero = static_cast<float>(l.zero);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<float>(FromBigEndian<Stored>(bytes + i * sizeof(Stored))) + zero;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const Stored value = FromBigEndian<Stored>(bytes + i * sizeof(Stored));
      out[i] = hasBlank && value == blank
                   ? NAN
                   : static_cast<float>(static_cast<double>(value) * l.scale + l.zero);
    }
  }
}

void Convert(const unsigned char* bytes, float* out, std::size_t count, const RawLayout& l) {
  switch (l.bitpix) {
    case 8:
      return ConvertRun<std::uint8_t>(bytes, out, count, l);
    case 16:
      return ConvertRun<std::int16_t>(bytes, out, count, l);
    case 32:
      return ConvertRun<std::int32_t>(bytes, out, count, l);
    case 64:
      return ConvertRun<std::int64_t>(bytes, out, count, l);
    case -32:
      return ConvertRun<float>(bytes, out, count, l);
    default:
      return ConvertRun<double>(bytes, out, count, l);
  }
}

// A 16-bit value's word: its bits with the sign's flipped, the stored value + 32768. An 8-bit
// value is its own word.
void ConvertWords(const unsigned char* bytes, std::uint16_t* out, std::size_t count, int bitpix) {
  if (bitpix == 8) {
    for (std::size_t i = 0; i < count; ++i) out[i] = bytes[i];
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::uint16_t>(FromBigEndian<std::uint16_t>(bytes + 2 * i) ^ 0x8000u);
  }
}

bool ReadAll(int descriptor, unsigned char* to, std::size_t size, long long at) {
  while (size > 0) {
    const ssize_t got = pread(descriptor, to, size, at);
    if (got <= 0) return false;
    to += got;
    size -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

}  // namespace

void ValueRange::Take(const float* values, std::size_t count) {
  // Comparisons that a NaN fails leave it out: compared four at a time in two lanes, since the
  // compiler keeps a loop of them scalar and each step then waits on the last (a 24 MP frame's
  // range: 13.5 ms on one core, 4.2 ms so). The vector types are GCC's and Clang's, on every
  // target; the select keeps the scalar rule exactly, where a min instruction's NaN rule varies.
  using Four = float __attribute__((vector_size(16)));
  Four least[2] = {{low, low, low, low}, {low, low, low, low}};
  Four most[2] = {{high, high, high, high}, {high, high, high, high}};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int lane = 0; lane < 2; ++lane) {
      Four four;
      std::memcpy(&four, values + i + 4 * lane, sizeof four);
      least[lane] = four < least[lane] ? four : least[lane];
      most[lane] = four > most[lane] ? four : most[lane];
    }
  }
  for (int lane = 0; lane < 2; ++lane) {
    for (int k = 0; k < 4; ++k) {
      low = least[lane][k] < low ? least[lane][k] : low;
      high = most[lane][k] > high ? most[lane][k] : high;
    }
  }
  for (; i < count; ++i) {
    low = values[i] < low ? values[i] : low;
    high = values[i] > high ? values[i] : high;
  }
}

FileDescriptor::~FileDescriptor() {
  if (descriptor_ >= 0) close(descriptor_);
}

FileDescriptor OpenForReading(const std::filesystem::path& path) {
  return FileDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

long long FileLength(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

namespace {

// The file's `count` values read in parts by several threads, each chunk of them handed to
// convert(bytes, at, values, range) as it is read.
template <typename Convert>
std::optional<ValueRange> ConvertInParts(int descriptor, const RawLayout& layout, long long count,
                                         const Convert& convert) {
  const std::size_t width = static_cast<std::size_t>(fits::BytesPerValue(layout.bitpix));
  // Each thread a contiguous share, read 64 K values at a time: its buffer stays in cache, and the
  // eight buffers add little to the frame's own memory while it is read.
  constexpr std::size_t kChunkValues = std::size_t{1} << 16;
  // A thread of its own for every 128 K values: a small frame's read is short enough for the
  // threads' start to matter, but shared among eight it still takes half the time of four.
  constexpr std::size_t kLeastShare = std::size_t{1} << 17;
  std::atomic<bool> failed = false;
  std::vector<ValueRange> ranges(WorkerCount());
  InParallel(
      static_cast<std::size_t>(count),
      [&](unsigned part, std::size_t from, std::size_t to) {
        const auto first = static_cast<long long>(from), last = static_cast<long long>(to);
        ValueRange& range = ranges[part];
        // Not zeroed: every byte used is read into it first.
        const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunkValues * width]);
        for (long long at = first; at < last && !failed;
             at += static_cast<long long>(kChunkValues)) {
          const std::size_t values =
              static_cast<std::size_t>(std::min<long long>(kChunkValues, last - at));
          if (!ReadAll(descriptor, buffer.get(), values * width,
                       layout.offset + at * static_cast<long long>(width))) {
            failed = true;
            return;
          }
          convert(buffer.get(), static_cast<std::size_t>(at), values, range);
        }
      },
      kLeastShare);
  if (failed) return std::nullopt;
  ValueRange all;
  for (const ValueRange& range : ranges) all.Take(range);
  return all;
}

}  // namespace

std::optional<ValueRange> ConvertRawData(int descriptor, const RawLayout& layout, float* out,
                                         long long count) {
  return ConvertInParts(
      descriptor, layout, count,
      [&](const unsigned char* bytes, std::size_t at, std::size_t values, ValueRange& range) {
        Convert(bytes, out + at, values, layout);
        range.Take(out + at, values);
      });
}

std::optional<float> WordBaseOf(const RawLayout& layout) {
  if ((layout.bitpix != 8 && layout.bitpix != 16) || layout.blank || layout.scale != 1 ||
      layout.zero != std::floor(layout.zero) || std::fabs(layout.zero) > 65536) {
    return std::nullopt;
  }
  return static_cast<float>(layout.bitpix == 16 ? layout.zero - 32768 : layout.zero);
}

std::optional<ValueRange> ConvertRawWords(int descriptor, const RawLayout& layout,
                                          std::uint16_t* out, long long count) {
  const std::optional<float> base = WordBaseOf(layout);
  if (!base) return std::nullopt;
  return ConvertInParts(
      descriptor, layout, count,
      [&](const unsigned char* bytes, std::size_t at, std::size_t values, ValueRange& range) {
        std::uint16_t* words = out + at;
        ConvertWords(bytes, words, values, layout.bitpix);
        std::uint16_t least = 0xffff, most = 0;
        for (std::size_t i = 0; i < values; ++i) {
          least = std::min(least, words[i]);
          most = std::max(most, words[i]);
        }
        if (values > 0) {
          range.Take(
              ValueRange{static_cast<float>(least) + *base, static_cast<float>(most) + *base});
        }
      });
}

}  // namespace image
