#pragma once

// The image drawn at a zoom and an offset, with the two marked stars; wheel and +/- zoom around
// the cursor, dragging pans. It speaks in image coordinates: (1, 1) is the first pixel's centre.
// Only what the widget shows is stretched, from the image's own values, when the zoom, the offset
// or the size change: no 8-bit copy of the whole frame is kept beside it.

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "image/image.h"
#include "image/stretch.h"

namespace viewer {

struct Mark {
  QPointF centre;  // image coordinates
  double fwhm = 0;
};

class ImageCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit ImageCanvas(QWidget* parent = nullptr);

  // `image` and `stretch` are borrowed while they are shown.
  void Show(const image::Image& image, const image::StretchTable& stretch);
  // Another stretch of the same image, at the same zoom and with the same marks.
  void Restretch(const image::StretchTable& stretch);
  void SetMark(int index, std::optional<Mark> mark);  // index 0 or 1
  // The stars a solve matched to the catalogue, drawn as small squares; empty for none.
  void SetCatalogueStars(std::vector<QPointF> stars);
  double Zoom() const { return zoom_; }
  // The display pixel (column, row of the picture) that an image point falls in.
  QPoint DisplayPixel(QPointF imagePoint) const;
  void FitToWindow();
  void ZoomBy(double factor, QPointF around);
  // Moves the picture by a share of the widget's size either way (the arrow keys).
  void PanBy(double shareX, double shareY);
  // The keyboard's cross, in image coordinates: where M marks; nothing hides it.
  void SetCross(std::optional<QPointF> cross);
  const std::optional<QPointF>& Cross() const { return cross_; }
  // The image point at the widget's centre.
  QPointF CentreOfView() const { return ToImage(QPointF(width() / 2.0, height() / 2.0)); }

  // Image coordinates of a point on the widget, and back.
  QPointF ToImage(QPointF widget) const;
  QPointF ToWidget(QPointF imagePoint) const;

 signals:
  void Clicked(QPointF imagePoint);
  void Hovered(QPointF imagePoint);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Redraw();
  int PictureHeight() const { return image_ ? image_->height : 0; }
  // A FITS image shows row 1 at the bottom.
  bool RowsUpwards() const {
    return !image_ || image_->convention == image::PixelConvention::kFits;
  }

  const image::Image* image_ = nullptr;
  const image::StretchTable* stretch_ = nullptr;
  // What the widget shows of the picture, and where it was drawn from.
  QImage shown_;
  double shownZoom_ = 0;
  QPointF shownOffset_;
  double zoom_ = 1;      // screen pixels an image pixel
  QPointF offset_;       // widget position of the picture's top-left corner
  bool fitted_ = false;  // still at the first fit: a resize fits again
  std::array<std::optional<Mark>, 2> marks_;
  std::vector<QPointF> catalogue_;
  std::optional<QPointF> cross_;
  QPoint pressedAt_;
  QPointF offsetAtPress_;
  bool dragged_ = false;
};

}  // namespace viewer
