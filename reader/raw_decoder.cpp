#include "reader/raw_decoder.h"

#include <libraw/libraw.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "image/detail/image_limits.h"
#include "image/detail/luminance.h"
#include "image/detail/parallel.h"
#include "reader/raw_exif.h"
#include "reader/sensor_layout.h"

namespace reader {

namespace {

using image::ImageError;

std::string LibRawText(int code) { return std::string("LibRaw: ") + LibRaw::strerror(code); }

// How far the colours of a mosaic repeat, down and across: LibRaw's Bayer patterns over 8 rows
// and 2 columns, X-Trans over 6 by 6, Leaf's own over 16 by 16.
int ColourRows(unsigned filters) { return filters == 9 ? 6 : filters == 1 ? 16 : 8; }
int ColourColumns(unsigned filters) { return filters == 9 ? 6 : filters == 1 ? 16 : 2; }

// The most places a table of black levels may have: LibRaw keeps 4096 for its pattern.
constexpr int kMostBlackPlaces = 1 << 16;

// LibRaw's black levels after unpack(): a common part, one a colour (cblack[0..3]), and a pattern
// of cblack[4] rows by cblack[5] columns from cblack[6], all added, over one period of both.
std::optional<SensorLayout> LayoutOf(LibRaw& raw, int samples, std::size_t sampleBytes) {
  const libraw_data_t& d = raw.imgdata;
  const libraw_image_sizes_t& sizes = d.sizes;
  const libraw_colordata_t& c = d.rawdata.color;
  SensorLayout s;
  s.rawWidth = sizes.raw_width;
  s.rawHeight = sizes.raw_height;
  if (sizes.raw_pitch % sampleBytes) return std::nullopt;
  s.pitch = sizes.raw_pitch / sampleBytes;
  s.top = sizes.top_margin;
  s.left = sizes.left_margin;
  s.width = sizes.width;
  s.height = sizes.height;
  s.samples = samples;
  s.colours = std::clamp(d.idata.colors, 1, samples);
  if (samples > 1) {
    for (int i = 0; i < 4; ++i) s.black.push_back(static_cast<float>(c.black + c.cblack[i]));
    return s;
  }
  const int patternRows = static_cast<int>(c.cblack[4]),
            patternColumns = static_cast<int>(c.cblack[5]);
  const bool pattern =
      patternRows > 0 && patternColumns > 0 && patternRows * patternColumns <= 4096;
  const int rows = std::lcm(ColourRows(d.idata.filters), pattern ? patternRows : 1);
  const int columns = std::lcm(ColourColumns(d.idata.filters), pattern ? patternColumns : 1);
  if (rows > kMostBlackPlaces / columns) return std::nullopt;
  s.blackRows = static_cast<std::size_t>(rows);
  s.blackColumns = static_cast<std::size_t>(columns);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      unsigned level = c.black;
      // A grey sensor's colour is 6 in LibRaw's numbering: its one level is the first.
      const int colour = d.idata.filters ? raw.COLOR(row, column) : 0;
      if (colour >= 0 && colour < 4) level += c.cblack[colour];
      if (pattern)
        level += c.cblack[6 + (row % patternRows) * patternColumns + column % patternColumns];
      s.black.push_back(static_cast<float>(level));
    }
  }
  return s;
}

// "RGGB" and the like, where the mosaic is a Bayer filter of red, green and blue.
std::string BayerPattern(LibRaw& raw) {
  const libraw_iparams_t& id = raw.imgdata.idata;
  if (id.filters < 1000 || std::strncmp(id.cdesc, "RGBG", 4) != 0) return {};
  std::string pattern;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) pattern += id.cdesc[raw.COLOR(row, column)];
  }
  return pattern;
}

image::HeaderFacts FactsOf(LibRaw& raw, const ExifFacts& exif, float saturation) {
  const libraw_data_t& d = raw.imgdata;
  image::HeaderFacts facts;
  std::string camera = d.idata.make;
  const std::string model = d.idata.model;
  if (!model.empty()) camera += (camera.empty() ? "" : " ") + model;
  facts.instrument = camera;
  if (d.other.focal_len > 0) facts.focalLengthMm = d.other.focal_len;
  if (d.other.shutter > 0) facts.exposureSeconds = d.other.shutter;
  facts.dateObs = IsoDate(exif.dateTimeOriginal);
  if (const auto pitch = PitchFromFocalPlane(exif)) {
    facts.pixelSizeMicrons = pitch;
    facts.pixelSizeKeyword = "EXIF FocalPlane";
  } else if (const auto estimate =
                 PitchFrom35mmEquivalent(d.other.focal_len, d.lens.FocalLengthIn35mmFormat,
                                         d.sizes.width, d.sizes.height)) {
    facts.pixelSizeMicrons = estimate;
    facts.pixelSizeKeyword = "EXIF 35 mm";
  }
  facts.saturation = saturation;
  facts.bayerPattern = BayerPattern(raw);
  return facts;
}

Decoded Unpacked(LibRaw& raw, const ExifFacts& exif, image::PixelBuffer pixels) {
  const libraw_data_t& d = raw.imgdata;
  const libraw_rawdata_t& data = d.rawdata;
  // The values as LibRaw left them: one a pixel (a mosaic, or a grey sensor), or three or four.
  const void* values = nullptr;
  int samples = 1;
  std::size_t bytes = 2;
  if (data.raw_image) {
    values = data.raw_image;
  } else if (data.float_image) {
    values = data.float_image;
    bytes = 4;
  } else if (data.color4_image) {
    values = data.color4_image;
    samples = 4;
  } else if (data.color3_image) {
    values = data.color3_image;
    samples = 3;
  } else {
    return Refused(ImageError::kRawUnreadable, "LibRaw: nessun dato di pixel dopo unpack()");
  }
  const std::optional<SensorLayout> layout = LayoutOf(raw, samples, bytes);
  // LibRaw allocated the rows it was told of: raw_pitch bytes each, raw_height of them.
  const std::size_t count = std::size_t{d.sizes.raw_pitch} / bytes * d.sizes.raw_height;
  if (!layout || !Consistent(*layout, count) || pixels.size() != layout->width * layout->height) {
    return Refused(ImageError::kRawUnreadable,
                   "LibRaw: area visibile o livelli del nero non validi");
  }
  Decoded result;
  image::Image& im = result.image;
  im.width = static_cast<int>(layout->width);
  im.height = static_cast<int>(layout->height);
  im.convention = image::PixelConvention::kRaster;
  im.pixels = std::move(pixels);
  // The luminance filter on the way, as FinishFrame would have it, where it has rows to filter.
  const bool mosaic = samples == 1 && d.idata.filters != 0;
  const bool filtered = mosaic && im.width >= 2 && im.height >= 2;
  const image::ValueRange range =
      bytes == 4
          ? ConvertSensor(*layout, static_cast<const float*>(values), im.pixels.data(), filtered)
          : ConvertSensor(*layout, static_cast<const std::uint16_t*>(values), im.pixels.data(),
                          filtered);
  im.mosaicLuminance = filtered;
  im.colour = mosaic || samples > 1;
  const float blackest = *std::max_element(layout->black.begin(), layout->black.end());
  im.facts = FactsOf(raw, exif, static_cast<float>(data.color.maximum) - blackest);
  if (!image::FinishFrame(im, false, false, range)) {
    return Refused(ImageError::kNoValidPixels);
  }
  return result;
}

// LibRaw reads on past damage, with zeros where the data ran out: a frame measured on those would
// be wrong without a sign of it, so the first report of damage refuses the file.
struct Damage {
  bool seen = false;
  bool ended = false;  // the file ended before its data
  static void Report(void* context, const char*, const int offset) {
    auto& damage = *static_cast<Damage*>(context);
    if (damage.seen) return;
    damage.seen = true;
    damage.ended = offset < 0;
  }
};

// unpack() writes the sensor's values into memory it has just allocated, and taking its pages one
// fault at a time was a fifth of its time. For a process that reads this one file: its large
// blocks come from the heap, not from mappings of their own, so that LibRaw's lands where a block
// of its size was just let go, and a thread has those pages made ahead of LibRaw's writing from
// the front. A guess that misses costs only the pages, which LibRaw would have taken.
std::thread MakeValuesPagesAhead(const libraw_image_sizes_t& s) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  // As unpack() sizes a mosaic's values, two bytes each, with room for its own smaller blocks.
  const std::size_t width =
      std::max<std::size_t>(s.raw_width, std::size_t{s.width} + s.left_margin);
  const std::size_t height =
      std::max<std::size_t>(s.raw_height, std::size_t{s.height} + s.top_margin);
  const std::size_t bytes = width * (height + 8) * 2 + (std::size_t{1} << 20);
  void* block = std::malloc(bytes);
  if (!block) return {};
  // Only where it was is kept: the pages stay the heap's.
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  std::free(block);
  return std::thread([start, bytes] {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + bytes) / page * page;
    if (last > first) {
      (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#endif
  });
}

std::optional<Decoded> Decode(const void* bytes, std::size_t size, std::int64_t maxPixels,
                              const PixelPlace& place, bool onlyFile,
                              std::unique_ptr<LibRaw>& raw) {
  raw = std::make_unique<LibRaw>(0);
  ExifFacts exif;
  Damage damage;
  raw->set_exifparser_handler(CollectExif, &exif);
  raw->set_dataerror_handler(Damage::Report, &damage);
  const int opened = raw->open_buffer(const_cast<void*>(bytes), size);
  if (opened != LIBRAW_SUCCESS) {
    // A file that LibRaw could not open is a camera's only if it found the camera's name in it.
    if (opened == LIBRAW_FILE_UNSUPPORTED || !raw->imgdata.idata.make[0]) return std::nullopt;
    return Refused(ImageError::kRawUnreadable, LibRawText(opened));
  }
  const libraw_image_sizes_t& s = raw->imgdata.sizes;
  const std::int64_t sensor = std::int64_t{s.raw_width} * s.raw_height;
  const std::int64_t visible = std::int64_t{s.width} * s.height;
  if (visible <= 0) return Refused(ImageError::kRawUnreadable, "LibRaw: nessun pixel visibile");
  // Bounded before LibRaw allocates the sensor's values: 8 bytes a value at most (four colours),
  // then the frame's floats.
  if (sensor > maxPixels || visible > maxPixels ||
      !image::BytesFitInMemory(sensor * 8 + visible * 4)) {
    return Refused(ImageError::kTooLarge);
  }
  // Fujifilm's SuperCCD lies at 45 degrees to its rows: no X and Y of its pixels are a frame's.
  if (raw->is_fuji_rotated()) {
    return Refused(ImageError::kRawUnreadable, "LibRaw: sensore SuperCCD, ruotato di 45°");
  }
  // The frame's pages are made while LibRaw unpacks and while the values are converted into them:
  // a memory file's pages take about as long to make as the unpacking itself, and the conversion
  // need not wait for the last of them. Joined before the frame's place can go.
  std::optional<image::PixelBuffer> pixels;
  try {
    pixels = place(static_cast<std::size_t>(visible));
  } catch (const std::bad_alloc&) {
    return Refused(ImageError::kTooLarge);
  }
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  };
  Joined making;
  if (std::function<void()> maker = pixels->PageMaker()) making.thread = std::thread(maker);
  Joined ahead{onlyFile ? MakeValuesPagesAhead(s) : std::thread()};
  const int unpacked = raw->unpack();
  if (damage.seen) {
    return Refused(
        damage.ended ? ImageError::kTruncated : ImageError::kRawUnreadable,
        damage.ended ? "LibRaw: il file finisce prima dei dati" : "LibRaw: dati danneggiati");
  }
  if (unpacked != LIBRAW_SUCCESS) {
    return Refused(
        unpacked == LIBRAW_UNSUFFICIENT_MEMORY ? ImageError::kTooLarge : ImageError::kRawUnreadable,
        LibRawText(unpacked));
  }
  return Unpacked(*raw, exif, std::move(*pixels));
}

}  // namespace

std::optional<Decoded> DecodeCameraRawInMemory(const void* data, std::size_t size,
                                               std::int64_t maxPixels,
                                               const PixelPlace& place) try {
  std::unique_ptr<LibRaw> raw;
  return Decode(data, size, maxPixels, place, false, raw);
} catch (const std::bad_alloc&) {
  return Refused(ImageError::kTooLarge);
}

std::optional<Decoded> DecodeCameraRaw(int descriptor, const PixelPlace& place) {
  const off_t length = lseek(descriptor, 0, SEEK_END);
  if (length <= 0) return std::nullopt;
  // Mapped, not read: LibRaw looks at a few headers first, and most files are not raw.
  void* mapped =
      mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (mapped == MAP_FAILED) return Refused(ImageError::kCannotOpen, std::strerror(errno));
  // LibRaw's values and the file's mapping are let go of only with the next file: the reader ends
  // after one, and freeing them would keep the program waiting a few milliseconds for nothing.
  static struct Kept {
    std::unique_ptr<LibRaw> raw;
    void* mapped = nullptr;
    std::size_t length = 0;
    void Replace(void* nextMapped, std::size_t nextLength) {
      raw.reset();
      if (mapped) munmap(mapped, length);
      mapped = nextMapped;
      length = nextLength;
    }
    ~Kept() { Replace(nullptr, 0); }
  } kept;
  kept.Replace(mapped, static_cast<std::size_t>(length));
  try {
    return Decode(mapped, kept.length, image::kMaxPixels, place, true, kept.raw);
  } catch (const std::bad_alloc&) {
    return Refused(ImageError::kTooLarge);
  }
}

}  // namespace reader
