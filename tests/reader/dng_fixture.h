#pragma once

// A camera raw file written by the tests themselves: a minimal DNG (TIFF/EP) of one uncompressed
// 16-bit Bayer mosaic, RGGB from the first visible pixel, with its black and white levels, and the
// EXIF tags a camera writes of its lens, its sensor's pixel pitch, the exposure and the date.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

struct DngFrame {
  int width = 0, height = 0;
  std::vector<std::uint16_t> values;  // row by row from the top-left pixel, black level included
  std::uint16_t black = 256, white = 16383;
  double focalLengthMm = 500;
  double pixelPitchMicrons = 4.3;  // as FocalPlaneXResolution in pixels a centimetre
  double exposureSeconds = 30;
  std::string make = "Focale", model = "Prova DNG";
};

class TiffEntries {
 public:
  void Add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string bytes) {
    entries_.push_back({tag, type, count, std::move(bytes)});
  }
  void Short(std::uint16_t tag, std::vector<std::uint16_t> values) {
    Add(tag, 3, static_cast<std::uint32_t>(values.size()), Bytes(values));
  }
  void Long(std::uint16_t tag, std::uint32_t value) { Add(tag, 4, 1, Bytes(std::vector{value})); }
  void Ascii(std::uint16_t tag, const std::string& text) {
    Add(tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0');
  }
  void Rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator) {
    Add(tag, 5, 1, Bytes(std::vector{numerator, denominator}));
  }
  void Byte(std::uint16_t tag, std::vector<std::uint8_t> values) {
    Add(tag, 1, static_cast<std::uint32_t>(values.size()),
        std::string(values.begin(), values.end()));
  }
  // The IFD as it lies at offset `at`, the values longer than four bytes right after it.
  std::string Write(std::uint32_t at) const {
    std::vector<Entry> sorted = entries_;
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const std::uint32_t size = 2 + 12 * static_cast<std::uint32_t>(sorted.size()) + 4;
    std::string ifd = Bytes(std::vector{static_cast<std::uint16_t>(sorted.size())});
    std::string extra;
    for (const Entry& e : sorted) {
      ifd += Bytes(std::vector{e.tag, e.type}) + Bytes(std::vector{e.count});
      if (e.bytes.size() <= 4) {
        std::string inside = e.bytes;
        inside.resize(4, '\0');
        ifd += inside;
      } else {
        ifd += Bytes(std::vector{at + size + static_cast<std::uint32_t>(extra.size())});
        extra += e.bytes;
        if (extra.size() % 2) extra += '\0';
      }
    }
    ifd += Bytes(std::vector<std::uint32_t>{0});  // no next IFD
    return ifd + extra;
  }

  template <typename T>
  static std::string Bytes(const std::vector<T>& values) {
    std::string out(values.size() * sizeof(T), '\0');
    std::memcpy(out.data(), values.data(), out.size());  // the test machines are little-endian
    return out;
  }

 private:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::string bytes;
  };
  std::vector<Entry> entries_;
};

inline void WriteDng(const std::filesystem::path& path, const DngFrame& f) {
  constexpr std::uint32_t kExifAt = 2048, kDataAt = 4096;
  TiffEntries raw;
  raw.Long(254, 0);  // the full-resolution image
  raw.Long(256, static_cast<std::uint32_t>(f.width));
  raw.Long(257, static_cast<std::uint32_t>(f.height));
  raw.Short(258, {16});
  raw.Short(259, {1});      // uncompressed
  raw.Short(262, {32803});  // a colour filter array
  raw.Ascii(271, f.make);
  raw.Ascii(272, f.model);
  raw.Long(273, kDataAt);
  raw.Short(274, {1});
  raw.Short(277, {1});
  raw.Long(278, static_cast<std::uint32_t>(f.height));
  raw.Long(279, static_cast<std::uint32_t>(f.width * f.height * 2));
  raw.Short(284, {1});
  raw.Short(33421, {2, 2});
  raw.Byte(33422, {0, 1, 1, 2});  // R G / G B
  raw.Long(34665, kExifAt);
  raw.Byte(50706, {1, 4, 0, 0});
  raw.Ascii(50708, f.make + " " + f.model);
  raw.Short(50714, {f.black});
  raw.Short(50717, {f.white});
  TiffEntries exif;
  exif.Rational(33434, static_cast<std::uint32_t>(f.exposureSeconds * 10), 10);
  exif.Ascii(36867, "2026:12:24 21:30:00");
  exif.Rational(37386, static_cast<std::uint32_t>(f.focalLengthMm * 10), 10);
  // Pixels a centimetre, to two decimals.
  const double perCentimetre = 10000.0 / f.pixelPitchMicrons;
  exif.Rational(41486, static_cast<std::uint32_t>(perCentimetre * 100), 100);
  exif.Rational(41487, static_cast<std::uint32_t>(perCentimetre * 100), 100);
  exif.Short(41488, {3});
  std::string file = "II" + TiffEntries::Bytes(std::vector<std::uint16_t>{42}) +
                     TiffEntries::Bytes(std::vector<std::uint32_t>{8});
  file += raw.Write(8);
  file.resize(kExifAt, '\0');
  file += exif.Write(kExifAt);
  file.resize(kDataAt, '\0');
  file += TiffEntries::Bytes(f.values);
  std::ofstream(path, std::ios::binary) << file;
}

}  // namespace fixture
