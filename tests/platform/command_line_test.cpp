/*
 * Runs argument lists through the command line parser, which gives either a text with an exit
 * status or nullopt, meaning that the program goes on to open its window. A small helper turns
 * literal words into the argv-style pointers the parser takes. The last test checks the companion
 * function that picks out the file names, which has to agree with the parser on what counts as an
 * option.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CommandLineAnswer;

// The words are taken by value because the parser wants writable char pointers; they point into
// this copy, which lives until the call returns.
std::optional<CommandLineAnswer> Answer(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  return platform::AnswerCommandLine(arguments, "1.2.3");
}

const CommandLineAnswer kVersion = {"Focale telescopi 1.2.3\n", 0};

TEST(AnswerCommandLine, AnswersHelpAndVersion) {
  EXPECT_EQ(Answer({"focale", "--version"}), kVersion);
  EXPECT_EQ(Answer({"focale", "-v"}), kVersion);
  const std::optional<CommandLineAnswer> help = Answer({"focale", "--help"});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->exitStatus, 0);
  EXPECT_TRUE(help->text.starts_with("Uso: focale [--help | --version] [IMMAGINE]\n"))
      << help->text;
  EXPECT_EQ(Answer({"focale", "-h"}), help);
  // The first of the two decides; a file name before it is passed over.
  EXPECT_EQ(Answer({"focale", "stelle.fits", "--version", "--help"}), kVersion);
}

TEST(AnswerCommandLine, RefusesAnUnknownOptionWithStatus2) {
  // The --help that follows each option shows that an unknown option wins over a later known one.
  // Names must match whole: --helpme is no prefix match, and -hv is not split into -h and -v.
  for (const char* option : {"-x", "--helpme", "--version=2", "-hv", "--"}) {
    const std::optional<CommandLineAnswer> answer = Answer({"focale", option, "--help"});
    if (std::string(option) == "--") {
      EXPECT_EQ(answer, std::nullopt) << "after --, nothing is an option";
      continue;
    }
    ASSERT_TRUE(answer) << option;
    EXPECT_EQ(answer->exitStatus, 2) << option;
    EXPECT_EQ(answer->text, "focale: opzione sconosciuta «" + std::string(option) +
                                "»\nUso: focale [--help | --version] [IMMAGINE]\n");
  }
}

TEST(AnswerCommandLine, LeavesTheWindowItsOwnArgumentsAndQts) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"focale"},
           {"--help"},  // the program's own name is not an option
           {"focale", "", "-style", "fusion"},
           {"focale", "-platform", "offscreen", "-reverse"},
           {"focale", "-style", "-x"},  // a Qt option's value, whatever it looks like
           {"focale", "stelle.fits", "-"},
           {"focale", "--", "-strano.fits"},
       }) {
    EXPECT_EQ(Answer(words), std::nullopt) << words.back();
  }
  EXPECT_EQ(platform::AnswerCommandLine({}, "1"), std::nullopt);
}

TEST(FileArguments, AreTheArgumentsThatAreNotOptions) {
  std::vector<std::string> words = {"focale", "-style", "fusion", "m31.fits", "--", "-x.fits"};
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  EXPECT_EQ(platform::FileArguments(arguments), (std::vector<std::string>{"m31.fits", "-x.fits"}));
}

}  // namespace
