#include "platform/form.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace platform {

namespace {

// The client area never shrinks below its controls plus this margin, whatever frame the window
// manager draws.
constexpr int kClientMargin = 8;

// How long after showing the form its frame is watched at most, while the window has not yet got
// its outer geometry: 40 looks, 50 ms apart.
constexpr std::chrono::milliseconds kFrameWatchInterval{50};
constexpr int kFrameWatchTicks = 40;

// On a screen scaled by a fraction, sizes come back rounded to whole device pixels.
bool NearlyEqual(QSize a, QSize b) {
  return std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
}

// The available area of the screen that holds `point`, or of the primary screen.
QRect AvailableAreaAround(QPoint point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

QPoint PlaceOnScreen(const QRect& outer, const QRect& available) {
  if (!available.isValid()) return outer.topLeft();
  // Just far enough to show the whole window; one too large for the area keeps its top left in.
  const int x = std::max(std::min(outer.x(), available.x() + available.width() - outer.width()),
                         available.x());
  const int y = std::max(std::min(outer.y(), available.y() + available.height() - outer.height()),
                         available.y());
  return {x, y};
}

Form::Form(QWidget* parent) : QWidget(parent) {
  frameWatch_.setInterval(kFrameWatchInterval);
  connect(&frameWatch_, &QTimer::timeout, this, [this] {
    FitOuterGeometry();
    if (++frameWatchTicks_ >= kFrameWatchTicks) frameWatch_.stop();
  });
  // Forms are drawn in the button-face colour, not the window colour.
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

void Form::ApplyStoredLayout() {
  // Labels size themselves to their text, so that none is cut off in a font of other metrics.
  for (QLabel* label : findChildren<QLabel*>()) label->adjustSize();

  outer_ = property("outerGeometry").toRect();
  if (outer_.isValid()) {
    place_ = PlaceOnScreen(outer_, AvailableAreaAround(outer_.topLeft()));
    fittedClient_ = outer_.size();  // until the frame is known, all of it is client area
    resize(fittedClient_);
    move(place_);
  }
}

bool Form::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
      // Some window managers report the rest of the frame without a further event: until the
      // window stands at its outer geometry, look again for a moment.
      if (outer_.isValid() && !FrameSettled()) {
        frameWatchTicks_ = 0;
        frameWatch_.start();
      }
      [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
      FitOuterGeometry();
      break;
    default:
      break;
  }
  return handled;
}

void Form::FitOuterGeometry() {
  if (!outer_.isValid()) return;
  FitToFrame();
  if (FrameSettled()) frameWatch_.stop();
}

// Settled once the window manager has drawn a frame and the window is fitted to it at its place,
// or once the user has sized the window: from then on only a change of frame, which comes with
// an event, calls for a new fit.
bool Form::FrameSettled() const {
  if (!NearlyEqual(size(), fittedClient_)) return true;
  const QSize frame = frameGeometry().size() - geometry().size();
  return !frame.isNull() && frame == fittedFrame_ && frameGeometry().topLeft() == place_;
}

// Window managers report the frame only after the window is mapped, and some in steps, so this
// runs again on the first events whenever the frame has changed, for as long as the window still
// has the size it was given here (never over a size the user chose).
void Form::FitToFrame() {
  const QSize frame = frameGeometry().size() - geometry().size();
  if (frame == fittedFrame_ || !NearlyEqual(size(), fittedClient_)) return;
  fittedFrame_ = frame;
  const QRect controls = childrenRect();
  fittedClient_ = QSize(
      std::max(outer_.width() - frame.width(), controls.x() + controls.width() + kClientMargin),
      std::max(outer_.height() - frame.height(), controls.y() + controls.height() + kClientMargin));
  resize(fittedClient_);
  move(place_);
}

}  // namespace platform
