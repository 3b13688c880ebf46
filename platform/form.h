#pragma once

#include <QRect>
#include <QTimer>
#include <QWidget>

namespace platform {

// Where a window of the outer geometry `outer` opens so as to lie within `available`: at its own
// place when it fits, otherwise moved just far enough (never resized). A window larger than the
// area keeps its top left corner inside it.
QPoint PlaceOnScreen(const QRect& outer, const QRect& available);

// A top-level window built from a stored layout. Beyond what Qt Designer stores, the layout gives
// the window's outer geometry, frame included, as the dynamic property "outerGeometry"; the
// form opens there every time, unless that would put part of it off its screen, and fits its
// client area once the window system reports its frame.
class Form : public QWidget {
  Q_OBJECT

 public:
  explicit Form(QWidget* parent = nullptr);

 protected:
  // Call at the end of the constructor, after the layout has been set up.
  void ApplyStoredLayout();

  bool event(QEvent* event) override;

 private:
  void FitOuterGeometry();
  bool FrameSettled() const;
  void FitToFrame();

  QRect outer_;         // stored outer geometry, frame included
  QPoint place_;        // where the frame's top left goes: the stored place, kept on screen
  QSize fittedFrame_;   // the frame the client size was last fitted to
  QSize fittedClient_;  // the client size given then
  QTimer frameWatch_;
  int frameWatchTicks_ = 0;
};

}  // namespace platform
