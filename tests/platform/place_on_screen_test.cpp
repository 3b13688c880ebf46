/*
 * Checks, without opening a window, the arithmetic that shifts a window's outer rectangle into a
 * screen's available area.
 */
#include <gtest/gtest.h>

#include "platform/form.h"

namespace {

TEST(PlaceOnScreen, MovesTheWindowJustFarEnoughToShowItAll) {
  const QRect screen(0, 0, 1280, 800);
  const struct {
    const char* what;
    QRect outer;
    QRect available;
    QPoint place;
  } cases[] = {
      {"fits: its own place", {267, 111, 338, 336}, screen, {267, 111}},
      {"fits exactly at the corner", {942, 464, 338, 336}, screen, {942, 464}},
      {"off the bottom at twice the scale", {267, 111, 338, 336}, {0, 0, 640, 400}, {267, 64}},
      {"off the right", {1000, 111, 338, 336}, screen, {942, 111}},
      {"off the left and top", {-50, -20, 338, 336}, screen, {0, 0}},
      {"a panel at the top", {267, 10, 338, 336}, {0, 32, 1280, 768}, {267, 32}},
      {"taller than the area: top left kept in", {267, 111, 338, 336}, {0, 0, 800, 300}, {267, 0}},
      {"on a second screen to the right", {1500, 100, 338, 336}, {1280, 0, 1024, 768}, {1500, 100}},
      {"no screen known", {267, 111, 338, 336}, QRect(), {267, 111}},
  };
  // Each axis is clamped on its own: at 640 x 400 the window's right edge, 267 + 338 = 605, fits,
  // so only y moves, to 400 - 336 = 64. When the window is taller than the area, 300 - 336 = -36
  // gives way to the top edge, 0.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::PlaceOnScreen(c.outer, c.available), c.place) << c.what;
  }
}

}  // namespace
