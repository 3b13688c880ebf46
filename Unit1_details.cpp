// The details of the result field: the image scale, how far to trust the number, and a warning
// first when the fields were not read as meant or the sphere tells otherwise.
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QToolTip>

#include <cmath>

#include "Unit1.h"
#include "calculation/focal_length_uncertainty.h"
#include "calculation/sky_distance.h"
#include "hints/reading_hint.h"
#include "hints/result_details_text.h"
#include "platform/guarded.h"
#include "solving/plate_scale.h"
#include "viewer/image_viewer.h"

// Call this after Edit10 holds the new result, because the sphere warning and the details text
// both read it. The readings keep the order of InputFields(): 0 and 1 are AR and Dec of the first
// star, 4 and 5 those of the second.
void TForm1::ShowResultDetails(const FocalLengthQuantities& q,
                               const std::vector<FieldReading>& readings) {
  const ResultDetails details = ComputeResultDetails(q, readings[0].value, readings[1].value,
                                                     readings[4].value, readings[5].value);
  // Sources that have moved on, and sources mixed, first: the number comes out, and may be wrong.
  QStringList warnings;
  // One snapshot serves all nine fields, so each is judged against the same image, marks and
  // solution.
  const Holding now = Now();
  for (platform::Edit* field : InputFields()) {
    if (const auto stale = StaleReason(ProvenanceOf(field), now)) {
      warnings << QString::fromUtf8("%1: %2").arg(PlaceOf(field)->Name(), *stale);
    }
  }
  warnings << MixReasons(StarSources());
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const FieldReading::Kind kind = readings[i].kind;
    // Such a reading still gave the calculation a value, so the warning quotes the number that was
    // used and not the text in the field.
    if (kind == FieldReading::Kind::kPartial || kind == FieldReading::Kind::kIncomplete) {
      warnings << QString::fromUtf8("Il campo «%1» è stato letto come %2.")
                      .arg(PlaceOf(InputFields()[static_cast<int>(i)])->Name(),
                           NumberAsRead(readings[i].value));
    }
  }
  if (const auto sphere = SphereWarning(details, q.f, Edit10->text())) warnings << *sphere;

  QStringList lines = warnings;
  lines << ResultDetailsText(details, Edit10->text());
  if (viewer_) {
    lines << SourcesSummary(StarSources(), ProvenanceOf(Edit9));
  }

  // The centres measured on the image count where the fields still hold them; otherwise 0.1 px.
  UncertaintySource source;
  // The distance between the two stars in pixels: deltas of 300 and 400 give 500.
  source.baseline = std::hypot(q.deltaX, q.deltaY);
  CentreError first = {0.1, 0.1}, second = {0.1, 0.1};
  if (viewer_ && viewer_->Star(0) && viewer_->Star(1)) {
    const auto& a = *viewer_->Star(0);
    const auto& b = *viewer_->Star(1);
    // The comparison is between texts, not numbers: a typed "512.25" does not count as a measured
    // "512.250", although the value is the same.
    auto holds = [](const QLineEdit* field, double value) {
      return field->text() == CentreText(value);
    };
    // All four coordinates must match. A single edited one leaves both stars at 0.1 px, since the
    // errors are used as a pair.
    if (holds(Star(0).x, a.x) && holds(Star(0).y, a.y) && holds(Star(1).x, b.x) &&
        holds(Star(1).y, b.y)) {
      first = {a.xError, a.yError};
      second = {b.xError, b.yError};
      source.measured = true;
      source.firstError = ErrorAlongBaseline(q.deltaX, q.deltaY, first);
      source.secondError = ErrorAlongBaseline(q.deltaX, q.deltaY, second);
    }
  }
  const QString trust =
      UncertaintyText(PropagateCentreErrors(q.deltaX, q.deltaY, first, second, q.f), source);
  if (!trust.isEmpty()) lines << trust;
  // Solution() is dereferenced below without a check of its own, so this relies on a solution
  // being there whenever the geometry is. Readings 2, 3, 6 and 7 are the two stars' X and Y, and 8
  // is the pixel size.
  if (const auto geometry = viewer_ ? viewer_->SolvedGeometry() : std::nullopt) {
    // The solver's scale at the centre, and along the line between the fields' two centres.
    const std::optional<double> along =
        solving::ScaleAlong(viewer_->Solution()->world, readings[2].value, readings[3].value,
                            readings[6].value, readings[7].value);
    lines << SolutionScaleText(geometry->scale, along, readings[8].value,
                               solving::ScaleRelativeError(*viewer_->Solution()));
  }
  if (viewer_ && viewer_->Loaded()) {
    if (const std::optional<double> header = viewer_->Loaded()->image.facts.focalLengthMm) {
      lines << QString::fromUtf8("Focale nell'intestazione dell'immagine (FOCALLEN): %1 mm.")
                   .arg(QString::number(*header, 'f', 0));
    }
  }
  // NaN, infinity, zero and negative lengths are not passed on. The member is set before the call
  // because TellViewerTheFields() copies it into what the viewer receives.
  if (std::isfinite(details.sphereFocalLength) && details.sphereFocalLength > 0) {
    sphereFocalLength_ = details.sphereFocalLength;
    TellViewerTheFields();
  }
  resultDetails_ = lines.join(" ");
  resultStale_ = false;
  Edit10->SetMark(
      warnings.isEmpty() ? platform::Edit::Mark::kInformation : platform::Edit::Mark::kWarning,
      resultDetails_);
}

// Runs at each text change of an input field, but resultStale_ lets only the first one after a
// press through, so the note is not put in front twice. Details are empty before the first press
// and after the user edits the result.
void TForm1::MarkResultStale() {
  if (resultStale_ || resultDetails_.isEmpty() ||
      Edit10->CurrentMark() == platform::Edit::Mark::kNone) {
    return;
  }
  resultStale_ = true;
  // The mark keeps its kind, so a warning stays a warning under the added note.
  Edit10->SetMark(Edit10->CurrentMark(),
                  QString::fromUtf8("Il risultato è dei valori di prima: i campi sono cambiati "
                                    "dopo l'ultimo «Calcola focale». ") +
                      resultDetails_);
}

void TForm1::ShowResultDetailsByKeyboard() {
  if (Edit10->CurrentMark() == platform::Edit::Mark::kNone) return;
  // The tip opens at the field's lower right corner: a field 120 wide and 24 high gives the point
  // (112, 24). The text is turned into rich text because Qt wraps long tooltips only in that form.
  QToolTip::showText(Edit10->mapToGlobal(QPoint(Edit10->width() - 8, Edit10->height())),
                     Qt::convertFromPlainText(Edit10->MarkText(), Qt::WhiteSpaceNormal), Edit10);
}

void TForm1::ShowResultMenu(const QPoint& at) {
  // Qt hands ownership of this menu to the caller. exec() returns once the menu is closed, so it
  // can be deleted right after.
  QMenu* menu = Edit10->createStandardContextMenu();
  menu->addSeparator();
  menu->addAction(QString::fromUtf8("Copia focale"), this, platform::Guarded([this] {
                    QGuiApplication::clipboard()->setText(Edit10->text().trimmed());
                  }));
  menu->exec(Edit10->mapToGlobal(at));
  delete menu;
}
