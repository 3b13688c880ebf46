#include "reader/fits_decoder.h"

#include <fitsio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/detail/fits_format.h"
#include "image/detail/header_facts.h"
#include "image/detail/image_limits.h"
#include "image/detail/luminance.h"
#include "image/detail/parallel.h"
#include "image/world_coordinates.h"
#include "reader/fits_claims.h"

namespace reader {

namespace {

using image::ImageError;
namespace fits = image::fits;

struct FitsCloser {
  void operator()(fitsfile* file) const {
    int status = 0;
    fits_close_file(file, &status);
  }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

// cfitsio's own words for a status, for the message's details.
std::string StatusText(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  return "cfitsio " + std::to_string(status) + ": " + text;
}

struct ImageHdu {
  int index = 0;  // cfitsio's number of the HDU, from 1
  int bitpix = 0;
  int axes = 0;
  long long size[3] = {0, 0, 0};
  bool compressed = false;
};

// The first HDU with image data: the primary one, or an image extension (tile-compressed ones
// included, which cfitsio presents as images).
Decoded FindImage(fitsfile* file, ImageHdu& hdu) {
  int count = 0;
  int status = 0;
  if (fits_get_num_hdus(file, &count, &status)) {
    return Refused(ImageError::kCannotOpen, StatusText(status));
  }
  for (int index = 1; index <= count; ++index) {
    int type = 0;
    status = 0;
    if (fits_movabs_hdu(file, index, &type, &status)) {
      return Refused(ImageError::kCannotOpen, StatusText(status));
    }
    if (type != IMAGE_HDU) continue;
    int axes = 0, bitpix = 0;
    long long size[3] = {0, 0, 0};
    if (fits_get_img_paramll(file, 3, &bitpix, &axes, size, &status)) {
      // BITPIX or NAXIS that cfitsio itself refuses.
      return Refused(status == BAD_BITPIX ? ImageError::kUnsupportedType : ImageError::kCannotOpen,
                     StatusText(status));
    }
    if (axes == 0) continue;
    if (!fits::IsBitpix(bitpix)) return Refused(ImageError::kUnsupportedType);
    if (axes < 2 || axes > 3) return Refused(ImageError::kUnsupportedShape);
    if (axes == 3 && size[2] != 1 && size[2] != 3) return Refused(ImageError::kUnsupportedShape);
    if (size[0] < 1 || size[1] < 1) return Refused(ImageError::kUnsupportedShape);
    hdu.index = index;
    hdu.bitpix = bitpix;
    hdu.axes = axes;
    std::memcpy(hdu.size, size, sizeof size);
    hdu.compressed = fits_is_compressed_image(file, &status) != 0;
    return {};
  }
  return Refused(ImageError::kNoImage);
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

// BSCALE, BZERO and BLANK of the current HDU, checked so that every value scales to a finite
// float: a BSCALE of 0 would make every pixel one value, and one of 1e300 every pixel infinite.
std::optional<image::RawLayout> ReadScaling(fitsfile* file, int bitpix) {
  image::RawLayout layout;
  layout.bitpix = bitpix;
  int status = 0;
  if (fits_read_key(file, TDOUBLE, "BSCALE", &layout.scale, nullptr, &status) == KEY_NO_EXIST) {
    status = 0;
  }
  if (fits_read_key(file, TDOUBLE, "BZERO", &layout.zero, nullptr, &status) == KEY_NO_EXIST) {
    status = 0;
  }
  if (status) return std::nullopt;
  long long blank = 0;
  if (bitpix > 0 && fits_read_key(file, TLONGLONG, "BLANK", &blank, nullptr, &status) == 0) {
    layout.blank = blank;
  }
  if (!std::isfinite(layout.scale) || !std::isfinite(layout.zero) || layout.scale == 0) {
    return std::nullopt;
  }
  // An integer's largest magnitude (2^63 for 64 bits) scaled must stay a float; a real's cannot
  // be known before it is read, so only a scaling beyond a float's own range is refused.
  const double largest = bitpix > 0 ? std::ldexp(1.0, bitpix == 8 ? 8 : bitpix - 1) : 1;
  if (std::fabs(layout.scale) * largest + std::fabs(layout.zero) > FLT_MAX) return std::nullopt;
  return layout;
}

// Tile-compressed floats are quantised integers, restored through each tile's ZSCALE and ZZERO
// (or the header's): without them, the integer coding of RICE_1, PLIO_1 and HCOMPRESS_1 cannot
// hold floats, and cfitsio would read past the tiles' ends.
bool CompressionFitsItsType(fitsfile* file, int bitpix) {
  if (bitpix > 0) return true;
  char method[FLEN_VALUE] = {};
  int status = 0;
  if (fits_read_key(file, TSTRING, "ZCMPTYPE", method, nullptr, &status) != 0) return true;
  const std::string coding(method);
  if (coding.find("GZIP") != std::string::npos || coding == "NOCOMPRESS") return true;
  int columns = 0;
  status = 0;
  if (fits_read_key(file, TINT, "TFIELDS", &columns, nullptr, &status) != 0) return false;
  bool scale = false, zero = false;
  double unused = 0;
  status = 0;
  scale = fits_read_key(file, TDOUBLE, "ZSCALE", &unused, nullptr, &status) == 0;
  status = 0;
  zero = fits_read_key(file, TDOUBLE, "ZZERO", &unused, nullptr, &status) == 0;
  for (int column = 1; column <= std::min(columns, 999); ++column) {
    char name[FLEN_VALUE] = {};
    const std::string keyword = "TTYPE" + std::to_string(column);
    status = 0;
    if (fits_read_key(file, TSTRING, keyword.c_str(), name, nullptr, &status) != 0) continue;
    scale |= std::string(name) == "ZSCALE";
    zero |= std::string(name) == "ZZERO";
  }
  return scale && zero;
}

// Reads the planes through cfitsio, blanks as NaN, a megabyte of rows at a time so that a colour
// plane never needs a buffer of its own size.
Decoded ReadThroughCfitsio(fitsfile* file, const ImageHdu& hdu, int planes, float* out) {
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
        return Refused(ImageError::kReadFailed, StatusText(status));
      }
      if (planes > 1) {
        image::AccumulatePlane(chunk.data(), out + row * width, rows * width, plane, planes);
      }
    }
  }
  return {};
}

// A second handle on the same file, for a thread of its own; empty where there is none.
using Reopen = std::function<FitsFile()>;

// Tile-compressed data decompressed by several threads at once, each with a handle of its own
// (cfitsio is built reentrant) on a share of whole rows of tiles: cfitsio decompresses a tile at
// a time on one core, the slowest part of opening a compressed frame.
Decoded ReadTilesInParallel(const Reopen& reopen, const ImageHdu& hdu, float* out) {
  const long long width = hdu.size[0], height = hdu.size[1];
  const unsigned parts = image::WorkerCount();
  const long long share = (height + parts - 1) / parts;
  std::vector<Decoded> outcomes(parts);
  auto work = [&](unsigned part) {
    const long long first = part * share, last = std::min(height, first + share);
    if (first >= last) return;
    const FitsFile file = reopen();
    int status = 0, type = 0;
    if (!file || fits_movabs_hdu(file.get(), hdu.index, &type, &status) != 0) {
      outcomes[part] = Refused(ImageError::kReadFailed, StatusText(status));
      return;
    }
    long long start[3] = {1, first + 1, 1};
    float blank = NAN;
    int anyBlank = 0;
    if (fits_read_pixll(file.get(), TFLOAT, start, (last - first) * width, &blank,
                        out + first * width, &anyBlank, &status) != 0) {
      outcomes[part] = Refused(ImageError::kReadFailed, StatusText(status));
    }
  };
  std::vector<std::thread> threads;
  for (unsigned part = 1; part < parts; ++part) threads.emplace_back(work, part);
  work(0);
  for (std::thread& thread : threads) thread.join();
  for (Decoded& outcome : outcomes) {
    if (outcome.error != ImageError::kNone) return std::move(outcome);
  }
  return {};
}

// `memoryLength`: the bytes a memory file really has (cfitsio takes it as padded to whole blocks).
// `fileLength`: the length of the program's open file, whose plain data may be left in it for the
// program to convert.
Decoded Decode(fitsfile* file, std::optional<long long> memoryLength,
               std::optional<long long> fileLength, std::int64_t maxPixels, const PixelPlace& place,
               const Reopen& reopen) {
  ImageHdu hdu;
  if (Decoded found = FindImage(file, hdu); found.error != ImageError::kNone) return found;
  const int planes = hdu.axes == 3 ? static_cast<int>(hdu.size[2]) : 1;
  // Each side first, so that their product cannot overflow.
  if (hdu.size[0] > maxPixels || hdu.size[1] > maxPixels || hdu.size[0] * hdu.size[1] > maxPixels) {
    return Refused(ImageError::kTooLarge);
  }
  const long long pixels = hdu.size[0] * hdu.size[1];
  int status = 0;
  long long headerStart = 0, dataStart = 0, dataEnd = 0;
  if (fits_get_hduaddrll(file, &headerStart, &dataStart, &dataEnd, &status)) {
    return Refused(ImageError::kCannotOpen, StatusText(status));
  }
  if (!hdu.compressed) {
    // The data's real length (of the memory file, or of the file as cfitsio unpacked a .Z or
    // .zip), against what the header promises.
    const long long available = memoryLength.value_or(file->Fptr->logfilesize) - dataStart;
    if (available < pixels * planes * fits::BytesPerValue(hdu.bitpix)) {
      return Refused(ImageError::kTruncated);
    }
  }
  if (!image::FitsInMemory(pixels)) return Refused(ImageError::kTooLarge);
  if (hdu.compressed && !CompressionFitsItsType(file, hdu.bitpix)) {
    return Refused(ImageError::kReadFailed,
                   "ZBITPIX dichiara valori reali, ma le tessere non hanno ZSCALE e ZZERO");
  }
  std::optional<image::RawLayout> raw = ReadScaling(file, hdu.bitpix);
  if (!raw) return Refused(ImageError::kBadScaling);

  Decoded decoded;
  image::Image& im = decoded.image;
  im.width = static_cast<int>(hdu.size[0]);
  im.height = static_cast<int>(hdu.size[1]);
  im.convention = image::PixelConvention::kFits;
  const std::string header = HeaderCards(file);
  im.facts = image::ReadHeaderFacts(header);
  im.colour = planes == 3 || !im.facts.bayerPattern.empty();
  if (const auto world = image::WorldCoordinates::FromHeader(header)) decoded.wcs = world->Cards();
  // Straight from the file where its bytes are the data as stored.
  if (fileLength && !hdu.compressed && planes == 1 && file->Fptr->logfilesize == *fileLength) {
    raw->offset = dataStart;
    decoded.inFile = raw;
    return decoded;
  }
  im.pixels = place(static_cast<std::size_t>(pixels));
  constexpr long long kParallelFrom = 1
                                      << 22;  // below 4 megapixels threads cost more than they save
  Decoded read = hdu.compressed && planes == 1 && pixels >= kParallelFrom && reopen
                     ? ReadTilesInParallel(reopen, hdu, im.pixels.data())
                     : ReadThroughCfitsio(file, hdu, planes, im.pixels.data());
  if (read.error != ImageError::kNone) return read;
  const bool mosaic = !im.facts.bayerPattern.empty() && planes == 1;
  const bool whole = hdu.bitpix > 0 && raw->scale == 1 && raw->zero == std::floor(raw->zero) &&
                     planes == 1 && !mosaic;
  if (!image::FinishFrame(im, mosaic, whole, std::nullopt)) {
    return Refused(ImageError::kNoValidPixels);
  }
  return decoded;
}

// A FITS file's bytes in memory, zero-padded to whole blocks, since cfitsio reads whole blocks.
// cfitsio keeps the addresses of `buffer` and `bufferLength` for as long as the file is open, so
// they live here, not in a function's frame; opened read-only, it never reallocates.
struct MemoryFile {
  std::vector<char> bytes;  // the file, then the padding
  std::size_t size = 0;     // what the file really has
  void* buffer = nullptr;
  std::size_t bufferLength = 0;

  // Once the file's bytes are in.
  void Pad() {
    size = bytes.size();
    bytes.resize(fits::WholeBlocks(size));
  }
};

// A handle on the memory file, with the address and length that cfitsio keeps of it.
struct MemoryHandle {
  void* buffer;
  std::size_t length;
  FitsFile file;
};

std::unique_ptr<MemoryHandle> OpenMemory(MemoryFile& memory, int& status) {
  auto handle = std::make_unique<MemoryHandle>(
      MemoryHandle{memory.bytes.data(), memory.bytes.size(), nullptr});
  fitsfile* opened = nullptr;
  if (fits_open_memfile(&opened, "memory", READONLY, &handle->buffer, &handle->length, 0, nullptr,
                        &status) != 0) {
    return nullptr;
  }
  handle->file.reset(opened);
  return handle;
}

Decoded DecodeMemoryFile(MemoryFile& memory, std::int64_t maxPixels, const PixelPlace& place) {
  int status = 0;
  const std::unique_ptr<MemoryHandle> handle = OpenMemory(memory, status);
  if (!handle) return Refused(ImageError::kCannotOpen, StatusText(status));
  // Each thread's handle keeps its own address and length for cfitsio, alive as long as it is.
  std::mutex handlesLock;
  std::vector<std::unique_ptr<MemoryHandle>> handles;
  const Reopen reopen = [&]() -> FitsFile {
    int ignored = 0;
    std::unique_ptr<MemoryHandle> other = OpenMemory(memory, ignored);
    if (!other) return nullptr;
    FitsFile file = std::move(other->file);
    std::lock_guard lock(handlesLock);
    handles.push_back(std::move(other));
    return file;
  };
  return Decode(handle->file.get(), static_cast<long long>(memory.size), std::nullopt, maxPixels,
                place, reopen);
}

// The largest file taken once gunzipped: a frame of the most pixels, in 64-bit values, and its
// headers.
constexpr std::size_t MostUnpackedBytes(std::int64_t maxPixels) {
  return static_cast<std::size_t>(maxPixels) * 8 + (std::size_t{1} << 24);
}

Decoded Refusal(FitsClaims::Verdict verdict) {
  return verdict == FitsClaims::Verdict::kBadTiles
             ? Refused(ImageError::kCannotOpen, "tessere di compressione senza lunghezza")
             : Refused(ImageError::kTooLarge);
}

bool IsGzip(const unsigned char* bytes, std::size_t size) {
  return size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// A gzipped file unpacked by zlib into memory, its headers' claims checked while it unpacks.
// `next` hands zlib the compressed bytes a piece at a time.
template <typename Next>
Decoded DecodeGzipped(Next next, std::int64_t maxPixels, const PixelPlace& place) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return Refused(ImageError::kCannotOpen);
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};
  const std::size_t most = MostUnpackedBytes(maxPixels);
  FitsClaims claims(maxPixels, most);
  MemoryFile memory;
  std::vector<unsigned char> out(1 << 16);
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      const std::pair<const unsigned char*, std::size_t> piece = next();
      if (piece.second == 0) return Refused(ImageError::kTruncated, "gzip: il file finisce prima");
      stream.next_in = const_cast<unsigned char*>(piece.first);
      stream.avail_in = static_cast<unsigned>(piece.second);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<unsigned>(out.size());
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      return Refused(ImageError::kTruncated,
                     std::string("zlib: ") + (stream.msg ? stream.msg : ""));
    }
    const std::size_t got = out.size() - stream.avail_out;
    if (memory.bytes.size() + got > most) return Refused(ImageError::kTooLarge);
    memory.bytes.insert(memory.bytes.end(), out.data(), out.data() + got);
    const std::string_view sofar(memory.bytes.data(), memory.bytes.size());
    if (const FitsClaims::Verdict verdict = claims.Allow(sofar);
        verdict != FitsClaims::Verdict::kAllowed) {
      return Refusal(verdict);
    }
    // What the headers claim, reserved once, rather than grown a copy at a time.
    if (claims.Claimed() > memory.bytes.capacity() &&
        image::FitsInMemory(static_cast<std::int64_t>(claims.Claimed() / sizeof(float)))) {
      memory.bytes.reserve(claims.Claimed());
    }
  }
  memory.Pad();
  return DecodeMemoryFile(memory, maxPixels, place);
}

}  // namespace

Decoded DecodeFits(int descriptor, const PixelPlace& place) try {
  unsigned char magic[2] = {0, 0};
  const ssize_t got = pread(descriptor, magic, 2, 0);
  const long long length = lseek(descriptor, 0, SEEK_END);
  if (got < 0 || length < 0) return Refused(ImageError::kCannotOpen, std::strerror(errno));
  if (IsGzip(magic, static_cast<std::size_t>(got))) {
    std::vector<unsigned char> piece(1 << 16);
    long long at = 0;
    return DecodeGzipped(
        [&]() -> std::pair<const unsigned char*, std::size_t> {
          const ssize_t read = pread(descriptor, piece.data(), piece.size(), at);
          if (read <= 0) return {nullptr, 0};
          at += read;
          return {piece.data(), static_cast<std::size_t>(read)};
        },
        image::kMaxPixels, place);
  }
  // A plain file's data are not read into memory by their claim: only the tiles are checked.
  const FitsClaims::Verdict verdict =
      FitsClaims(image::kMaxPixels, std::size_t{1} << 60).AllowFile(descriptor);
  if (verdict != FitsClaims::Verdict::kAllowed) return Refusal(verdict);
  // cfitsio opens the file that the program opened, through the process's own descriptor: the
  // reader opens nothing by name, and no name is read as cfitsio's file syntax ("~" included).
  const std::string name = "/proc/self/fd/" + std::to_string(descriptor);
  fitsfile* opened = nullptr;
  int status = 0;
  if (fits_open_diskfile(&opened, name.c_str(), READONLY, &status) != 0) {
    return Refused(ImageError::kCannotOpen, StatusText(status));
  }
  const FitsFile file(opened);
  const Reopen reopen = [&name]() -> FitsFile {
    fitsfile* again = nullptr;
    int ignored = 0;
    return fits_open_diskfile(&again, name.c_str(), READONLY, &ignored) == 0 ? FitsFile(again)
                                                                             : nullptr;
  };
  return Decode(file.get(), std::nullopt, length, image::kMaxPixels, place, reopen);
} catch (const std::bad_alloc&) {
  return Refused(ImageError::kTooLarge);
}

Decoded DecodeFitsInMemory(const void* data, std::size_t size, std::int64_t maxPixels,
                           const PixelPlace& place) try {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (IsGzip(bytes, size)) {
    bool given = false;
    return DecodeGzipped(
        [&]() -> std::pair<const unsigned char*, std::size_t> {
          if (given) return {nullptr, 0};
          given = true;
          return {bytes, size};
        },
        maxPixels, place);
  }
  MemoryFile memory;
  memory.bytes.assign(bytes, bytes + size);
  memory.Pad();
  return DecodeMemoryFile(memory, maxPixels, place);
} catch (const std::bad_alloc&) {
  return Refused(ImageError::kTooLarge);
}

}  // namespace reader
