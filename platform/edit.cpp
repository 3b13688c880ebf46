#include "platform/edit.h"

#include <QAction>
#include <QFocusEvent>
#include <QStyle>
#include <QTextDocument>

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
    connect(markAction_, &QAction::triggered, this, &Edit::MarkClicked);
  }
  if (markAction_) {
    if (mark != mark_ && mark != Mark::kNone) {
      markAction_->setIcon(style()->standardIcon(mark == Mark::kWarning
                                                     ? QStyle::SP_MessageBoxWarning
                                                     : QStyle::SP_MessageBoxInformation));
    }
    markAction_->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    markAction_->setVisible(mark != Mark::kNone);
  }
  mark_ = mark;
  markText_ = text;
  ShowTips();
}

// Tooltips are paragraphs of rich text, so that Qt wraps them rather than draw one long line.
void Edit::ShowTips() {
  QString tips;
  QString description;
  for (const QString& part : {markText_, formatTip_}) {
    if (part.isEmpty()) continue;
    tips += Qt::convertFromPlainText(part, Qt::WhiteSpaceNormal);
    description += (description.isEmpty() ? "" : "\n\n") + part;
  }
  setToolTip(tips);
  setAccessibleDescription(description);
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
