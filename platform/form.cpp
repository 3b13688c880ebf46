#include "platform/form.h"

#include <QEvent>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

// The client area never shrinks below its controls plus this margin, whatever frame the window
// manager draws.
constexpr int kClientMargin = 8;

}  // namespace

Form::Form(QWidget* parent) : QWidget(parent) {
  // Forms are drawn in the button-face colour, not the window colour.
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

void Form::ApplyStoredLayout() {
  // Labels size themselves to their text, so that none is cut off in a font of other metrics.
  for (QLabel* label : findChildren<QLabel*>()) label->adjustSize();

  outer_ = property("outerGeometry").toRect();
  if (outer_.isValid()) {
    resize(outer_.size());  // until the frame is known, the whole outer size is client area
    move(outer_.topLeft());
  }
}

bool Form::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
      if (!frameFitted_ && outer_.isValid()) FitOuterGeometry();
      break;
    default:
      break;
  }
  return handled;
}

// Window managers report the frame only after the window is mapped, so this is tried again on
// the first events until a frame shows up.
void Form::FitOuterGeometry() {
  const QSize frame = frameGeometry().size() - geometry().size();
  if (frame.width() == 0 && frame.height() == 0) return;
  frameFitted_ = true;
  const QRect controls = childrenRect();
  const QSize client(std::max(outer_.width() - frame.width(), controls.right() + kClientMargin),
                     std::max(outer_.height() - frame.height(), controls.bottom() + kClientMargin));
  resize(client);
  move(outer_.topLeft());
}

}  // namespace platform
