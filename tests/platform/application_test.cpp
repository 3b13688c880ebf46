/*
 * Table-driven checks of two pure string functions, one making a window title from the program's
 * path, the other finishing an error message's punctuation.
 */
#include "platform/application.h"

#include <gtest/gtest.h>

namespace {

TEST(TitleFromProgramPath, KeepsTheFirstCharacterAndLowersTheRest) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/focale", "focale"},
      {"/opt/focale/bin/FOCALE.EXE", "Focale"},
      {"./build/Focale.Telescopi.bin", "Focale"},
      {"/usr/bin/.hidden", ""},
      {"/usr/bin/ÉCOLE", "École"},
      {"", ""},
  };
  // The title is the base name up to its first dot, so Focale.Telescopi.bin gives Focale and
  // .hidden gives nothing; É stays a capital while the rest is lowered.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::TitleFromProgramPath(QString::fromUtf8(c.path)).toStdString(), c.title)
        << c.path;
  }
}

TEST(ErrorBoxText, AppendsAFullStopAfterACharacterThatSortsAfterIt) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"Floating point division by zero", "Floating point division by zero."},
      {"Invalid floating point operation", "Invalid floating point operation."},
      {"Done.", "Done."},
      {"Why?", "Why?."},
      {"Stop!", "Stop!"},
      {"a-", "a-"},
      {"1/", "1/."},
      {"", ""},
  };
  // The last character's code decides: / (0x2F) and ? (0x3F) come after the full stop (0x2E) and
  // gain one, - (0x2D) and ! (0x21) do not.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ErrorBoxText(c.message).toStdString(), c.text) << c.message;
  }
}

}  // namespace
