#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::optional<std::string> Answer(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  return platform::CommandLineAnswer(arguments, "1.2.3");
}

TEST(CommandLineAnswer, AnswersHelpAndVersionOnly) {
  EXPECT_EQ(Answer({"focale", "--version"}), "Focale telescopi 1.2.3\n");
  EXPECT_EQ(Answer({"focale", "-v"}), "Focale telescopi 1.2.3\n");
  const std::optional<std::string> help = Answer({"focale", "--help"});
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->starts_with("Uso: focale [--help | --version]\n")) << *help;
  EXPECT_EQ(Answer({"focale", "-h"}), help);
  // The first of the two decides; anything before it is passed over.
  EXPECT_EQ(Answer({"focale", "stelle.fits", "--version", "--help"}), "Focale telescopi 1.2.3\n");
}

TEST(CommandLineAnswer, LeavesEveryOtherArgumentToTheWindow) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"focale"},
           {"--help"},  // the program's own name is not an option
           {"focale", "--helpme"},
           {"focale", "--version=2"},
           {"focale", "-hv"},
           {"focale", "", "-style", "fusion"},
       }) {
    EXPECT_EQ(Answer(words), std::nullopt) << words.back();
  }
  EXPECT_EQ(platform::CommandLineAnswer({}, "1"), std::nullopt);
}

}  // namespace
