// Saves a PNG of the X screen, or of the rectangle X Y WIDTH HEIGHT of it, for the end-to-end test.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: grab_screen OUTPUT.png [X Y WIDTH HEIGHT]\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap shot =
      argc == 6 ? screen->grabWindow(0, QString(argv[2]).toInt(), QString(argv[3]).toInt(),
                                     QString(argv[4]).toInt(), QString(argv[5]).toInt())
                : screen->grabWindow(0);
  return shot.save(argv[1], "PNG") ? 0 : 1;
}
