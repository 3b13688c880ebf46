/*
 * Turns the replies that the reader process leaves in a file into images, plate solutions and
 * index scales. Each reply starts with a fixed header whose sections give offsets and lengths;
 * these are checked against the file's real size before anything is read or mapped through them.
 * An image then takes one of two routes: its pixels are mapped straight from the reply, or they
 * are converted here from the program's own file by the layout that the reader reported. A reply
 * that breaks the format comes back as an error or an empty optional.
 */
#include "reader/reply_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "image/detail/fits_format.h"
#include "image/detail/image_limits.h"
#include "image/detail/luminance.h"
#include "image/detail/raw_conversion.h"
#include "reader/wire_facts.h"

namespace reader {

namespace {

using image::ImageError;

// Loops because pread may return fewer bytes than asked. End of file or an error before the last
// byte gives false, with the buffer perhaps partly filled; a request for zero bytes succeeds
// without reading.
bool ReadAt(int file, void* to, std::uint64_t bytes, std::uint64_t at) {
  auto* into = static_cast<char*>(to);
  while (bytes > 0) {
    const ssize_t got = pread(file, into, bytes, static_cast<off_t>(at));
    if (got <= 0) return false;
    into += got;
    bytes -= static_cast<std::uint64_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// A failed fstat counts as size 0, which the callers then refuse as too short.
std::uint64_t SizeOf(int file) {
  struct stat status;
  return fstat(file, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Compares with what is left after the offset, since offset + bytes could wrap around in 64 bits.
// With size 100 and offset 90, a section of 20 bytes fails because only 10 remain; the subtraction
// cannot go below zero once the offset has passed.
bool Within(const Section& section, std::uint64_t size, std::uint64_t most) {
  return section.bytes <= most && section.offset <= size && section.bytes <= size - section.offset;
}

// The cap applies before the string is allocated, so a huge length in the header costs no memory.
// An empty section gives an empty string, not nullopt.
std::optional<std::string> Text(int file, const Section& section, std::uint64_t size,
                                std::uint64_t most) {
  if (!Within(section, size, most)) return std::nullopt;
  std::string text(static_cast<std::size_t>(section.bytes), '\0');
  if (!ReadAt(file, text.data(), section.bytes, section.offset)) return std::nullopt;
  return text;
}

image::LoadResult Broken(std::string detail) {
  return {std::nullopt, ImageError::kReaderFailed, "risposta non valida del lettore: " + detail};
}

// Plain FITS data converted from the program's own file, as the reader laid it out.
image::LoadResult ConvertFromFile(image::Image image, const WireRawLayout& wire, int file) {
  if (!image::fits::IsBitpix(wire.bitpix) || wire.offset < 0 || !std::isfinite(wire.scale) ||
      !std::isfinite(wire.zero)) {
    return Broken("disposizione dei dati");
  }
  image::RawLayout raw;
  raw.bitpix = wire.bitpix;
  raw.offset = wire.offset;
  raw.scale = wire.scale;
  raw.zero = wire.zero;
  if (wire.hasBlank) raw.blank = wire.blank;
  const auto pixels = static_cast<long long>(image.width) * image.height;
  // The file may have changed since the reader saw it.
  const long long needed = pixels * image::fits::BytesPerValue(raw.bitpix);
  // The subtraction is signed, so a file that ends before its data goes negative and is refused:
  // 1000 bytes with an offset of 2880 leave -1880. This comes before any memory is set aside for
  // the pixels.
  if (static_cast<long long>(SizeOf(file)) - raw.offset < needed) {
    return {std::nullopt, ImageError::kTruncated, {}};
  }
  if (!image::FitsInMemory(pixels)) return {std::nullopt, ImageError::kTooLarge, {}};
  const bool mosaic = !image.facts.bayerPattern.empty();
  // A camera's 16-bit frame kept as its words: half the memory, the same values. A mosaic's
  // luminance is filtered into fractions, so it is made in floats.
  const std::optional<float> base = mosaic ? std::nullopt : image::WordBaseOf(raw);
  std::optional<image::ValueRange> range;
  // Exactly one of words and pixels is filled, and wordBase is set only along with words.
  if (base) {
    image.words.resize(static_cast<std::size_t>(pixels));
    image.wordBase = *base;
    range = image::ConvertRawWords(file, raw, image.words.data(), pixels);
  } else {
    image.pixels.resize(static_cast<std::size_t>(pixels));
    range = image::ConvertRawData(file, raw, image.pixels.data(), pixels);
  }
  if (!range) return {std::nullopt, ImageError::kReadFailed, {}};
  // Integers stay whole only with a scale of 1 and an integral zero: a zero of 32768 keeps them
  // so, 0.5 does not. A negative bitpix means floating-point data, and a mosaic's filtering makes
  // fractions.
  const bool whole =
      raw.bitpix > 0 && raw.scale == 1 && raw.zero == std::floor(raw.zero) && !mosaic;
  if (!image::FinishFrame(image, mosaic, whole, range)) {
    return {std::nullopt, ImageError::kNoValidPixels, {}};
  }
  return {std::move(image), ImageError::kNone, {}};
}

}  // namespace

image::LoadResult ReadImageReply(int reply, int file) {
  const std::uint64_t size = SizeOf(reply);
  ImageReply head{};
  if (size < sizeof head || !ReadAt(reply, &head, sizeof head, 0) ||
      std::memcmp(head.magic, kMagic, sizeof kMagic) != 0) {
    return Broken("intestazione");
  }
  // Both texts are read before the error code is looked at, because an error reply carries its
  // explanation in the detail.
  const std::optional<std::string> detail = Text(reply, head.detail, size, kMostDetailBytes);
  const std::optional<std::string> wcs = Text(reply, head.wcs, size, kMostWcsBytes);
  if (!detail || !wcs) return Broken("testi");
  const auto error = static_cast<ImageError>(head.error);
  if (error != ImageError::kNone) {
    // The raw number is checked before the enum leaves this function, so callers see only codes up
    // to kLastImageError.
    if (head.error < 0 || head.error > static_cast<std::int32_t>(image::kLastImageError)) {
      return Broken("codice d'errore");
    }
    return {std::nullopt, error, *detail};
  }
  // Widened to 64 bits before multiplying, as two large 32-bit sides would overflow. Two negative
  // sides give a positive product, hence the separate test of each side below.
  const std::int64_t pixels = std::int64_t{head.width} * head.height;
  if (head.width < 1 || head.height < 1 || pixels > image::kMaxPixels ||
      (head.convention != 0 && head.convention != 1)) {
    return Broken("dimensioni");
  }
  image::Image im;
  im.width = head.width;
  im.height = head.height;
  im.convention = static_cast<image::PixelConvention>(head.convention);
  im.colour = head.colour != 0;
  im.mosaicLuminance = head.mosaicLuminance != 0;
  im.facts = FromWire(head.facts);
  im.wcs = *wcs;
  // On this route the range and the whole-number flag are worked out during the conversion, and
  // the header's own values for them are not used.
  if (head.source == PixelSource::kInFile) return ConvertFromFile(std::move(im), head.raw, file);
  if (head.source != PixelSource::kInReply) return Broken("pixel");
  const std::uint64_t bytes = static_cast<std::uint64_t>(pixels) * sizeof(float);
  // The length must match the frame exactly, so 6000 x 4000 floats need 96,000,000 bytes. The
  // offset must be a multiple of the page size because mmap accepts no other.
  if (head.pixels.bytes != bytes || head.pixels.offset % kPageBytes != 0 ||
      !Within(head.pixels, size, bytes)) {
    return Broken("pixel");
  }
  // The reader's pages themselves, copied only where written to.
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, reply,
                      static_cast<off_t>(head.pixels.offset));
  if (mapped == MAP_FAILED) return {std::nullopt, ImageError::kTooLarge, {}};
  im.pixels = image::PixelBuffer::Adopt(mapped, bytes, static_cast<float*>(mapped),
                                        static_cast<std::size_t>(pixels));
  // Taken from the header as the reader computed them; the mapped pixels are not scanned again
  // here.
  im.minimum = head.minimum;
  im.maximum = head.maximum;
  im.integerValued = head.integerValued != 0;
  return {std::move(im), ImageError::kNone, *detail};
}

SolutionReading ReadSolutionReply(int reply) {
  SolutionReading reading;
  const std::uint64_t size = SizeOf(reply);
  SolutionReply head{};
  // The order counts: the header's fields mean something only once the size and read tests have
  // passed. The matches must be a whole number of rows, so that the division below leaves no
  // remainder.
  const bool sound =
      size >= sizeof head && ReadAt(reply, &head, sizeof head, 0) &&
      std::memcmp(head.magic, kMagic, sizeof kMagic) == 0 && head.error >= SolutionStatus::kNone &&
      head.error <= SolutionStatus::kMalformedMatches &&
      head.matches.bytes % sizeof(CatalogueRow) == 0 && Within(head.matches, size, size);
  const std::optional<std::string> text =
      sound ? Text(reply, head.wcs, size, kMostWcsBytes) : std::nullopt;
  const std::optional<std::string> detail =
      sound ? Text(reply, head.detail, size, kMostDetailBytes) : std::nullopt;
  if (!text || !detail) {
    reading.error = SolutionStatus::kMalformedWcs;
    reading.detail = "risposta non valida del lettore";
    return reading;
  }
  reading.error = head.error;
  reading.wcs = *text;
  reading.detail = *detail;
  // The section lies within the reply, so its row count is bounded by the file's real size.
  reading.matches.resize(static_cast<std::size_t>(head.matches.bytes / sizeof(CatalogueRow)));
  // If the rows cannot be read, the WCS text and the detail are still returned, but no half-filled
  // matches are.
  if (!ReadAt(reply, reading.matches.data(), head.matches.bytes, head.matches.offset)) {
    reading.error = SolutionStatus::kMalformedMatches;
    reading.matches.clear();
  }
  return reading;
}

std::optional<std::vector<QuadSizes>> ReadIndexReply(int reply, std::size_t expected) {
  const std::uint64_t size = SizeOf(reply);
  IndexReply head{};
  // The count is compared with the caller's first, so the product after it uses a number that the
  // caller chose. An expected count of 0 gives an empty vector rather than nullopt.
  if (size < sizeof head || !ReadAt(reply, &head, sizeof head, 0) ||
      std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 || head.count != expected ||
      head.sizes.bytes != head.count * sizeof(QuadSizes) || !Within(head.sizes, size, size)) {
    return std::nullopt;
  }
  std::vector<QuadSizes> sizes(expected);
  if (!ReadAt(reply, sizes.data(), head.sizes.bytes, head.sizes.offset)) return std::nullopt;
  return sizes;
}

}  // namespace reader
