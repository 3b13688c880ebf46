#include "platform/edit.h"

#include <QAction>
#include <QFocusEvent>
#include <QStyle>

#include <limits>

namespace platform {

Edit::Edit(QWidget* parent) : QLineEdit(parent) { setMaxLength(std::numeric_limits<int>::max()); }

void Edit::SetFormatTip(const QString& tip) {
  formatTip_ = tip;
  ShowTips();
}

void Edit::SetMark(Mark mark, const QString& text) {
  if (mark == mark_ && text == markText_) return;
  if (mark != Mark::kNone && !markAction_) {
    markAction_ = new QAction(this);
    addAction(markAction_, QLineEdit::TrailingPosition);
  }
  if (markAction_) {
    if (mark != mark_ && mark != Mark::kNone) {
      markAction_->setIcon(style()->standardIcon(mark == Mark::kWarning
                                                     ? QStyle::SP_MessageBoxWarning
                                                     : QStyle::SP_MessageBoxInformation));
    }
    markAction_->setToolTip(text);
    markAction_->setVisible(mark != Mark::kNone);
  }
  mark_ = mark;
  markText_ = text;
  ShowTips();
}

void Edit::ShowTips() {
  const QString tips = markText_.isEmpty()    ? formatTip_
                       : formatTip_.isEmpty() ? markText_
                                              : markText_ + "\n\n" + formatTip_;
  setToolTip(tips);
  setAccessibleDescription(tips);
}

void Edit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (event->reason() != Qt::MouseFocusReason) selectAll();
}

void Edit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  emit FocusLeft();
}

}  // namespace platform
