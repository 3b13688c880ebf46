/*
 * Builds small FITS headers as text and checks what ReadHeaderFacts takes from them, with no file
 * on disk. Cards pads each string to 80 characters, so a card here can be written short, but its
 * keyword must still fill the first eight columns before the equals sign. The first test covers
 * alternative keywords, units and number forms; the second covers how row order, height and offset
 * change the Bayer pattern.
 */
#include "image/detail/header_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fits_cards.h"
#include "tests/italian_locale.h"

namespace {

using fixture::Cards;

TEST(ReadHeaderFacts, ReadsEachWritersKeywords) {
  const image::HeaderFacts a = image::ReadHeaderFacts(Cards({
      "XPIXSZ  =                  7.4 / microns, binning included",
      "XBINNING=                    2",
      "FOCALLEN=                 1000.",
      "OBJCTRA = '14 29 56.2'",
      "OBJCTDEC= '-62 41 05'",
      "INSTRUME= 'Atik 414EX'",
      "TELESCOP= 'C8'",
      "DATE-OBS= '2026-03-01T22:10:00'",
      "SATURATE=                65535",
      "EGAIN   =                 0.25",
  }));
  EXPECT_EQ(a.pixelSizeMicrons, 7.4);
  EXPECT_EQ(a.pixelSizeKeyword, "XPIXSZ");
  // The binning is reported beside the pixel size and not applied to it: 7.4 stays 7.4 with a
  // binning of 2.
  EXPECT_EQ(a.binning, 2);
  EXPECT_EQ(a.focalLengthMm, 1000);
  // Sexagesimal right ascension is in hours, hence the factor 15 to degrees; the decimal RA of the
  // next header is already in degrees and stays as it is.
  EXPECT_NEAR(*a.pointingRa, (14 + 29 / 60.0 + 56.2 / 3600) * 15, 1e-9);
  EXPECT_NEAR(*a.pointingDec, -(62 + 41 / 60.0 + 5 / 3600.0), 1e-9);
  EXPECT_EQ(a.instrument, "Atik 414EX");
  EXPECT_EQ(a.telescope, "C8");
  EXPECT_EQ(a.dateObs, "2026-03-01T22:10:00");
  EXPECT_EQ(a.saturation, 65535);
  EXPECT_EQ(a.gain, 0.25);

  const image::HeaderFacts b = image::ReadHeaderFacts(Cards({
      "PIXSIZE1=                  3.8",
      "BINX    =                    1",
      "FLENGTH =                 0.53 / metres",
      "RA      =            217.48417",
      "DEC     =            -62.68472",
  }));
  EXPECT_EQ(b.pixelSizeKeyword, "PIXSIZE1");
  EXPECT_EQ(b.binning, 1);
  // 0.53 metres comes out as 530 mm.
  EXPECT_NEAR(*b.focalLengthMm, 530, 1e-9);
  EXPECT_EQ(b.pointingRa, 217.48417);
  EXPECT_FALSE(image::ReadHeaderFacts(Cards({"XPIXSZ  = 'abc'"})).pixelSizeMicrons);

  // On a desktop whose locale writes a decimal comma, 3.76 is still 3.76, not 3.
  const ItalianNumbers italian;
  const image::HeaderFacts c = image::ReadHeaderFacts(Cards({
      "XPIXSZ  =                 3.76",
      "FOCALLEN=             1.0D+03",
      "XBAYROFF=               1E300",
      "BAYERPAT= 'RGGB'",
  }));
  EXPECT_EQ(c.pixelSizeMicrons, 3.76);
  EXPECT_EQ(c.focalLengthMm, 1000);
  EXPECT_EQ(c.bayerPattern, "RGGB");  // an offset far beyond an int's range counts as even
}

TEST(ReadHeaderFacts, ReadsTheColourFilterArray) {
  struct Case {
    std::vector<std::string> cards;
    std::string pattern;
  };
  // A pattern lists two rows of two. Bottom-up with an even height swaps the rows, so RG/GB
  // becomes GB/RG; with 101 rows, row r maps to 100 - r, which keeps its parity and the pattern.
  // An X offset of 1 swaps the columns instead, giving GR/BG.
  const Case cases[] = {
      {{"BAYERPAT= 'RGGB'", "NAXIS2  = 100"}, "RGGB"},
      {{"BAYERPAT= 'RGGB'", "ROWORDER= 'BOTTOM-UP'", "NAXIS2  = 100"}, "GBRG"},
      {{"BAYERPAT= 'GRBG'", "ROWORDER= 'BOTTOM-UP'", "NAXIS2  = 100"}, "BGGR"},
      {{"BAYERPAT= 'RGGB'", "ROWORDER= 'BOTTOM-UP'", "NAXIS2  = 101"}, "RGGB"},  // odd height
      {{"BAYERPAT= 'RGGB'", "XBAYROFF= 1", "NAXIS2  = 100"}, "GRBG"},
      {{"BAYERPAT= 'NONE'"}, ""},
      {{"BAYERPAT= 'INVALID'"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image::ReadHeaderFacts(Cards(c.cards)).bayerPattern, c.pattern) << c.cards[0];
  }
}

}  // namespace
