#include "platform/edit.h"

#include <QFocusEvent>

#include <limits>

namespace platform {

Edit::Edit(QWidget* parent) : QLineEdit(parent) { setMaxLength(std::numeric_limits<int>::max()); }

void Edit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (event->reason() != Qt::MouseFocusReason) selectAll();
}

}  // namespace platform
