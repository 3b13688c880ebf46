#pragma once

// Solving the opened image with astrometry.net's solve-field, run as a child process on a star
// list of our own, without blocking the window. One solve at a time; its files live in a private
// temporary folder that goes with it, and no child outlives it.

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>

#include "image/image.h"
#include "solving/index_files.h"
#include "solving/plate_scale.h"
#include "solving/solution.h"
#include "solving/solve_field_arguments.h"
#include "solving/solve_hints.h"

namespace solving {

struct SolveSettings {
  QString program;  // solve-field; empty: looked up on PATH
  std::optional<ScaleBounds> scale;
  std::optional<PositionHint> position;
  int wallSeconds = 60;  // solve-field's own CPU limit is not always kept
  // solve-field's configuration (the environment's, or /etc/astrometry.cfg), to which the user's
  // own index folders are added for the solve.
  std::filesystem::path config = SearchPlacesFromEnvironment().config;
  std::vector<std::filesystem::path> userFolders = UserIndexFolders(SearchPlacesFromEnvironment());
  QString temporaryFolder;  // where the private folder is made; empty: the system's
};

enum class SolveStatus {
  kSolved,
  kNoSolver,         // solve-field is not installed
  kNoIndex,          // no index file serves this scale
  kIndexesUnread,    // the index files' headers could not be read (the reader failed)
  kTooFewStars,      // the image has too few stars to match
  kNotSolved,        // solve-field found no match
  kTimedOut,         // the wall-clock limit passed
  kCancelled,        // the user stopped it
  kTemporaryFolder,  // the private folder could not be made or written
  kMalformedOutput,  // solve-field wrote something that is not a solution
  kFailed,           // solve-field could not be started or ended with an error
};

struct SolveOutcome {
  SolveStatus status = SolveStatus::kNotSolved;
  std::shared_ptr<const Solution> solution;
  std::optional<FieldGeometry> geometry;
  int stars = 0;                     // in the list given to solve-field
  double seconds = 0;                // the whole solve, the star list included
  QStringList packages;              // Debian packages that would serve, for kNoSolver and kNoIndex
  std::optional<ScaleBounds> scale;  // what it was told, for kNoIndex
  SolveHints hints;                  // and where that came from
  QString detail;                    // solve-field's last lines, or what could not be written
  // The frame it solved: an outcome for a frame no longer shown is not that frame's.
  std::shared_ptr<const image::Image> image;
};

// Which scale a solve assumed, and from where, in Italian: "scala attesa 1.234″/px, dal WCS del
// file".
QString SolveHintsText(const SolveHints& hints);

// The outcome in Italian, one sentence or two, for the status bar and a message box.
QString SolveOutcomeText(const SolveOutcome& outcome);

// The same with its details after "Dettagli:", their last `lines` lines only where `lines` is
// positive: solve-field's tail is a dozen lines, too many to show under the picture.
QString SolveOutcomeWithDetails(const SolveOutcome& outcome, int lines = 0);

class PlateSolver : public QObject {
  Q_OBJECT

 public:
  // The brightest stars given to solve-field: enough for any field, few enough to be fast.
  static constexpr std::size_t kListedStars = 300;
  static constexpr int kFewestStars = 8;

  explicit PlateSolver(QObject* parent = nullptr);
  ~PlateSolver() override;

  // Starts a solve of `image`, which must stay unchanged until Finished. Refused while one runs.
  bool Start(std::shared_ptr<const image::Image> image, const SolveSettings& settings);
  // The same, told the scale and the place chosen from what is known of the frame: the viewer's
  // solve and the command line's. `sources.image` is `image`; `settings`' own scale and position
  // give way to the hints.
  bool Start(std::shared_ptr<const image::Image> image, HintSources sources,
             SolveSettings settings);
  // What the last solve started this way was told.
  const SolveHints& Hints() const { return hints_; }
  // Asks solve-field to stop; it is ended if it does not stop soon.
  void Cancel();
  bool Running() const { return running_; }

 signals:
  void Progress(double seconds);
  void Finished(const SolveOutcome& outcome);

 private:
  struct Listed;
  bool StartWith(std::shared_ptr<const image::Image> image, const SolveSettings& settings,
                 const SolveHints& hints);
  void StarsListed(std::shared_ptr<Listed> listed);
  void ProcessEnded();
  void Stop(SolveStatus reason);
  void EndChildren();
  void Finish(SolveOutcome outcome);
  // An end with nothing to report but its reason (and, for a missing solver or index, the
  // packages that would serve).
  void FinishWith(SolveStatus status, QStringList packages = {}, QString detail = {});
  void KeepOutput();

  bool running_ = false;
  std::shared_ptr<const image::Image> image_;
  SolveSettings settings_;
  SolveHints hints_;
  QString program_;
  QStringList packages_;  // Debian's index packages for this image's scale
  std::unique_ptr<QTemporaryDir> folder_;
  QProcess* process_ = nullptr;
  QTimer ticker_;  // progress, and the wall clock
  QTimer grace_;   // after a cancel, before the child is ended
  QElapsedTimer clock_;
  QStringList lastLines_;  // of solve-field's output, for the details of a failure
  QString partialLine_;
  qint64 group_ = 0;                     // solve-field's process group, ended with it in every case
  std::optional<SolveStatus> stopping_;  // why the solve is being stopped
  int stars_ = 0;
  int generation_ = 0;  // an older solve's star list is dropped when it comes
};

}  // namespace solving
