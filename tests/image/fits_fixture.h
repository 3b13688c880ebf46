#pragma once

// Small FITS files written by the tests themselves through cfitsio, in a folder of their own.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "focale-fits-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct Written {
  int bitpix = FLOAT_IMG;
  long width = 4, height = 3, planes = 1;
  bool inExtension = false;  // an empty primary HDU, the image in the first extension
  bool compression = false;  // tile-compressed with Rice, as fpack does
  // Cards to add before the data: called with the open file.
  std::function<void(fitsfile*)> cards = {};
};

// Writes `values` (width x height x planes, as doubles) with cfitsio; the path's name decides
// .gz output, which cfitsio compresses on closing. "!" in front lets cfitsio overwrite.
inline void WriteFits(const std::filesystem::path& path, const Written& w,
                      const std::vector<double>& values) {
  fitsfile* file = nullptr;
  int status = 0;
  // "[compress R]" asks cfitsio to tile-compress the image HDUs it writes.
  const std::string name = "!" + path.string() + (w.compression ? "[compress R]" : "");
  ASSERT_EQ(fits_create_file(&file, name.c_str(), &status), 0) << status;
  long size[3] = {w.width, w.height, w.planes};
  const int axes = w.planes > 1 ? 3 : 2;
  if (w.inExtension) {
    ASSERT_EQ(fits_create_img(file, BYTE_IMG, 0, nullptr, &status), 0);
  }
  ASSERT_EQ(fits_create_img(file, w.bitpix, axes, size, &status), 0) << status;
  if (w.cards) w.cards(file);
  if (w.compression) {
    // The tile compressor takes 16-bit images' values as 16-bit integers.
    std::vector<short> whole(values.begin(), values.end());
    ASSERT_EQ(fits_write_img(file, TSHORT, 1, static_cast<long long>(whole.size()), whole.data(),
                             &status),
              0)
        << status;
  } else {
    std::vector<double> copy = values;
    ASSERT_EQ(
        fits_write_img(file, TDOUBLE, 1, static_cast<long long>(copy.size()), copy.data(), &status),
        0)
        << status;
  }
  ASSERT_EQ(fits_close_file(file, &status), 0) << status;
}

inline void Key(fitsfile* file, const char* name, double value) {
  int status = 0;
  fits_update_key(file, TDOUBLE, name, &value, nullptr, &status);
}
inline void Key(fitsfile* file, const char* name, const char* value) {
  int status = 0;
  fits_update_key(file, TSTRING, name, const_cast<char*>(value), nullptr, &status);
}

// A header written by hand: cards padded to 80 characters, the block to 2880, then `dataBytes`
// zero bytes: for headers that cfitsio would refuse to write.
inline void WriteRawFits(const std::filesystem::path& path, const std::vector<std::string>& cards,
                         std::size_t dataBytes) {
  std::string text;
  for (std::string card : cards) {
    card.resize(80, ' ');
    text += card;
  }
  std::string end = "END";
  end.resize(80, ' ');
  text += end;
  text.resize((text.size() + 2879) / 2880 * 2880, ' ');
  text.append(dataBytes, '\0');
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

}  // namespace fixture
