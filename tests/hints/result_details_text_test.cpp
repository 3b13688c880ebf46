/*
 * Checks the Italian texts that accompany a computed focal length: the scales, the warning when
 * the shown value strays from the one on the sphere, the error, and the scale of a solution. The
 * numbers are written by hand here, so wording and rounding are tested apart from the calculation.
 */
#include "hints/result_details_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "calculation/floating_point_environment.h"

namespace {

TEST(ResultDetailsText, GivesTheScaleAndTheSphereWhenItDiffers) {
  SetFloatingPointEnvironment();
  const struct {
    const char* what;
    // In order: plain scale, angle between the stars in arcseconds, focal length on the sphere in
    // mm, scale on the sphere. In the first case 0.73997 is printed as 0.740 and 2195.3 as 2195.
    ResultDetails details;
    const char* shown;
    std::string text;
  } cases[] = {
      {"first example",
       {0.73997, 338.289, 2195.3, 0.69535},
       "2063",
       "Scala sulla sfera celeste (AR × cos Dec): 0.695″ per pixel, focale 2195 mm. Scala "
       "piana, senza cos Dec: 0.740″ per pixel; la focale mostrata prende la differenza di AR "
       "senza cos Dec."},
      {"second example",
       {0.26349, 364.31, 5996.2, 0.25455},
       "5793",
       "Scala sulla sfera celeste (AR × cos Dec): 0.255″ per pixel, focale 5996 mm. Scala "
       "piana, senza cos Dec: 0.263″ per pixel; la focale mostrata prende la differenza di AR "
       "senza cos Dec."},
      // On the equator, or along a meridian, the sphere gives the same focal length.
      {"same on the sphere",
       {1.5, 360, 2062.9, 1.5},
       "2063",
       "Scala dell'immagine: 1.500″ per pixel."},
      {"same place on the sphere",
       {1.5, 0, std::numeric_limits<double>::infinity(), 0},
       "2063",
       "Scala dell'immagine: 1.500″ per pixel. Sulla sfera celeste (AR × cos Dec) le due stelle "
       "coincidono: nessuna focale."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultDetailsText(c.details, QString::fromUtf8(c.shown)).toStdString(), c.text)
        << c.what;
  }
}

// 1009 against 1000 is 0.9 % and stays silent, as does the infinite focal length of two stars at
// one place. The blank in " 595" is dropped from the message.
TEST(SphereWarning, WarnsBeyondOnePercent) {
  const ResultDetails mizar = {1.0, 100, 1000, 1.0};
  EXPECT_EQ(SphereWarning(mizar, 595, " 595")->toStdString(),
            "Sulla sfera celeste la focale è 1000 mm: il valore mostrato (595) trascura cos Dec.");
  EXPECT_FALSE(SphereWarning({1.0, 100, 1009, 1.0}, 1000, "1000"));
  EXPECT_FALSE(SphereWarning({1.0, 0, std::numeric_limits<double>::infinity(), 0}, 1000, "1000"));
}

// The first pair is the relative error and the error in mm: 0.00029 becomes 0.029 %. In the second
// argument the flag selects the wording for measured errors, and the last number is the baseline
// in pixels: 40 adds the warning, 486.5 does not.
TEST(UncertaintyText, SaysTheErrorAndAShortBaseline) {
  EXPECT_EQ(UncertaintyText({0.00029, 0.6}, {false, 0, 0, 486.5}).toStdString(),
            "Con ±0.1 px su ciascuna stella: ±0.6 mm (±0.029 %).");
  EXPECT_EQ(UncertaintyText({0.0071, 7.1}, {true, 0.3, 0.3, 40}).toStdString(),
            "Con gli errori misurati dei centri (±0.3 e ±0.3 px): ±7.1 mm (±0.71 %). Base corta "
            "(40.0 px): il risultato è approssimativo.");
  // An infinite error gives an empty text.
  EXPECT_EQ(UncertaintyText({INFINITY, INFINITY}, {}), QString());
}

TEST(SolutionScaleText, GivesTheSolutionsFocalLengthsToATenthWithTheirError) {
  // 5.4 um at 1.39"/px: 801.3 mm; a scale known to 1e-4 gives it to 0.08 mm.
  const QString text = SolutionScaleText(1.39, 1.3902, 0.0054, 1e-4);
  EXPECT_TRUE(text.contains(QString::fromUtf8("focale 801.3 ± 0.1 mm"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("focale 801.2 ± 0.1 mm"))) << text.toStdString();
  // With no error passed, no ± may appear.
  EXPECT_FALSE(SolutionScaleText(1.39, std::nullopt, 0.0054).contains(QString::fromUtf8("±")));
}

}  // namespace
