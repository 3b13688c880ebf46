#pragma once

// The image viewer: a window of its own, titled with the file's name, where the user marks the
// two stars. Each click measures the star near it; the window says what it found and what the
// two marks imply. It knows nothing of the main window: it tells what happened through its
// signals, and is told the fields' values through SetFieldValues.

#include <QLabel>
#include <QMainWindow>

#include <array>
#include <memory>
#include <optional>

#include "image/measure_star.h"
#include "image/stretch.h"
#include "solving/plate_solver.h"
#include "solving/solution.h"
#include "viewer/image_loading.h"

namespace viewer {

class ImageCanvas;
class Magnifier;

// What the main window's fields read as, for what the marks imply.
struct FieldValues {
  std::optional<double> ar1, dec1, ar2, dec2, pixelSizeMm;
  std::optional<double> focalLengthMm;  // the last result measured on the sphere, for solving
  QString excluded;                     // fields left out of what the marks imply, and why
};

class ImageViewer : public QMainWindow {
  Q_OBJECT

 public:
  explicit ImageViewer(QWidget* parent = nullptr);
  ~ImageViewer() override;

  // Reads the file off the window's thread; a second call replaces the first image.
  void Open(const std::filesystem::path& path);
  // A name from Qt (the file dialog, a drop), in the file system's encoding.
  void Open(const QString& path);
  bool Loading() const { return loading_; }
  const LoadedImage* Loaded() const { return loaded_.get(); }
  const std::optional<image::StarMeasurement>& Star(int index) const {
    return stars_[static_cast<std::size_t>(index)];
  }

  // Measures at a point in image coordinates as a click there does.
  void MarkAt(QPointF imagePoint);

  void SetFieldValues(const FieldValues& values);
  // Offers the marked stars' sky positions: the catalogue's through a solve, else the WCS's.
  void OfferSkyPositions();

  // Which opening of an image is shown, which placing of each mark, which solve holds: each
  // counts up, so that a field can tell whether what it came from still holds.
  std::uint64_t ImageSerial() const { return imageSerial_; }
  std::uint64_t MarkSerial(int index) const { return markSerial_[static_cast<std::size_t>(index)]; }
  std::uint64_t SolveSerial() const { return solveSerial_; }
  QString ImageName() const;

  // Solves the image with solve-field, its scale bounds `fraction` either side of the expected
  // scale (none where no scale is known). Ctrl+R does it with 20 %, Ctrl+Shift+R with 50 %.
  void Solve(double fraction = solving::kScaleFraction);
  void CancelSolve();
  bool Solving() const;
  const solving::Solution* Solution() const { return solution_.get(); }
  // The solution's scale, rotation and size on the image shown; nothing before a solve.
  std::optional<solving::FieldGeometry> SolvedGeometry() const;

 signals:
  void Opened(const QString& name);
  // The file's name, the reason and what the reader said more, for the message's details.
  void OpenFailed(const QString& name, const QString& reason, const QString& detail);
  // A file's reading ended after the viewer was closed or another file asked for: not shown.
  void LoadDropped(const QString& name);
  // A star was marked: index 0 or 1, its centre in image coordinates.
  void StarMarked(int index, double x, double y);
  // The user took an offer: the pixel size in millimetres as text, or a star's sky position.
  void PixelSizeOffered(const QString& millimetres);
  // `catalogue`: the catalogue's position of a star the solve matched; else the WCS's.
  void SkyPositionOffered(int index, double ra, double dec, bool catalogue);
  // «Aggiorna i campi dai segni»: what the marks and the solution give now, into the fields.
  void RefreshRequested();
  void OpenRequested();
  void SolveFinished(bool solved);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Shown(LoadOutcome outcome);
  void Hover(QPointF imagePoint);
  void ShowImplications();
  // A notice under the image, whole: the last one stays until the next.
  void Notify(const QString& text);
  // The keyboard's cross moved by rows and columns of image pixels on the screen, from the view's
  // centre when there is none yet.
  void MoveCross(int across, int down, int pixels);
  QPointF ZoomCentre() const;
  void UpdateOffers();
  void ToggleStretch();
  // The stretch shown: the automatic one, or the linear one once asked for. With an image only.
  const image::StretchTable& CurrentStretch() const;
  void Solved(const solving::SolveOutcome& outcome);
  const image::WorldCoordinates* World() const;

  ImageCanvas* canvas_;
  Magnifier* magnifier_;
  QLabel* position_;      // status bar: cursor, value, sky position
  QLabel* measurement_;   // under the image: the last measurement
  QLabel* notice_;        // under the image: the last notice
  QLabel* implications_;  // what the two marks imply
  QAction* pixelSizeOffer_;
  QAction* binnedPixelSizeOffer_;
  QAction* skyOffer_;
  QAction* solve_;
  QAction* solveWide_;
  QLabel* solveStatus_;   // status bar: the solve running, or how the last one ended
  QString solveSummary_;  // how the last solve of this image ended, in full
  QWidget* cancelSolve_;  // status bar: the button that stops it
  solving::PlateSolver* solver_;
  QString scaleNote_;  // which scale the running or last solve assumed
  std::shared_ptr<const solving::Solution> solution_;
  std::optional<solving::FieldGeometry> geometry_;  // the solution's, computed once
  std::shared_ptr<LoadedImage> loaded_;
  std::optional<image::StretchTable> linearStretch_;
  bool linear_ = false;
  bool loading_ = false;
  std::array<std::optional<image::StarMeasurement>, 2> stars_;
  std::optional<int> chosen_;  // the mark the next click replaces, after key 1 or 2
  std::uint64_t imageSerial_ = 0;
  std::array<std::uint64_t, 2> markSerial_{};
  std::uint64_t solveSerial_ = 0;
  FieldValues fields_;
  std::filesystem::path path_;        // the file asked for last
  std::filesystem::path loadedPath_;  // the file shown
};

}  // namespace viewer
