// Focale telescopi: the focal length of a telescope from one image of two stars.
#include <cstddef>
#include <cstdio>
#include <span>

#include "Unit1.h"
#include "calculation/floating_point_environment.h"
#include "platform/application.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  // --help and --version answer on the terminal, before anything needs a display.
  if (const auto answer = platform::CommandLineAnswer(
          std::span(argv, static_cast<std::size_t>(argc)), FOCALE_VERSION)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  SetFloatingPointEnvironment();
  platform::Application application(argc, argv);
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(FOCALE_APP_ID);
  application.CreateForm<TForm1>();
  return application.Run();
}
