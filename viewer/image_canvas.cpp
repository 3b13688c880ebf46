/*
 * Draws a borrowed image at a zoom and an offset, and turns mouse input into image coordinates.
 * ToImage and ToWidget are inverse transforms that the zoom, the mouse signals and the painted
 * overlays share. Setters change state and ask for an update; paintEvent then rebuilds the cached
 * picture if its size, zoom or offset no longer match. The image and stretch passed to Show must
 * outlive their display.
 */
#include "viewer/image_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace viewer {

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) {
  // Without tracking, moves with no button held would not arrive and Hovered would fire only in a
  // drag.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  setMinimumSize(200, 150);
}

void ImageCanvas::Show(const image::Image& image, const image::StretchTable& stretch) {
  image_ = &image;
  stretch_ = &stretch;
  // An image of the same size gets the same zoom and offset, so paintEvent would go on showing the
  // old picture if this were not cleared.
  shown_ = {};
  marks_ = {};
  catalogue_.clear();
  cross_.reset();
  fitted_ = true;
  FitToWindow();
}

void ImageCanvas::Restretch(const image::StretchTable& stretch) {
  stretch_ = &stretch;
  // paintEvent compares geometry only, so a new stretch has to drop the cached picture itself.
  shown_ = {};
  update();
}

void ImageCanvas::SetMark(int index, std::optional<Mark> mark) {
  marks_[static_cast<std::size_t>(index)] = mark;
  update();
}

void ImageCanvas::SetCatalogueStars(std::vector<QPointF> stars) {
  catalogue_ = std::move(stars);
  update();
}

void ImageCanvas::FitToWindow() {
  if (!image_) return;
  // The smaller ratio lets the whole image fit: 3000 x 1500 in a 900 x 600 widget gives min(0.3,
  // 0.4) = 0.3 and an offset of (0, 75).
  zoom_ = std::min(width() / double(image_->width), height() / double(image_->height));
  offset_ = QPointF((width() - image_->width * zoom_) / 2, (height() - image_->height * zoom_) / 2);
  update();
}

void ImageCanvas::ZoomBy(double factor, QPointF around) {
  // Taken before the zoom changes; the offset is then corrected with the clamped zoom, so the
  // point holds still at the limits too.
  const QPointF fixed = ToImage(around);
  zoom_ = std::clamp(zoom_ * factor, 0.02, 64.0);
  // The image point under `around` stays there.
  offset_ += around - ToWidget(fixed);
  fitted_ = false;
  update();
}

void ImageCanvas::PanBy(double shareX, double shareY) {
  offset_ += QPointF(shareX * width(), shareY * height());
  fitted_ = false;
  update();
}

void ImageCanvas::SetCross(std::optional<QPointF> cross) {
  cross_ = cross;
  update();
}

// Display column c (0-based) covers image X c + 0.5 to c + 1.5; a FITS image shows row 1 at the
// bottom.
QPointF ImageCanvas::ToImage(QPointF widget) const {
  // In a FITS image 100 rows high, display y 99.5 gives image y 1, the centre of the bottom row;
  // in a raster image display y 0.5 gives 1.
  const QPointF display = (widget - offset_) / zoom_;
  const double x = display.x() + 0.5;
  const double y = RowsUpwards() ? PictureHeight() - display.y() + 0.5 : display.y() + 0.5;
  return {x, y};
}

QPointF ImageCanvas::ToWidget(QPointF p) const {
  const double dx = p.x() - 0.5;
  const double dy = RowsUpwards() ? PictureHeight() - (p.y() - 0.5) : p.y() - 0.5;
  return offset_ + QPointF(dx, dy) * zoom_;
}

QPoint ImageCanvas::DisplayPixel(QPointF p) const {
  // Floor, not truncation: a point just left of the picture gives column -1 instead of 0.
  const int column = static_cast<int>(std::floor(p.x() - 0.5));
  const int row = RowsUpwards() ? static_cast<int>(std::floor(PictureHeight() - (p.y() - 0.5)))
                                : static_cast<int>(std::floor(p.y() - 0.5));
  return {column, row};
}

// The widget's own pixels, device pixels where the screen has more than one a point: output pixel
// (c, r) covers display pixels from ((c / ratio - offset) / zoom) on.
void ImageCanvas::Redraw() {
  const qreal ratio = devicePixelRatioF();
  shown_ = QImage(size() * ratio, QImage::Format_Grayscale8);
  shown_.setDevicePixelRatio(ratio);
  // Display pixels per output pixel: zoom 2 on a screen of ratio 2 gives 0.25. The origin passed
  // below is negative when the picture starts inside the widget.
  const double scale = 1 / (zoom_ * ratio);
  image::DrawView(*image_, *stretch_, -offset_.x() / zoom_, -offset_.y() / zoom_, scale,
                  shown_.width(), shown_.height(), shown_.bits(),
                  static_cast<std::size_t>(shown_.bytesPerLine()));
  shownZoom_ = zoom_;
  shownOffset_ = offset_;
}

void ImageCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!image_) return;
  const qreal ratio = devicePixelRatioF();
  // Changes to marks, cross or catalogue stars repaint over the cached picture without stretching
  // it again.
  if (shown_.isNull() || shown_.size() != size() * ratio || shownZoom_ != zoom_ ||
      shownOffset_ != offset_) {
    Redraw();
  }
  painter.drawImage(QPointF(0, 0), shown_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(120, 230, 120), 1));
  for (const QPointF& star : catalogue_) {
    const QPointF at = ToWidget(star);
    painter.drawRect(QRectF(at - QPointF(5, 5), QSizeF(10, 10)));
  }
  if (cross_) {
    const QPointF at = ToWidget(*cross_);
    painter.setPen(QPen(QColor(255, 220, 80), 1));
    // The arms start 4 pixels from the centre, leaving the target itself uncovered.
    painter.drawLine(at - QPointF(12, 0), at - QPointF(4, 0));
    painter.drawLine(at + QPointF(4, 0), at + QPointF(12, 0));
    painter.drawLine(at - QPointF(0, 12), at - QPointF(0, 4));
    painter.drawLine(at + QPointF(0, 4), at + QPointF(0, 12));
  }
  const QColor colours[2] = {QColor(255, 80, 80), QColor(80, 200, 255)};
  for (int i = 0; i < 2; ++i) {
    if (!marks_[static_cast<std::size_t>(i)]) continue;
    const Mark& mark = *marks_[static_cast<std::size_t>(i)];
    const QPointF at = ToWidget(mark.centre);
    // Follows the star's size but stays visible when zoomed out: fwhm 4 gives 12 at zoom 3, and 6
    // instead of 2 at zoom 0.5.
    const double radius = std::max(6.0, mark.fwhm * zoom_);
    painter.setPen(QPen(colours[i], 1.5));
    painter.drawEllipse(at, radius, radius);
    painter.drawLine(at - QPointF(3, 0), at + QPointF(3, 0));
    painter.drawLine(at - QPointF(0, 3), at + QPointF(0, 3));
    painter.drawText(at + QPointF(radius + 3, -radius), QString::number(i + 1));
  }
}

void ImageCanvas::wheelEvent(QWheelEvent* event) {
  // One notch of a common wheel is 120, so two give 1.25 squared, about 1.56; finer devices give
  // fractional steps.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) ZoomBy(std::pow(1.25, steps), event->position());
  event->accept();
}

void ImageCanvas::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = event->position().toPoint();
  offsetAtPress_ = offset_;
  dragged_ = false;
}

void ImageCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    const QPoint moved = event->position().toPoint() - pressedAt_;
    // Up to 4 pixels of jitter still count as a click. Once dragging, coming back near the start
    // does not end it, and the offset is worked out from the press, so no error builds up.
    if (dragged_ || moved.manhattanLength() > 4) {
      dragged_ = true;
      offset_ = offsetAtPress_ + moved;
      fitted_ = false;
      update();
    }
  }
  if (image_) emit Hovered(ToImage(event->position()));
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
  // The click is sent on release, when it is known that no drag took place.
  if (event->button() == Qt::LeftButton && !dragged_ && image_) {
    emit Clicked(ToImage(event->position()));
  }
  dragged_ = false;
}

void ImageCanvas::resizeEvent(QResizeEvent*) {
  if (fitted_) FitToWindow();
}

}  // namespace viewer
