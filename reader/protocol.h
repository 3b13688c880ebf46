#pragma once

// What the program and its reader process say to each other, all of it. The program sends one
// request over the socket it shares with the reader, with the files it opened attached (the reader
// opens no file of the user's itself); the reader writes its reply into the memory file that came
// with the request, then one byte on the socket, and ends. A reply is read as the reader wrote
// it, on the same machine: native byte order and layout. The program still checks every offset
// and size in it before it reads, as a reader that was killed half-way leaves what it leaves.

#include <cstddef>
#include <cstdint>

namespace reader {

inline constexpr char kMagic[8] = {'F', 'O', 'C', 'A', 'L', 'E', 'R', '1'};

// Sent by the reader once it is ready for a request: its libraries loaded, its limits set.
inline constexpr char kReadyByte = 'R';
// Sent once the reply is in the memory file.
inline constexpr char kDoneByte = 'D';

enum class RequestKind : std::uint32_t {
  kImage = 1,  // attached: the file, the memory file
  // Each of solve-field's files on its own, so that a crash tells which was hostile.
  kSolutionWcs = 2,      // attached: solve-field's WCS file, the memory file
  kSolutionMatches = 4,  // attached: its matches (.corr) file, the memory file
  // attached: the memory file; the payload: index files' paths, each ending in '\0'
  kIndexScales = 3,
};

struct RequestHead {
  char magic[8];
  RequestKind kind;
  std::uint32_t payloadBytes;  // after this head, on the socket
};

inline constexpr std::uint32_t kMostPayloadBytes = 1 << 22;
inline constexpr int kMostAttachedFiles = 3;

// A stretch of the memory file.
struct Section {
  std::uint64_t offset;
  std::uint64_t bytes;
};

// Texts in a reply are bounded: a WCS of wcslib's own writing is a few kilobytes, a detail a line.
inline constexpr std::uint64_t kMostWcsBytes = 1 << 20;
inline constexpr std::uint64_t kMostDetailBytes = 4096;

// The header's facts, in fixed places. A string is NUL-terminated within its array.
struct WireFacts {
  std::uint32_t present;  // one bit a number below, in order
  std::uint32_t binning;
  double pixelSizeMicrons, focalLengthMm, pointingRa, pointingDec, saturation, gain,
      exposureSeconds;
  char pixelSizeKeyword[16];
  char instrument[72], telescope[72], dateObs[72];
  char bayerPattern[8];
};

// Where the pixels are.
enum class PixelSource : std::int32_t {
  kNone = 0,     // a refused file
  kInReply = 1,  // floats in the reply's `pixels` section, row after row from pixel (1, 1)
  // Plain FITS data, big-endian values at `raw.offset` of the program's own open file: the
  // program converts them itself, straight from the file into its own pages, as the cheapest
  // way there is (a memory file's pages cost more to fill than the whole conversion).
  kInFile = 2,
};

struct WireRawLayout {
  std::int32_t bitpix;
  std::int32_t hasBlank;
  std::int64_t offset;
  double scale, zero;
  std::int64_t blank;
};

struct ImageReply {
  char magic[8];
  std::int32_t error;  // image::ImageError
  std::int32_t width, height;
  std::int32_t convention;  // image::PixelConvention
  std::int32_t colour;
  std::int32_t mosaicLuminance;
  std::int32_t integerValued;
  float minimum, maximum;
  PixelSource source;
  WireRawLayout raw;
  WireFacts facts;
  Section pixels;  // page-aligned, so that it maps as it is
  Section wcs;     // the celestial WCS as FITS cards that wcslib wrote; empty for none
  Section detail;  // what the decoder said, for the message's details
};

struct CatalogueRow {
  double x, y, ra, dec;
};

enum class SolutionStatus : std::int32_t {
  kNone = 0,
  kNotSolved = 1,         // no WCS file: solve-field found no match
  kMalformedWcs = 2,      // a WCS file without a celestial WCS that can be used
  kMalformedMatches = 3,  // a matches file without the columns or rows expected
};

struct SolutionReply {
  char magic[8];
  SolutionStatus error;
  std::int32_t reserved;
  Section wcs;
  Section matches;  // CatalogueRow after CatalogueRow
  Section detail;
};

// For each path asked, in order: its quads' sizes in arcminutes, NaN for a file that is no index.
struct QuadSizes {
  double low, high;
};

struct IndexReply {
  char magic[8];
  std::uint64_t count;
  Section sizes;  // QuadSizes after QuadSizes
};

inline constexpr std::uint64_t kPageBytes = 4096;

inline constexpr std::uint64_t PageAligned(std::uint64_t bytes) {
  return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// A frame's pixels start here in an image reply, past the head and its texts at their longest,
// so that a decoder can write them in place before it knows the texts.
inline constexpr std::uint64_t kPixelsOffset = std::uint64_t{2} << 20;
static_assert(sizeof(ImageReply) + kMostWcsBytes + kMostDetailBytes + 64 < kPixelsOffset);

}  // namespace reader
