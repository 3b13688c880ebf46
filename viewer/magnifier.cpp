#include "viewer/magnifier.h"

#include <QPainter>

namespace viewer {

namespace {
constexpr int kPixels = 15;  // display pixels across
constexpr int kScale = 8;
}  // namespace

Magnifier::Magnifier(QWidget* parent) : QWidget(parent) {
  setFixedSize(kPixels * kScale, kPixels * kScale);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Magnifier::Follow(const QImage& picture, QPoint around) {
  region_ = picture.copy(around.x() - kPixels / 2, around.y() - kPixels / 2, kPixels, kPixels);
  update();
}

void Magnifier::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!region_.isNull()) painter.drawImage(rect(), region_);
  painter.setPen(QPen(QColor(255, 200, 0), 1));
  const int centre = kPixels / 2 * kScale;
  painter.drawRect(centre, centre, kScale, kScale);
  painter.setPen(QPen(Qt::gray, 1));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace viewer
