/*
 * Puts three kinds of decoded result into a memory file, each as a fixed head followed by the
 * sections it points to. Each writer fills the head in memory, takes the sections' offsets from
 * Layout, sizes the file with ftruncate and writes the sections. The head goes last, so its magic
 * and offsets appear only once what they describe is there. A false result means that a step
 * failed, and the file may then be partly written.
 */
#include "reader/reply_writer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "reader/wire_facts.h"

namespace reader {

namespace {

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. Zero bytes
// succeed without a call, which lets empty sections through.
bool WriteAt(int file, const void* data, std::uint64_t bytes, std::uint64_t at) {
  const auto* from = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t wrote = pwrite(file, from, bytes, static_cast<off_t>(at));
    if (wrote <= 0) return false;
    from += wrote;
    bytes -= static_cast<std::uint64_t>(wrote);
    at += static_cast<std::uint64_t>(wrote);
  }
  return true;
}

// Lays sections out one after another, from just past the reply's head.
class Layout {
 public:
  explicit Layout(std::uint64_t head) : end_(head) {}
  // The section keeps its exact size while the end moves on by a multiple of 8: 13 bytes move it
  // by 16, and 0 bytes leave it in place.
  Section Add(std::uint64_t bytes) {
    const Section section{end_, bytes};
    end_ += (bytes + 7) / 8 * 8;
    return section;
  }
  std::uint64_t End() const { return end_; }

 private:
  std::uint64_t end_;
};

std::string Bounded(const std::string& text, std::uint64_t most) {
  return text.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), most)));
}

}  // namespace

bool WriteImageReply(int memoryFile, const Decoded& decoded, bool placed) {
  ImageReply reply{};
  std::memcpy(reply.magic, kMagic, sizeof kMagic);
  reply.error = static_cast<std::int32_t>(decoded.error);
  const image::Image& im = decoded.image;
  const bool refused = decoded.error != image::ImageError::kNone;
  // A refused image carries no WCS, but its detail is still sent; size, facts and source stay as
  // reply{} set them.
  const std::string wcs = refused ? std::string() : Bounded(decoded.wcs, kMostWcsBytes);
  const std::string detail = Bounded(decoded.detail, kMostDetailBytes);
  Layout layout(sizeof reply);
  reply.wcs = layout.Add(wcs.size());
  reply.detail = layout.Add(detail.size());
  if (!refused) {
    reply.width = im.width;
    reply.height = im.height;
    reply.convention = static_cast<std::int32_t>(im.convention);
    reply.colour = im.colour;
    reply.mosaicLuminance = im.mosaicLuminance;
    reply.integerValued = im.integerValued;
    reply.minimum = im.minimum;
    reply.maximum = im.maximum;
    reply.facts = ToWire(im.facts);
    if (decoded.inFile) {
      const image::RawLayout& raw = *decoded.inFile;
      reply.source = PixelSource::kInFile;
      // Filled by position, so the order must be that of the wire struct's fields. A missing blank
      // travels as false and 0, which the flag tells from a real blank of 0.
      reply.raw = {raw.bitpix, raw.blank.has_value(), raw.offset, raw.scale,
                   raw.zero,   raw.blank.value_or(0)};
    } else {
      reply.source = PixelSource::kInReply;
      reply.pixels = {kPixelsOffset, im.pixels.size() * sizeof(float)};
    }
  }
  const std::uint64_t end = std::max(layout.End(), reply.pixels.offset + reply.pixels.bytes);
  // Head and texts must end before the pixels' fixed place. The size is set before the mapping,
  // since touching mapped pages past a file's end raises SIGBUS.
  if (layout.End() > kPixelsOffset || ftruncate(memoryFile, static_cast<off_t>(end)) != 0) {
    return false;
  }
  if (reply.pixels.bytes > 0 && !placed) {
    // mmap accepts only offsets that are multiples of the page size, so kPixelsOffset has to be
    // one.
    void* mapped = mmap(nullptr, reply.pixels.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFile,
                        static_cast<off_t>(reply.pixels.offset));
    if (mapped == MAP_FAILED) return false;
    std::memcpy(mapped, im.pixels.data(), reply.pixels.bytes);
    munmap(mapped, reply.pixels.bytes);
  }
  return WriteAt(memoryFile, wcs.data(), wcs.size(), reply.wcs.offset) &&
         WriteAt(memoryFile, detail.data(), detail.size(), reply.detail.offset) &&
         WriteAt(memoryFile, &reply, sizeof reply, 0);
}

bool WriteSolutionReply(int memoryFile, const SolutionDecoded& decoded) {
  SolutionReply reply{};
  std::memcpy(reply.magic, kMagic, sizeof kMagic);
  reply.error = decoded.error;
  const std::string wcs = Bounded(decoded.wcs, kMostWcsBytes);
  const std::string detail = Bounded(decoded.detail, kMostDetailBytes);
  Layout layout(sizeof reply);
  reply.wcs = layout.Add(wcs.size());
  reply.detail = layout.Add(detail.size());
  // The rows are copied as they lie in memory, so writer and reader must agree on CatalogueRow's
  // layout.
  reply.matches = layout.Add(decoded.matches.size() * sizeof(CatalogueRow));
  return ftruncate(memoryFile, static_cast<off_t>(layout.End())) == 0 &&
         WriteAt(memoryFile, wcs.data(), wcs.size(), reply.wcs.offset) &&
         WriteAt(memoryFile, detail.data(), detail.size(), reply.detail.offset) &&
         WriteAt(memoryFile, decoded.matches.data(), reply.matches.bytes, reply.matches.offset) &&
         WriteAt(memoryFile, &reply, sizeof reply, 0);
}

bool WriteIndexReply(int memoryFile, const std::vector<QuadSizes>& sizes) {
  IndexReply reply{};
  std::memcpy(reply.magic, kMagic, sizeof kMagic);
  reply.count = sizes.size();
  Layout layout(sizeof reply);
  reply.sizes = layout.Add(sizes.size() * sizeof(QuadSizes));
  return ftruncate(memoryFile, static_cast<off_t>(layout.End())) == 0 &&
         WriteAt(memoryFile, sizes.data(), reply.sizes.bytes, reply.sizes.offset) &&
         WriteAt(memoryFile, &reply, sizeof reply, 0);
}

}  // namespace reader
