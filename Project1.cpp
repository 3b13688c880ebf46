// Focale telescopi: the focal length of a telescope from one image of two stars.
#include "Unit1.h"
#include "calculation/floating_point_environment.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  SetFloatingPointEnvironment();
  platform::Application application(argc, argv);
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(FOCALE_APP_ID);
  application.CreateForm<TForm1>();
  return application.Run();
}
