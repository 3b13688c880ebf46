// The FITS decoder of the reader process, driven directly: what it refuses before cfitsio reads
// a value, and why.
#include "reader/fits_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "image/detail/fits_format.h"
#include "tests/image/fits_fixture.h"

namespace {

using image::ImageError;

std::string Header(const std::vector<std::string>& cards) {
  std::string text;
  for (std::string card : cards) {
    card.resize(image::fits::kCardBytes, ' ');
    text += card;
  }
  std::string end = "END";
  end.resize(image::fits::kCardBytes, ' ');
  text += end;
  text.resize(image::fits::WholeBlocks(text.size()), ' ');
  return text;
}

std::string Gzipped(const std::string& bytes) {
  std::string out(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

reader::Decoded Decode(const std::string& bytes) {
  return reader::DecodeFitsInMemory(bytes.data(), bytes.size());
}

TEST(DecodeFits, RefusesAGzippedClaimBeforeUnpackingIt) {
  // A few kilobytes that claim 10^10 pixels: refused from the header, the zeros never unpacked.
  const std::string claim = Header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2",
                                    "NAXIS1  = 100000", "NAXIS2  = 100000"}) +
                            std::string(std::size_t{1} << 24, '\0');
  const std::string packed = Gzipped(claim);
  EXPECT_LT(packed.size(), 100000u);
  EXPECT_EQ(Decode(packed).error, ImageError::kTooLarge);
  // An extension after an empty primary HDU is checked the same way; a table is not an image.
  const std::string extension =
      Header({"SIMPLE  = T", "BITPIX  = 8", "NAXIS   = 0", "EXTEND  = T"}) +
      Header({"XTENSION= 'IMAGE   '", "BITPIX  = -32", "NAXIS   = 2", "NAXIS1  = 70000",
              "NAXIS2  = 70000", "PCOUNT  = 0", "GCOUNT  = 1"});
  EXPECT_EQ(Decode(Gzipped(extension)).error, ImageError::kTooLarge);
  const std::string sound =
      Header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 2"}) +
      std::string(image::fits::kBlockBytes, '\0');
  EXPECT_EQ(Decode(Gzipped(sound)).error, ImageError::kNone);
  EXPECT_EQ(Decode(Gzipped(sound).substr(0, 30)).error, ImageError::kTruncated);
  // A length below 1 is checked without dividing by it, and the frame is still refused.
  const std::string fraction =
      Header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 0.5", "NAXIS2  = 100000"}) +
      std::string(image::fits::kBlockBytes, '\0');
  EXPECT_NE(Decode(Gzipped(fraction)).error, ImageError::kNone);
}

TEST(DecodeFits, RefusesScalingThatGivesNoFrame) {
  auto scaled = [](const char* bscale, const char* bzero) {
    return Decode(
               Header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 2",
                       std::string("BSCALE  = ") + bscale, std::string("BZERO   = ") + bzero}) +
               std::string(image::fits::kBlockBytes, '\1'))
        .error;
  };
  EXPECT_EQ(scaled("0", "0"), ImageError::kBadScaling);      // every pixel one value
  EXPECT_EQ(scaled("1E300", "0"), ImageError::kBadScaling);  // every pixel beyond a float
  EXPECT_EQ(scaled("1", "1E39"), ImageError::kBadScaling);
  EXPECT_EQ(scaled("0.5", "32768"), ImageError::kNone);
}

TEST(DecodeFits, RefusesRealValuesInAnIntegerTileCoding) {
  // Rice-coded 16-bit tiles whose header says the image is of floats, with nothing to restore
  // floats from: cfitsio would read past the tiles.
  fixture::Folder folder;
  fixture::WriteFits(folder / "rice.fits", {SHORT_IMG, 40, 30, 1, false, true},
                     std::vector<double>(1200, 100));
  std::ifstream in(folder / "rice.fits", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::size_t zbitpix = bytes.find("ZBITPIX =");
  ASSERT_NE(zbitpix, std::string::npos);
  bytes.replace(zbitpix, image::fits::kCardBytes,
                std::string("ZBITPIX =                  -32").append(50, ' '));
  const reader::Decoded decoded = Decode(bytes);
  EXPECT_EQ(decoded.error, ImageError::kReadFailed);
  EXPECT_NE(decoded.detail.find("ZSCALE"), std::string::npos) << decoded.detail;
}

}  // namespace
