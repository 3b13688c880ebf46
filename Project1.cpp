// Focale telescopi: the focal length of a telescope from one image of two stars.
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "Unit1.h"
#include "calculation/floating_point_environment.h"
#include "headless/solve_command.h"
#include "headless/solve_options.h"
#include "platform/application.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  const std::span arguments(argv, static_cast<std::size_t>(argc));
  // The solve from a terminal or a script, with no display.
  if (headless::AsksToSolve(arguments)) {
    SetFloatingPointEnvironment();
    return headless::RunSolveCommand(argc, argv);
  }
  // --help, --version and unknown options answer on the terminal, before anything needs a display.
  if (const auto answer = platform::AnswerCommandLine(
          std::span(argv, static_cast<std::size_t>(argc)), FOCALE_VERSION)) {
    std::fputs(answer->text.c_str(), answer->exitStatus == 0 ? stdout : stderr);
    return answer->exitStatus;
  }
  SetFloatingPointEnvironment();
  // A failure leaves the arithmetic's flags set: they are cleared before the next press.
  platform::Application application(argc, argv, SetFloatingPointEnvironment);
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(FOCALE_APP_ID);
  TForm1* form = application.CreateForm<TForm1>();
  // An image named on the command line opens in the viewer while the window comes up.
  const std::vector<std::string> files =
      platform::FileArguments(std::span(argv, static_cast<std::size_t>(argc)));
  // The name's own bytes: one that is not valid in the locale's encoding opens too.
  if (!files.empty()) form->OpenImage(std::filesystem::path(files.front()));
  return application.Run();
}
