// PNG, TIFF and JPEG through Qt's readers: 16-bit samples keep all 16 bits, colour becomes the
// mean of its three channels, and the raster convention puts (1, 1) at the top-left pixel.
#include "viewer/raster_image.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

namespace {

TEST(LoadRasterImage, KeepsSixteenBitsAndTheRasterOrder) {
  QTemporaryDir folder;
  QImage grey(3, 2, QImage::Format_Grayscale16);
  for (int y = 0; y < 2; ++y) {
    auto* line = reinterpret_cast<quint16*>(grey.scanLine(y));
    for (int x = 0; x < 3; ++x) line[x] = static_cast<quint16>(40000 + 7 * (y * 3 + x) + 1);
  }
  const QString png = folder.filePath("grey16.png");
  ASSERT_TRUE(grey.save(png));
  const image::LoadResult loaded = viewer::LoadRasterImage(png);
  ASSERT_EQ(loaded.error, image::ImageError::kNone);
  EXPECT_EQ(loaded.image->convention, image::PixelConvention::kRaster);
  EXPECT_EQ(loaded.image->At(1, 1), 40001);  // top-left
  EXPECT_EQ(loaded.image->At(3, 2), 40036);
  EXPECT_TRUE(loaded.image->integerValued);

  QImage colour(2, 1, QImage::Format_RGB888);
  colour.setPixelColor(0, 0, QColor(30, 60, 90));
  colour.setPixelColor(1, 0, QColor(0, 0, 3));
  const QString rgb = folder.filePath("colour.png");
  ASSERT_TRUE(colour.save(rgb));
  const image::LoadResult c = viewer::LoadRasterImage(rgb);
  ASSERT_EQ(c.error, image::ImageError::kNone);
  EXPECT_TRUE(c.image->colour);
  EXPECT_FLOAT_EQ(c.image->At(1, 1), 60);
  EXPECT_FLOAT_EQ(c.image->At(2, 1), 1);

  EXPECT_TRUE(viewer::IsRasterImage(png));
  EXPECT_EQ(viewer::LoadRasterImage(folder.filePath("missing.png")).error,
            image::ImageError::kCannotOpen);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // for Qt's image format plugins
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
