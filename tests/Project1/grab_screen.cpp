// Saves a PNG of the whole X screen (or of the given window id), for the end-to-end test.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: grab_screen OUTPUT.png [WINDOW-ID]\n");
    return 2;
  }
  const WId window = argc > 2 ? QString(argv[2]).toULongLong(nullptr, 0) : 0;
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window);
  return shot.save(argv[1], "PNG") ? 0 : 1;
}
