/*
 * Follow renders a small grey patch around a point into region_ and schedules a repaint;
 * paintEvent later enlarges that patch to fill the widget, so painting needs neither the image nor
 * the stretch.
 */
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

void Magnifier::Follow(const image::Image& image, const image::StretchTable& stretch,
                       QPoint around) {
  region_ = QImage(kPixels, kPixels, QImage::Format_Grayscale8);
  image::DrawView(image, stretch, around.x() - kPixels / 2, around.y() - kPixels / 2, 1, kPixels,
                  kPixels, region_.bits(), static_cast<std::size_t>(region_.bytesPerLine()));
  update();
}

void Magnifier::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!region_.isNull()) painter.drawImage(rect(), region_);
  painter.setPen(QPen(QColor(255, 200, 0), 1));
  // 15 / 2 * 8 = 56, so the frame marks the middle cell, where Follow's offset of 7 puts the pixel
  // under the cursor.
  const int centre = kPixels / 2 * kScale;
  painter.drawRect(centre, centre, kScale, kScale);
  painter.setPen(QPen(Qt::gray, 1));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace viewer
