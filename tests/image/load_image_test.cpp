#include <gtest/gtest.h>
#include <zlib.h>
#include <QImage>
#include <QImageWriter>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fits_fixture.h"
#include "image/detail/raw_conversion.h"
#include "image/image.h"
#include "image/measure_star.h"
#include "image/star_list.h"
#include "image/stretch.h"
#include "write_star_field.h"

namespace {

using fixture::Folder;
using fixture::Written;
using image::ImageError;

std::vector<double> Ramp(std::size_t count, double first, double step) {
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = first + step * static_cast<double>(i);
  return values;
}

// Every BITPIX, plain, compressed, gzipped and in an extension: the same values come back, in
// the FITS order (X along NAXIS1, from pixel (1, 1)).
TEST(LoadImage, ReadsEveryBitpixAndContainer) {
  Folder folder;
  struct Case {
    const char* name;
    Written written;
    double first, step;
  };
  const Case cases[] = {
      {"8.fits", {BYTE_IMG}, 0, 20},
      {"16.fits", {SHORT_IMG}, -1000, 250},
      {"unsigned16.fits", {USHORT_IMG}, 60000, 400},  // through BZERO 32768
      {"32.fits", {LONG_IMG}, -100000, 12345},
      {"64.fits", {LONGLONG_IMG}, -5e9, 1e9},
      {"float.fits", {FLOAT_IMG}, -0.5, 0.25},
      {"double.fits", {DOUBLE_IMG}, 1e-3, 2.5e-3},
      {"extension.fits", {SHORT_IMG, 4, 3, 1, true}, 10, 1},
      {"rice.fits.fz", {SHORT_IMG, 40, 30, 1, false, true}, 100, 3},
      {"[literal]!-name.fits", {SHORT_IMG}, 5, 5},
  };
  // gzip: cfitsio compresses a .gz name as it closes the file.
  fixture::WriteFits(folder / "gzip.fits.gz", {USHORT_IMG}, Ramp(12, 1000, 7));
  const image::LoadResult gz = image::LoadImage(folder / "gzip.fits.gz");
  ASSERT_EQ(gz.error, ImageError::kNone);
  EXPECT_EQ(gz.image->At(4, 3), 1000 + 7 * 11);
  for (const Case& c : cases) {
    const std::size_t count = static_cast<std::size_t>(c.written.width * c.written.height);
    const std::vector<double> values = Ramp(count, c.first, c.step);
    // cfitsio writes only plain names; the literal one is made by renaming.
    fixture::WriteFits(folder / "written.fits", c.written, values);
    std::filesystem::rename(folder / "written.fits", folder / c.name);
    const image::LoadResult loaded = image::LoadImage(folder / c.name);
    ASSERT_EQ(loaded.error, ImageError::kNone) << c.name;
    const image::Image& im = *loaded.image;
    EXPECT_EQ(im.width, c.written.width) << c.name;
    EXPECT_EQ(im.height, c.written.height) << c.name;
    EXPECT_EQ(im.convention, image::PixelConvention::kFits);
    EXPECT_FLOAT_EQ(im.At(1, 1), static_cast<float>(values[0])) << c.name;
    EXPECT_FLOAT_EQ(im.At(2, 1), static_cast<float>(values[1])) << c.name;
    EXPECT_FLOAT_EQ(im.At(1, 2), static_cast<float>(values[static_cast<std::size_t>(im.width)]))
        << c.name;
    EXPECT_FLOAT_EQ(im.maximum, static_cast<float>(values.back())) << c.name;
  }
}

// A plain frame of 8- or 16-bit whole values is held as its words, in half the memory of floats,
// each value exact to the type's ends; a BLANK keeps a frame in floats, where a blank is NaN.
// Everything measured on words is what the same values in floats give, to the bit: the star
// list, a star's measurement, the stretch, and the view drawn zoomed in and out.
TEST(LoadImage, HoldsWholeFramesInWordsAndMeasuresThemAsFloats) {
  Folder folder;
  struct Case {
    const char* name;
    Written written;
    std::vector<double> values;
    bool words;
  };
  Written blanked{SHORT_IMG, 2, 2};
  blanked.cards = [](fitsfile* f) { fixture::Key(f, "BLANK", 7.0); };
  const Case cases[] = {
      {"8.fits", {BYTE_IMG, 2, 2}, {0, 1, 254, 255}, true},
      {"16.fits", {SHORT_IMG, 2, 2}, {-32768, -1, 0, 32767}, true},
      {"unsigned16.fits", {USHORT_IMG, 2, 2}, {0, 1, 65534, 65535}, true},
      {"blank.fits", blanked, {-32768, 7, 0, 32767}, false},
      {"32.fits", {LONG_IMG, 2, 2}, {-32768, -1, 0, 32767}, false},
  };
  for (const Case& c : cases) {
    fixture::WriteFits(folder / c.name, c.written, c.values);
    const image::LoadResult loaded = image::LoadImage(folder / c.name);
    ASSERT_EQ(loaded.error, ImageError::kNone) << c.name;
    const image::Image& im = *loaded.image;
    EXPECT_EQ(im.words.size(), c.words ? 4u : 0u) << c.name;
    EXPECT_EQ(im.pixels.size(), c.words ? 0u : 4u) << c.name;
    for (std::size_t i = 0; i < 4; ++i) {
      const float expected = c.values[i] == 7 && !c.words ? NAN : static_cast<float>(c.values[i]);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(im.Value(i))) << c.name;
      } else {
        EXPECT_EQ(im.Value(i), expected) << c.name << " value " << i;
      }
    }
    EXPECT_EQ(im.minimum, static_cast<float>(c.values.front())) << c.name;
    EXPECT_EQ(im.maximum, static_cast<float>(c.values.back())) << c.name;
    EXPECT_TRUE(im.integerValued) << c.name;
  }

  const std::string path = (folder / "field.fits").string();
  ASSERT_EQ(synthetic::WriteStarField(path, 300, 200, {}, 5, 40), 0);
  const image::LoadResult loaded = image::LoadImage(path);
  ASSERT_EQ(loaded.error, ImageError::kNone);
  const image::Image& words = *loaded.image;
  ASSERT_EQ(words.words.size(), 300u * 200u);
  image::Image floats = words;
  floats.words = {};
  floats.pixels.resize(words.Count());
  for (std::size_t i = 0; i < words.Count(); ++i) floats.pixels[i] = words.Value(i);

  const std::vector<image::ListedStar> listed = image::FindStars(words, 100);
  const std::vector<image::ListedStar> same = image::FindStars(floats, 100);
  ASSERT_GE(listed.size(), 20u);
  ASSERT_EQ(listed.size(), same.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].x, same[i].x);
    EXPECT_EQ(listed[i].y, same[i].y);
    EXPECT_EQ(listed[i].flux, same[i].flux);
    // A click 1.3 px off each listed star.
    const image::StarMeasurement a = image::MeasureStar(words, listed[i].x + 1.3, listed[i].y);
    const image::StarMeasurement b = image::MeasureStar(floats, listed[i].x + 1.3, listed[i].y);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.xError, b.xError);
    EXPECT_EQ(a.fwhm, b.fwhm);
    EXPECT_EQ(a.snr, b.snr);
  }

  const image::View8 view = image::StretchedView(words, image::StretchMode::kAutomatic);
  EXPECT_TRUE(view == image::StretchedView(floats, image::StretchMode::kAutomatic));
  const image::StretchTable table(words, image::StretchMode::kAutomatic);
  struct Part {
    double left, top, scale;
    int columns, rows;
  };
  for (const Part& part : {Part{13.2, 40.5, 0.37, 64, 48}, Part{-20, -10, 3.3, 110, 70}}) {
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(part.columns * part.rows));
    std::vector<std::uint8_t> fromFloats(drawn.size());
    const auto stride = static_cast<std::size_t>(part.columns);
    image::DrawView(words, table, part.left, part.top, part.scale, part.columns, part.rows,
                    drawn.data(), stride);
    image::DrawView(floats, table, part.left, part.top, part.scale, part.columns, part.rows,
                    fromFloats.data(), stride);
    EXPECT_EQ(drawn, fromFloats) << "scale " << part.scale;
  }
}

TEST(LoadImage, KeepsBlankAndNaNPixelsOutOfTheRange) {
  Folder folder;
  Written blanked{SHORT_IMG};
  blanked.cards = [](fitsfile* f) { fixture::Key(f, "BLANK", -32768.0); };
  fixture::WriteFits(folder / "blank.fits", blanked, {-32768, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  const image::LoadResult a = image::LoadImage(folder / "blank.fits");
  ASSERT_EQ(a.error, ImageError::kNone);
  EXPECT_TRUE(std::isnan(a.image->At(1, 1)));
  EXPECT_EQ(a.image->minimum, 1);

  fixture::WriteFits(folder / "nan.fits", {FLOAT_IMG}, {NAN, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, NAN});
  const image::LoadResult b = image::LoadImage(folder / "nan.fits");
  ASSERT_EQ(b.error, ImageError::kNone);
  EXPECT_EQ(b.image->minimum, 2);
  EXPECT_EQ(b.image->maximum, 11);
  EXPECT_TRUE(b.image->integerValued);  // floats, but whole numbers all

  // Infinities are left out like blanks, the range measured without them.
  fixture::WriteFits(folder / "infinite.fits", {FLOAT_IMG},
                     {INFINITY, 2, 3, 4, 5, 6.5, 7, 8, 9, 10, 11, -INFINITY});
  const image::LoadResult c = image::LoadImage(folder / "infinite.fits");
  ASSERT_EQ(c.error, ImageError::kNone);
  EXPECT_TRUE(std::isnan(c.image->At(1, 1)));
  EXPECT_EQ(c.image->minimum, 2);
  EXPECT_EQ(c.image->maximum, 11);
  EXPECT_FALSE(c.image->integerValued);

  fixture::WriteFits(folder / "allnan.fits", {FLOAT_IMG, 2, 1}, {NAN, NAN});
  EXPECT_EQ(image::LoadImage(folder / "allnan.fits").error, ImageError::kNoValidPixels);
}

// The range is taken several values at a time, then one at a time: the smallest, the largest and
// a NaN at every place, in runs shorter and longer than a step, give the range one at a time would.
TEST(LoadImage, RangeLeavesNaNOutWhereverItFalls) {
  for (std::size_t count = 3; count <= 27; ++count) {
    for (std::size_t at = 0; at < count; ++at) {
      std::vector<float> values(count, 5);
      values[at] = -1;
      values[(at + 1) % count] = NAN;
      values[(at + 2) % count] = 9;
      image::ValueRange range;
      range.Take(values.data(), count);
      EXPECT_EQ(range.low, -1) << count << " " << at;
      EXPECT_EQ(range.high, 9) << count << " " << at;
      // In two parts, then put together.
      image::ValueRange first, second;
      first.Take(values.data(), at);
      second.Take(values.data() + at, count - at);
      first.Take(second);
      EXPECT_EQ(first.low, -1);
      EXPECT_EQ(first.high, 9);
    }
  }
  const std::vector<float> blank(19, NAN);
  image::ValueRange none;
  none.Take(blank.data(), blank.size());
  EXPECT_GT(none.low, none.high);  // still empty
}

TEST(LoadImage, MeasuresColourOnItsLuminance) {
  Folder folder;
  // Three planes: the mean of each pixel's three values.
  fixture::WriteFits(folder / "rgb.fits", {SHORT_IMG, 2, 1, 3}, {30, 60, 0, 90, 90, 0});
  const image::LoadResult rgb = image::LoadImage(folder / "rgb.fits");
  ASSERT_EQ(rgb.error, ImageError::kNone);
  EXPECT_TRUE(rgb.image->colour);
  EXPECT_FLOAT_EQ(rgb.image->At(1, 1), 40);
  EXPECT_FLOAT_EQ(rgb.image->At(2, 1), 50);

  // A mosaic of red 4, green 2, blue 0 gives (R + 2G + B) / 4 = 2 everywhere, at full size.
  Written mosaic{SHORT_IMG, 6, 4};
  mosaic.cards = [](fitsfile* f) {
    fixture::Key(f, "BAYERPAT", "RGGB");
    fixture::Key(f, "ROWORDER", "BOTTOM-UP");
  };
  std::vector<double> values;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x)
      values.push_back(y % 2 == 0 ? (x % 2 == 0 ? 4 : 2) : (x % 2 ? 0 : 2));
  }
  fixture::WriteFits(folder / "mosaic.fits", mosaic, values);
  const image::LoadResult bayer = image::LoadImage(folder / "mosaic.fits");
  ASSERT_EQ(bayer.error, ImageError::kNone);
  EXPECT_EQ(bayer.image->width, 6);
  EXPECT_EQ(bayer.image->facts.bayerPattern, "GBRG");  // rows bottom-up, even height
  for (int y = 2; y <= 3; ++y) {
    for (int x = 2; x <= 5; ++x) EXPECT_FLOAT_EQ(bayer.image->At(x, y), 2) << x << "," << y;
  }
}

// Files that must be refused with a reason, before anything of their size is allocated.
TEST(LoadImage, RefusesHostileFiles) {
  Folder folder;
  auto raw = [&](const char* name, std::vector<std::string> cards, std::size_t dataBytes) {
    fixture::WriteRawFits(folder / name, cards, dataBytes);
    return image::LoadImage(folder / name).error;
  };
  EXPECT_EQ(
      raw("short.fits",
          {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 100", "NAXIS2  = 100"}, 2880),
      ImageError::kTruncated);
  EXPECT_EQ(
      raw("huge.fits",
          {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 1000000", "NAXIS2  = 1000000"},
          2880),
      ImageError::kTooLarge);
  EXPECT_EQ(raw("empty.fits", {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 0"}, 0),
            ImageError::kNoImage);
  EXPECT_NE(raw("bitpix12.fits",
                {"SIMPLE  = T", "BITPIX  = 12", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 2"}, 2880),
            ImageError::kNone);
  EXPECT_EQ(raw("cube.fits",
                {"SIMPLE  = T", "BITPIX  = 8", "NAXIS   = 3", "NAXIS1  = 2", "NAXIS2  = 2",
                 "NAXIS3  = 5"},
                2880),
            ImageError::kUnsupportedShape);
  // cfitsio itself would divide by the zero tile length as it reads this header: a crash of the
  // reader on one machine, garbage on another. The reader refuses it first.
  {
    std::vector<std::string> cards = {"SIMPLE  = T", "BITPIX  = 8", "NAXIS   = 0", "EXTEND  = T"};
    std::string text;
    for (std::string card : cards) text += card.append(80 - card.size(), ' ');
    text += std::string("END").append(77, ' ');
    text.resize(2880, ' ');
    std::string table;
    for (std::string card : std::vector<std::string>{
             "XTENSION= 'BINTABLE'", "BITPIX  = 8", "NAXIS   = 2", "NAXIS1  = 8", "NAXIS2  = 16",
             "PCOUNT  = 0", "GCOUNT  = 1", "TFIELDS = 1", "TTYPE1  = 'COMPRESSED_DATA'",
             "TFORM1  = '1PB(11)'", "ZIMAGE  = T", "ZBITPIX = 16", "ZNAXIS  = 2", "ZNAXIS1 = 16",
             "ZNAXIS2 = 16", "ZTILE1  = 16", "ZTILE2  = 0", "ZCMPTYPE= 'RICE_1'"}) {
      table += card.append(80 - card.size(), ' ');
    }
    table += std::string("END").append(77, ' ');
    table.resize(2880, ' ');
    std::ofstream(folder / "zero-tile.fits", std::ios::binary)
        << text << table << std::string(2880, '\0');
    EXPECT_EQ(image::LoadImage(folder / "zero-tile.fits").error, ImageError::kCannotOpen);
    // The same gzipped, and cut short.
    const std::string whole = text + table + std::string(2880, '\0');
    gzFile gz = gzopen((folder / "zero-tile.fits.gz").c_str(), "wb");
    gzwrite(gz, whole.data(), static_cast<unsigned>(whole.size()));
    gzclose(gz);
    EXPECT_EQ(image::LoadImage(folder / "zero-tile.fits.gz").error, ImageError::kCannotOpen);
    std::filesystem::resize_file(folder / "zero-tile.fits.gz", 40);
    EXPECT_EQ(image::LoadImage(folder / "zero-tile.fits.gz").error, ImageError::kTruncated);
  }
  EXPECT_EQ(image::LoadImage(folder / "missing.fits").error, ImageError::kCannotOpen);
  std::ofstream(folder / "text.fits") << "not a FITS file at all";
  EXPECT_EQ(image::LoadImage(folder / "text.fits").error, ImageError::kCannotOpen);

  fixture::WriteFits(folder / "one.fits", {SHORT_IMG, 1, 1}, {42});
  const image::LoadResult one = image::LoadImage(folder / "one.fits");
  ASSERT_EQ(one.error, ImageError::kNone);
  EXPECT_EQ(one.image->At(1, 1), 42);
}

// PNG, TIFF and JPEG by their content: 16-bit samples keep all 16 bits, colour becomes the mean of
// its three channels, and the raster convention puts (1, 1) at the top-left pixel.
TEST(LoadImage, ReadsPicturesInTheirOwnOrder) {
  Folder folder;
  QImage grey(3, 2, QImage::Format_Grayscale16);
  for (int y = 0; y < 2; ++y) {
    auto* line = reinterpret_cast<quint16*>(grey.scanLine(y));
    for (int x = 0; x < 3; ++x) line[x] = static_cast<quint16>(40000 + 7 * (y * 3 + x) + 1);
  }
  const std::filesystem::path png = folder / "grey16.png";
  ASSERT_TRUE(grey.save(QString::fromStdString(png.string())));
  const image::LoadResult loaded = image::LoadImage(png);
  ASSERT_EQ(loaded.error, ImageError::kNone) << loaded.detail;
  EXPECT_EQ(loaded.image->convention, image::PixelConvention::kRaster);
  EXPECT_EQ(loaded.image->At(1, 1), 40001);  // top-left
  EXPECT_EQ(loaded.image->At(3, 2), 40036);
  EXPECT_TRUE(loaded.image->integerValued);

  QImage colour(2, 1, QImage::Format_RGB888);
  colour.setPixelColor(0, 0, QColor(30, 60, 90));
  colour.setPixelColor(1, 0, QColor(0, 0, 3));
  // TIFF comes with Qt's extra image plugins, which a cross build's machine may lack.
  const bool tiff = QImageWriter::supportedImageFormats().contains("tiff");
  for (const char* name : {"colour.png", "colour.tif", "named-as-fits.fits"}) {
    const bool isTiff = std::string(name).ends_with(".tif");
    if (isTiff && !tiff) continue;
    ASSERT_TRUE(
        colour.save(QString::fromStdString((folder / name).string()), isTiff ? "TIFF" : "PNG"));
    const image::LoadResult c = image::LoadImage(folder / name);
    ASSERT_EQ(c.error, ImageError::kNone) << name;
    EXPECT_TRUE(c.image->colour);
    EXPECT_FLOAT_EQ(c.image->At(1, 1), 60) << name;
    EXPECT_FLOAT_EQ(c.image->At(2, 1), 1) << name;
  }
  EXPECT_EQ(image::LoadImage(folder / "missing.png").error, ImageError::kCannotOpen);
}

// Every hostile file the fuzzers kept, through the reader process: whatever it does to the
// decoders, this process gets an image or a reason.
TEST(LoadImage, ContainsWhatTheHostileFilesDoToTheDecoders) {
  for (const auto& entry : std::filesystem::directory_iterator(FOCALE_FITS_CORPUS)) {
    const image::LoadResult loaded = image::LoadImage(entry.path());
    EXPECT_EQ(loaded.image.has_value(), loaded.error == ImageError::kNone) << entry.path();
  }
  // A Rice tile that makes cfitsio's decompressor read out of bounds: refused.
  EXPECT_NE(image::LoadImage(std::filesystem::path(FOCALE_FITS_CORPUS) / "hostile-rice-tile").error,
            ImageError::kNone);
}

}  // namespace
