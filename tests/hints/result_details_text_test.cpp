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
    ResultDetails details;
    const char* shown;
    std::string text;
  } cases[] = {
      {"first example",
       {0.73997, 338.289, 2195.3, 0.69535},
       "2063",
       "Scala dell'immagine: 0.740″ per pixel. Sulla sfera celeste (AR × cos Dec): focale 2195 "
       "mm, scala 0.695″ per pixel. La focale mostrata prende la differenza di AR senza cos Dec."},
      {"second example",
       {0.26349, 364.31, 5996.2, 0.25455},
       "5793",
       "Scala dell'immagine: 0.263″ per pixel. Sulla sfera celeste (AR × cos Dec): focale 5996 "
       "mm, scala 0.255″ per pixel. La focale mostrata prende la differenza di AR senza cos Dec."},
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

}  // namespace
