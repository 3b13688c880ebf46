#pragma once

#include <QLineEdit>
#include <QString>

class QAction;

namespace platform {

// A single-line edit with no length limit that selects its whole text when the focus enters it
// other than by a mouse click (by Tab, or at start), so that typing replaces the content.
//
// Beyond that it can carry a mark: the style's warning or information icon at its end, with a
// text of its own. The field's tooltip and accessible description give the mark's text first,
// then where the text came from, then the field's format tip, which the stored layout sets; the
// tooltip as rich text, so that it wraps.
class Edit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString formatTip READ FormatTip WRITE SetFormatTip)

 public:
  enum class Mark { kNone, kWarning, kInformation };

  explicit Edit(QWidget* parent = nullptr);

  const QString& FormatTip() const { return formatTip_; }
  void SetFormatTip(const QString& tip);
  // Where the text came from, in one short line, between the mark's text and the format tip.
  const QString& SourceTip() const { return sourceTip_; }
  void SetSourceTip(const QString& tip);

  Mark CurrentMark() const { return mark_; }
  const QString& MarkText() const { return markText_; }
  void SetMark(Mark mark, const QString& text);
  void ClearMark() { SetMark(Mark::kNone, QString()); }

 signals:
  void FocusLeft();
  // The mark's icon was clicked.
  void MarkClicked();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowTips();
  // Where the mark is drawn: a small icon at the field's right end, inside its frame.
  QRect MarkRect() const;
  static constexpr int kMarkSize = 10;

  QString formatTip_;
  QString sourceTip_;
  Mark mark_ = Mark::kNone;
  QString markText_;
  QAction* markAction_ = nullptr;
};

}  // namespace platform
