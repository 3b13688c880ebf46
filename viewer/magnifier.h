#pragma once

// A small magnified view of the picture around the cursor, for placing the click.

#include <QImage>
#include <QWidget>

namespace viewer {

class Magnifier : public QWidget {
 public:
  explicit Magnifier(QWidget* parent = nullptr);
  // `around`: the display pixel under the cursor.
  void Follow(const QImage& picture, QPoint around);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage region_;
};

}  // namespace viewer
