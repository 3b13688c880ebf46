#include "platform/edit.h"

#include <QAction>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

#include <limits>

namespace platform {

Edit::Edit(QWidget* parent) : QLineEdit(parent) { setMaxLength(std::numeric_limits<int>::max()); }

void Edit::SetFormatTip(const QString& tip) {
  formatTip_ = tip;
  ShowTips();
}

void Edit::SetSourceTip(const QString& tip) {
  if (tip == sourceTip_) return;
  sourceTip_ = tip;
  ShowTips();
}

void Edit::SetMark(Mark mark, const QString& text) {
  if (mark == mark_ && text == markText_) return;
  if (mark != Mark::kNone && !markAction_) {
    // Listed among the field's actions, but drawn by paintEvent: a trailing action of the line
    // edit would take a fifth of a 73-pixel field from the text.
    markAction_ = new QAction(this);
    QWidget::addAction(markAction_);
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
  // The text stops short of the mark, and scrolls rather than run under it.
  setTextMargins(0, 0, mark != Mark::kNone ? kMarkSize + 1 : 0, 0);
  update();
  mark_ = mark;
  markText_ = text;
  ShowTips();
}

// Tooltips are paragraphs of rich text, so that Qt wraps them rather than draw one long line.
void Edit::ShowTips() {
  QString tips;
  QString description;
  for (const QString& part : {markText_, sourceTip_, formatTip_}) {
    if (part.isEmpty()) continue;
    tips += Qt::convertFromPlainText(part, Qt::WhiteSpaceNormal);
    description += (description.isEmpty() ? "" : "\n\n") + part;
  }
  setToolTip(tips);
  setAccessibleDescription(description);
}

QRect Edit::MarkRect() const {
  const QRect inside = contentsRect();
  return QRect(inside.right() - kMarkSize, inside.center().y() - kMarkSize / 2 + 1, kMarkSize,
               kMarkSize);
}

void Edit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (mark_ == Mark::kNone || !markAction_) return;
  QPainter painter(this);
  markAction_->icon().paint(&painter, MarkRect());
}

void Edit::mousePressEvent(QMouseEvent* event) {
  if (mark_ != Mark::kNone && markAction_ &&
      MarkRect().adjusted(-2, -2, 2, 2).contains(event->pos())) {
    markAction_->trigger();
    return;
  }
  QLineEdit::mousePressEvent(event);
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
