#pragma once

#include <QLineEdit>

namespace platform {

// A single-line edit with no length limit that selects its whole text when the focus enters it
// other than by a mouse click (by Tab, or at start), so that typing replaces the content.
class Edit : public QLineEdit {
  Q_OBJECT

 public:
  explicit Edit(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

}  // namespace platform
