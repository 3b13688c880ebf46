#include "image/world_coordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fits_cards.h"

namespace {

using fixture::Cards;

const std::vector<std::string> kTan = {
    "NAXIS   =                    2", "NAXIS1  =                 1000",
    "NAXIS2  =                  800", "CTYPE1  = 'RA---TAN'",
    "CTYPE2  = 'DEC--TAN'",           "CRPIX1  =                500.5",
    "CRPIX2  =                400.5", "CRVAL1  =             217.4842",
    "CRVAL2  =             -62.6847", "CD1_1   =         -0.000277778",
    "CD1_2   =                  0.0", "CD2_1   =                  0.0",
    "CD2_2   =          0.000277778",
};

TEST(WorldCoordinates, ProjectsTanAtItsReferencePixelAndAcross) {
  const auto wcs = image::WorldCoordinates::FromHeader(Cards(kTan));
  ASSERT_TRUE(wcs);
  const auto centre = wcs->PixelToSky(500.5, 400.5);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->ra, 217.4842, 1e-9);
  EXPECT_NEAR(centre->dec, -62.6847, 1e-9);
  // 100 pixels of 1" north is 100".
  const auto north = wcs->PixelToSky(500.5, 500.5);
  EXPECT_NEAR((north->dec - centre->dec) * 3600, 100, 0.01);
  EXPECT_EQ(wcs->Frame(), "ICRS");
  // A count of axes that would have wcslib allocate gigabytes for its matrices is passed over:
  // the sky is the same, as the cards that name the axes say. wcslib's lexer keeps the low 32
  // bits of a long integer, so the negative count is 1,037,027,124 axes to it.
  for (const std::vector<std::string>& counts :
       {std::vector<std::string>{"WCSAXES =                99999",
                                 "NAXIS   =                32768"},
        {"NAXIS   =   -55555555555555532"}}) {
    SCOPED_TRACE(counts.front());
    std::vector<std::string> many = kTan;
    many.insert(many.begin() + 1, counts.begin(), counts.end());
    const auto still = image::WorldCoordinates::FromHeader(Cards(many));
    ASSERT_TRUE(still);
    EXPECT_NEAR(still->PixelToSky(500.5, 400.5)->dec, -62.6847, 1e-9);
  }
}

TEST(WorldCoordinates, TellsTheFrameAndAppliesSip) {
  std::vector<std::string> cards = kTan;
  cards.push_back("RADESYS = 'FK4'");
  cards.push_back("EQUINOX =               1950.0");
  EXPECT_EQ(image::WorldCoordinates::FromHeader(Cards(cards))->Frame(),
            "ICRS, da coordinate FK4 B1950.0");

  std::vector<std::string> sip = kTan;
  sip[3] = "CTYPE1  = 'RA---TAN-SIP'";
  sip[4] = "CTYPE2  = 'DEC--TAN-SIP'";
  sip.insert(sip.end(), {"A_ORDER =                    2", "A_2_0   =                 1e-4",
                         "B_ORDER =                    2", "B_0_2   =                    0"});
  const auto plain = image::WorldCoordinates::FromHeader(Cards(kTan));
  const auto distorted = image::WorldCoordinates::FromHeader(Cards(sip));
  ASSERT_TRUE(distorted);
  // A_2_0 u^2 moves a point 100 pixels out along X by 1 pixel: 1" on the sky.
  const double shift =
      (distorted->PixelToSky(600.5, 400.5)->ra - plain->PixelToSky(600.5, 400.5)->ra) *
      std::cos(-62.6847 * M_PI / 180) * 3600;
  EXPECT_NEAR(std::fabs(shift), 1.0, 0.01);

  // The same SIP with redundant PV cards, as some pipelines leave them: PV1_1 = 1 read as TAN's
  // own parameter would move the field to Dec +27. The SIP is what they mean.
  std::vector<std::string> both = sip;
  both.insert(both.end(), {"PV1_0   =                    0", "PV1_1   =                    1",
                           "PV1_2   =                    0", "PV2_1   =                    1"});
  const auto withPv = image::WorldCoordinates::FromHeader(Cards(both));
  ASSERT_TRUE(withPv);
  EXPECT_NEAR(withPv->PixelToSky(600.5, 400.5)->dec, distorted->PixelToSky(600.5, 400.5)->dec,
              1e-9);
  EXPECT_NEAR(withPv->PixelToSky(600.5, 400.5)->ra, distorted->PixelToSky(600.5, 400.5)->ra, 1e-9);
}

// The frame by the FITS standard's defaults where a header leaves RADESYS or EQUINOX out.
TEST(WorldCoordinates, TellsTheFrameByTheStandardsDefaults) {
  const struct {
    std::vector<std::string> cards;
    const char* frame;
  } cases[] = {
      {{}, "ICRS"},
      {{"RADESYS = 'FK5'"}, "FK5 J2000.0"},
      {{"RADESYS = 'FK4'"}, "ICRS, da coordinate FK4 B1950.0"},
      {{"EQUINOX =               1950.0"}, "ICRS, da coordinate FK4 B1950.0"},
      {{"RADESYS = 'FK5'", "EQUINOX =               1975.0"}, "ICRS, da coordinate FK5 J1975.0"},
      {{"RADESYS = 'GAPPT'"}, "GAPPT"},
      {{"EQUINOX =               2000.0"}, "FK5 J2000.0"},
      {{"RADESYS = 'ICRS'", "EQUINOX =               2000.0"}, "ICRS"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> cards = kTan;
    cards.insert(cards.end(), c.cards.begin(), c.cards.end());
    const auto wcs = image::WorldCoordinates::FromHeader(Cards(cards));
    ASSERT_TRUE(wcs);
    EXPECT_EQ(wcs->Frame(), c.frame) << (c.cards.empty() ? "" : c.cards.front());
  }
}

// Galactic coordinates come out as ICRS, here and after the reader has handed them on.
TEST(WorldCoordinates, TurnsGalacticCoordinatesIntoIcrs) {
  std::vector<std::string> cards = kTan;
  cards[3] = "CTYPE1  = 'GLON-TAN'";
  cards[4] = "CTYPE2  = 'GLAT-TAN'";
  cards[7] = "CRVAL1  =                  0.0";
  cards[8] = "CRVAL2  =                  0.0";
  const auto wcs = image::WorldCoordinates::FromHeader(Cards(cards));
  ASSERT_TRUE(wcs);
  const auto handed = image::WorldCoordinates::FromHeader(wcs->Cards());
  ASSERT_TRUE(handed);
  for (const auto* w : {&*wcs, &*handed}) {
    EXPECT_EQ(w->Frame(), "ICRS, da coordinate galattiche");
    // The galactic centre, at AR 266.40499, Dec -28.93617 (J2000).
    const auto centre = w->PixelToSky(500.5, 400.5);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->ra, 266.40499, 2e-4);
    EXPECT_NEAR(centre->dec, -28.93617, 2e-4);
  }
}

// Older equatorial frames come out as ICRS: the galactic centre and pole, whose B1950 positions
// define them, at their J2000 places within the 0.34" of FK4's E-terms; FK5 J1950 lies within
// 1" of FK4 B1950.
TEST(WorldCoordinates, TurnsOlderEquatorialFramesIntoIcrs) {
  const struct {
    const char* system;
    double ra, dec;          // as the header gives them
    double icrsRa, icrsDec;  // J2000
    double withinArcsec;
  } cases[] = {
      {"FK4", 265.6108333, -28.9167903, 266.40499, -28.93617, 0.5},
      {"FK4", 192.25, 27.4, 192.85948, 27.12825, 0.5},
      {"FK4-NO-E", 192.25, 27.4, 192.85948, 27.12825, 0.5},
      {"FK5", 265.6108333, -28.9167903, 266.40499, -28.93617, 1.5},
  };
  for (const auto& c : cases) {
    std::vector<std::string> cards = kTan;
    cards[7] = "CRVAL1  = " + std::to_string(c.ra);
    cards[8] = "CRVAL2  = " + std::to_string(c.dec);
    cards.push_back(std::string("RADESYS = '") + c.system + "'");
    cards.push_back("EQUINOX =               1950.0");
    const auto wcs = image::WorldCoordinates::FromHeader(Cards(cards));
    ASSERT_TRUE(wcs);
    const auto handed = image::WorldCoordinates::FromHeader(wcs->Cards());
    ASSERT_TRUE(handed);
    const auto centre = handed->PixelToSky(500.5, 400.5);
    ASSERT_TRUE(centre);
    EXPECT_NEAR((centre->ra - c.icrsRa) * std::cos(c.icrsDec * M_PI / 180) * 3600, 0,
                c.withinArcsec)
        << c.system << " " << c.ra;
    EXPECT_NEAR((centre->dec - c.icrsDec) * 3600, 0, c.withinArcsec) << c.system << " " << c.ra;
    // A rotation: 100 pixels of 1" are still 100".
    const auto north = handed->PixelToSky(500.5, 500.5);
    const double dRa = (north->ra - centre->ra) * std::cos(centre->dec * M_PI / 180);
    EXPECT_NEAR(std::hypot(dRa, north->dec - centre->dec) * 3600, 100, 0.01);
  }
}

TEST(WorldCoordinates, NoneWithoutACelestialSystem) {
  EXPECT_FALSE(image::WorldCoordinates::FromHeader(Cards({"NAXIS   = 2", "NAXIS1  = 10"})));
  EXPECT_FALSE(image::WorldCoordinates::FromHeader(""));
  // A string with no closing quote, before a card with quotes of its own: wcslib's lexer would
  // read on from one into the other, past the end of its buffer.
  std::vector<std::string> open = kTan;
  open[3] = "CTYPE1  = 'RA----TAB";
  EXPECT_FALSE(image::WorldCoordinates::FromHeader(Cards(open)));
  // A card with "= " and no value, before two that begin with a quote: the lexer looked for the
  // value on the next card, and copied the string that ran from it into the one after past its 72
  // bytes (wcslib 7.12 aborted). The card is left out, and the rest still reads.
  std::vector<std::string> blank = kTan;
  blank.insert(blank.end(), {"CTYPE2  =", "'         WCS", "'         WCS"});
  EXPECT_TRUE(image::WorldCoordinates::FromHeader(Cards(blank)));
  // A matrix that cannot be inverted: refused, and (under the sanitizers) nothing leaks, although
  // wcslib's own checks have already failed on it once.
  EXPECT_FALSE(image::WorldCoordinates::FromHeader(
      Cards({"CRVAL1  = 83.8", "CRVAL2  = -5.4", "CRPIX1  = 100.", "CRPIX2  = 100.",
             "CD1_1   = -0.0018", "CD4_2   = 0.0018"})));
}

}  // namespace
