#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What the program says on the terminal instead of opening its window.
struct CommandLineAnswer {
  std::string text;
  int exitStatus;  // 0: the text goes to standard output; otherwise to standard error

  friend bool operator==(const CommandLineAnswer&, const CommandLineAnswer&) = default;
};

// The answer to --help (-h) or --version (-v), or to an option the program does not know (status
// 2, as command-line programs do), for the first of them among the arguments after the program's
// name. Nothing when the window is to open: no option, Qt's own options (-style fusion, ...), and
// arguments that are not options, which the window takes. "--" ends the options. Answering needs
// no display.
std::optional<CommandLineAnswer> AnswerCommandLine(std::span<char* const> arguments,
                                                   std::string_view version);

// The arguments that are not options (nor Qt options' values): the files to open, in order.
std::vector<std::string> FileArguments(std::span<char* const> arguments);

}  // namespace platform
