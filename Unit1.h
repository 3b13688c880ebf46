#pragma once

#include <QList>

#include <QObject>
#include <filesystem>
#include <optional>

#include <vector>

#include "Unit1_fields.h"
#include "Unit1_provenance.h"
#include "calculation/focal_length.h"
#include "hints/coordinate_forms.h"
#include "hints/reading_hint.h"
#include "platform/form.h"
#include "ui_Unit1.h"

namespace viewer {
class ImageViewer;
}

// The main window: two stars' coordinates and image positions, the pixel size, and the button
// that writes the focal length into the green field. Its controls come from Unit1.ui.
//
// Beside the numbers it tells how each field was read when its text is not plainly a number
// (a warning mark: at a press on every field, when the focus leaves a field, and then as the user
// types), and what the result means (an information mark on the green field after each result).
class TForm1 : public platform::Form, private Ui::TForm1 {
  Q_OBJECT

 public:
  // The controls of the stored layout, one field each; the generated class's set-up stays inside.
  using Ui::TForm1::Button1;
  using Ui::TForm1::Edit1, Ui::TForm1::Edit2, Ui::TForm1::Edit3, Ui::TForm1::Edit4,
      Ui::TForm1::Edit5, Ui::TForm1::Edit6, Ui::TForm1::Edit7, Ui::TForm1::Edit8, Ui::TForm1::Edit9,
      Ui::TForm1::Edit10;
  using Ui::TForm1::GroupBox1, Ui::TForm1::GroupBox3;
  using Ui::TForm1::Label1, Ui::TForm1::Label2, Ui::TForm1::Label3, Ui::TForm1::Label4,
      Ui::TForm1::Label5, Ui::TForm1::Label6, Ui::TForm1::Label7, Ui::TForm1::Label8,
      Ui::TForm1::Label9, Ui::TForm1::Label10;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Computes the focal length from Edit1 to Edit9 and shows it in Edit10. A failure leaves
  // Edit10 as it was and propagates to the application, which shows it.
  void Button1Click(QObject* Sender);

  // Edit1 to Edit9, in the order the calculation takes them.
  QList<platform::Edit*> InputFields() const;
  // The fields of star 0 or 1, and where a field stands (nothing for the result field).
  const StarFields& Star(int index) const { return stars_[static_cast<std::size_t>(index)]; }
  std::optional<FieldPlace> PlaceOf(const platform::Edit* field) const;

  // Opens an image in the viewer, a window of its own where the user marks the two stars; a
  // second image replaces the first. The fields change only as the user marks or takes an offer.
  void OpenImage(const QString& path);
  void OpenImage(const std::filesystem::path& path);
  // The viewer, once an image has been asked for.
  viewer::ImageViewer* Viewer() const { return viewer_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // A file dropped on a field opens as an image, rather than its name going into the field.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Ctrl+O: the file dialog, filtered to the images the viewer reads.
  void ChooseImage();
  void ConnectViewer();
  // Tells the viewer what the fields read as, for what its marks imply.
  void TellViewerTheFields();
  // A measured centre as the fields hold it: three decimals and a full stop, so that the reading
  // rules read it as shown. Also how the details tell that a field still holds the measured one.
  static QString CentreText(double value);
  // Writes a text into a field as if typed: the field's hint follows it, and Ctrl+Z undoes it.
  // `source`: where the text came from; without it, the field's source stays as it was (a typed
  // text converted is still typed).
  void FillField(platform::Edit* field, const QString& text,
                 std::optional<Provenance> source = std::nullopt);

  // Where each field's text came from, and what the viewer shows now to judge it by.
  Holding Now() const;
  Provenance FromViewer(FieldSource source, int star) const;
  Provenance& ProvenanceOf(const platform::Edit* field);
  const Provenance& ProvenanceOf(const platform::Edit* field) const;
  StarProvenances StarSources() const;
  QString SourceTip(const platform::Edit* field) const;
  // Each field's source line in its tooltip, and a warning on those whose source has moved on.
  void ShowSources();
  // «Aggiorna i campi dai segni»: X and Y from the marks as they are, AR and Dec from the
  // solution or the WCS at them.
  void RefreshFromMarks();
  void PlaceBeside(QWidget* window);

  // What a field's text may be converted to (sexagesimal AR, a decimal comma, ...), and taking
  // that offer: Alt+Enter, the context menu or a click on the mark.
  FormRecognition RecognisedForm(const platform::Edit* field) const;
  void TakeOffer(platform::Edit* field);
  void ShowFieldMenu(platform::Edit* field, const QPoint& at);

  // Marks the field when its text is not wholly a finite number, and clears the mark otherwise.
  // An empty field is marked only when `markEmpty`. Gives the value the calculation stores.
  FieldReading ShowReadingHint(platform::Edit* field, bool markEmpty);

  // After a successful press: the image scale, and the sphere's focal length from the stars' AR
  // and Dec as read.
  // `readings`: Edit1 to Edit9 as read for the press. The mark is a warning when a field was
  // read only in part, or when the sphere gives a focal length more than 1 % off.
  void ShowResultDetails(const FocalLengthQuantities& quantities,
                         const std::vector<FieldReading>& readings);
  // After a press, once an input field changes: the details say they are of the earlier values.
  void MarkResultStale();
  // F1 or Shift+F1 in Edit10: the details where the mouse would show them.
  void ShowResultDetailsByKeyboard();
  void ShowResultMenu(const QPoint& at);

  QString resultDetails_;  // the last press's details, without the stale note
  bool resultStale_ = false;
  std::optional<double> sphereFocalLength_;  // of the last press, for the viewer's solving

  viewer::ImageViewer* viewer_ = nullptr;
  std::array<StarFields, 2> stars_{};
  std::array<Provenance, 9> provenance_{};  // Edit1 to Edit9
  QString lastFolder_;                      // of the last image asked for
};
