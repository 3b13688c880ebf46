// Turns the program's pixel-art icon into the files a desktop installs: a PNG of the same size
// and a scalable SVG with one square per pixel, so that the picture has a single source.
//   export_icon ICON.xpm OUTPUT.png OUTPUT.svg
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

#include <cstdio>

namespace {

bool WriteSvg(const QImage& image, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream svg(&file);
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << image.width() << "\" height=\""
      << image.height() << "\" viewBox=\"0 0 " << image.width() << ' ' << image.height()
      << "\" shape-rendering=\"crispEdges\">\n";
  // One rectangle per horizontal run of a colour keeps the file small.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width();) {
      const QRgb colour = image.pixel(x, y);
      int end = x + 1;
      while (end < image.width() && image.pixel(end, y) == colour) ++end;
      if (qAlpha(colour) != 0) {
        svg << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
            << "\" height=\"1\" fill=\"" << QColor(colour).name() << "\"/>\n";
      }
      x = end;
    }
  }
  svg << "</svg>\n";
  return svg.status() == QTextStream::Ok;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: export_icon ICON.xpm OUTPUT.png OUTPUT.svg\n");
    return 2;
  }
  const QImage image(QString::fromLocal8Bit(argv[1]));
  if (image.isNull()) {
    std::fprintf(stderr, "export_icon: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG") ||
      !WriteSvg(image.convertToFormat(QImage::Format_ARGB32), QString::fromLocal8Bit(argv[3]))) {
    std::fprintf(stderr, "export_icon: cannot write the icons\n");
    return 1;
  }
  return 0;
}
