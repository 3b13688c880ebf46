#pragma once

// A small magnified view of the picture around the cursor, for placing the click.

#include <QImage>
#include <QWidget>

#include "image/image.h"
#include "image/stretch.h"

namespace viewer {

class Magnifier : public QWidget {
 public:
  explicit Magnifier(QWidget* parent = nullptr);
  // The display pixels around `around` (column, row of the view, the one under the cursor),
  // stretched from the image's own values.
  void Follow(const image::Image& image, const image::StretchTable& stretch, QPoint around);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage region_;
};

}  // namespace viewer
