/*
 * Carries one solve through asynchronous stages, with the solver's state changed only on the
 * window's thread. Starting a solve records the state and sends the configuration, index check and
 * star finding to a worker. The resulting list then becomes files in a temporary folder and a
 * solve-field process, whose output a second worker reads back. A generation number and the
 * running and stopping flags decide whether a late result still counts. Every ending passes
 * through one function, which releases the folder and image before the outcome is emitted. The
 * last functions turn hints and outcomes into Italian text.
 */
#include "solving/plate_solver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "calculation/angle_units.h"
#include "image/star_list.h"
#include "platform/guarded.h"
#include "platform/off_thread.h"
#include "solving/solve_hints.h"
#include "solving/xylist.h"

namespace solving {

using platform::Guarded;

namespace {

// After a cancel, solve-field's engine looks at the cancel file between quads: this is ample.
constexpr int kGraceMilliseconds = 3000;
// The wall-clock limit is checked on this tick too, so a time-out can be noticed about 0.2 s late.
constexpr int kTickMilliseconds = 200;
constexpr std::streamsize kMaxConfigBytes = 1 << 20;
constexpr char kXylistName[] = "stars.xyls";
constexpr char kConfigName[] = "astrometry.cfg";

// A file that cannot be opened gives an empty text rather than an error, so the solve goes on with
// just the user's folders. Reading stops at kMaxConfigBytes, and the text is cut to the bytes that
// arrived.
std::string ReadConfig(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(kMaxConfigBytes), '\0');
  in.read(text.data(), kMaxConfigBytes);
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text;
}

QString Number(double value, int decimals) { return QString::number(value, 'f', decimals); }

}  // namespace

// What the worker thread hands back: the star list, and what the index files cover. The
// private folder is the window thread's alone, so that it is gone when Finished is emitted.
struct PlateSolver::Listed {
  // Copied from generation_ when the work is handed out, and compared with it when the result
  // comes back.
  int generation = 0;
  std::vector<image::ListedStar> stars;
  // When this is false, `stars` is empty because no search was made, not because the image has
  // none.
  bool covered = false;
  std::string unreadIndexes;  // why the index files' headers could not be read, when they could not
  std::string config;         // what solve-field is run with
};

PlateSolver::PlateSolver(QObject* parent) : QObject(parent) {
  ticker_.setInterval(kTickMilliseconds);
  connect(&ticker_, &QTimer::timeout, this, Guarded([this] {
    const double seconds = clock_.elapsed() / 1000.0;
    emit Progress(seconds);
    // The ticker keeps running while a stopped process uses up its grace period, so without the
    // stopping_ test each later tick would stop it again and replace the first reason.
    if (seconds >= settings_.wallSeconds && !stopping_) Stop(SolveStatus::kTimedOut);
  }));
  grace_.setSingleShot(true);
  grace_.setInterval(kGraceMilliseconds);
  connect(&grace_, &QTimer::timeout, this, Guarded(this, &PlateSolver::EndChildren));
}

// Disconnecting comes first, so that the death of the process cannot call ProcessEnded on an
// object being destroyed. The wait lets the killed child be reaped before the QProcess, a child
// object of this one, is deleted.
PlateSolver::~PlateSolver() {
  if (process_) {
    process_->disconnect(this);
    EndChildren();
    process_->waitForFinished(kGraceMilliseconds);
  }
}

bool PlateSolver::Start(std::shared_ptr<const image::Image> image, HintSources sources,
                        SolveSettings settings) {
  if (running_ || !image) return false;
  // A plain pointer is enough here: `image` still owns the frame while the hints are chosen, and
  // is moved on only afterwards.
  sources.image = image.get();
  const SolveHints hints = ChooseSolveHints(sources);
  settings.scale = hints.scale;
  settings.position = hints.position;
  return StartWith(std::move(image), settings, hints);
}

bool PlateSolver::Start(std::shared_ptr<const image::Image> image, const SolveSettings& settings) {
  return StartWith(std::move(image), settings, {});
}

// False means refused, with no Finished to follow. True means that an outcome will come by signal,
// even when the solver turns out to be absent a few lines below.
bool PlateSolver::StartWith(std::shared_ptr<const image::Image> image,
                            const SolveSettings& settings, const SolveHints& hints) {
  if (running_ || !image) return false;
  hints_ = hints;
  running_ = true;
  // The reason for the last stop outlives its solve; left set, it would make StarsListed ignore
  // this solve's list.
  stopping_.reset();
  stars_ = 0;
  image_ = std::move(image);
  settings_ = settings;
  clock_.start();
  ticker_.start();
  emit Progress(0);

  program_ =
      settings.program.isEmpty() ? QStandardPaths::findExecutable("solve-field") : settings.program;
  // The quads the field uses between the scale's bounds, for the index files.
  const QuadRange quads = QuadsFor(image_->width, image_->height, settings.scale);
  // Without scale bounds there is no range to insist on, and `quads` serves only to name packages;
  // the worker then accepts any index file at all.
  const std::optional<QuadRange> wanted = settings.scale ? std::optional(quads) : std::nullopt;
  packages_.clear();
  for (const std::string& name : PackagesFor(quads)) {
    packages_ << QString::fromStdString(name);
  }
  if (program_.isEmpty() || !QFileInfo(program_).isExecutable()) {
    FinishWith(SolveStatus::kNoSolver, QStringList{"astrometry.net"} + packages_);
    return true;
  }

  auto listed = std::make_shared<Listed>();
  // A new number for each listing makes results from earlier solves recognisable. The worker gets
  // copies and its own share of the frame, since a cancel can move image_ away and a new solve can
  // overwrite settings_ while it runs.
  listed->generation = ++generation_;
  const std::filesystem::path config = settings.config;
  const std::vector<std::filesystem::path> userFolders = settings.userFolders;
  std::shared_ptr<const image::Image> frame = image_;
  platform::RunOffThread(
      this,
      [listed, frame, config, userFolders, wanted] {
        std::vector<std::filesystem::path> present;
        for (const std::filesystem::path& folder : userFolders) {
          // The overload taking an error code is used so that an unreadable or absent folder
          // counts as not present instead of throwing and ending the whole listing.
          std::error_code error;
          if (std::filesystem::is_directory(folder, error)) present.push_back(folder);
        }
        listed->config = ConfigWithFolders(ReadConfig(config), present);
        // The folders are read back from the combined text, so coverage is judged on the same
        // add_path lines that solve-field will be given.
        const std::vector<std::filesystem::path> folders = IndexFolders(listed->config);
        const std::vector<IndexFile> indexes = FindIndexFiles(folders, &listed->unreadIndexes);
        listed->covered = wanted ? Covers(indexes, *wanted) : !indexes.empty();
        // Stars are searched for only once an index can serve, which spares that work when the
        // solve must end with kNoIndex.
        if (listed->covered) listed->stars = image::FindStars(*frame, kListedStars);
        return listed;
      },
      [this, generation = listed->generation](std::optional<std::shared_ptr<Listed>> done) {
        if (done) return StarsListed(*done);
        // Listing failed (memory ran out meanwhile): this solve ends, a later one may do.
        if (running_ && generation == generation_ && !stopping_) FinishWith(SolveStatus::kFailed);
      });
  return true;
}

void PlateSolver::StarsListed(std::shared_ptr<Listed> listed) {
  // If solve 4 is cancelled and solve 5 started before list 4 arrives, running_ is true again, but
  // 4 differs from 5 and the list is dropped.
  if (!running_ || listed->generation != generation_ || stopping_) return;
  stars_ = static_cast<int>(listed->stars.size());
  // This test must precede the coverage test: unread headers also leave `covered` false, and the
  // user would be told to install packages instead of to retry.
  if (!listed->unreadIndexes.empty()) {
    return FinishWith(SolveStatus::kIndexesUnread, {},
                      QString::fromStdString(listed->unreadIndexes));
  }
  if (!listed->covered) return FinishWith(SolveStatus::kNoIndex, packages_);
  // With kFewestStars at 8, seven stars end the solve here and eight go on.
  if (stars_ < kFewestStars) return FinishWith(SolveStatus::kTooFewStars);
  const QString base =
      settings_.temporaryFolder.isEmpty() ? QDir::tempPath() : settings_.temporaryFolder;
  // The folder lasts until Finish resets the pointer, which deletes it with everything solve-field
  // wrote there.
  folder_ = std::make_unique<QTemporaryDir>(base + "/focale-solve-XXXXXX");
  const QString folder = folder_->path();
  const std::string xylist = (folder + "/" + kXylistName).toStdString();
  if (!folder_->isValid()) {
    return FinishWith(SolveStatus::kTemporaryFolder, {},
                      QString::fromUtf8("cartella %1: %2").arg(base, folder_->errorString()));
  }
  if (const int status = WriteXylist(xylist, listed->stars, image_->width, image_->height)) {
    return FinishWith(
        SolveStatus::kTemporaryFolder, {},
        QString::fromUtf8("elenco delle stelle %1: %2")
            .arg(QString::fromStdString(xylist), QString::fromStdString(XylistErrorText(status))));
  }
  const std::string config = (folder + "/" + kConfigName).toStdString();
  // The temporary stream is closed at the end of this condition, so the file is closed before the
  // process that reads it starts.
  if (!(std::ofstream(config, std::ios::binary) << listed->config)) {
    return FinishWith(SolveStatus::kTemporaryFolder, {},
                      QString::fromUtf8("configurazione %1").arg(QString::fromStdString(config)));
  }
  SolveRequest request;
  request.config = config;
  request.directory = folder.toStdString();
  request.xylist = xylist;
  request.width = image_->width;
  request.height = image_->height;
  request.scale = settings_.scale;
  request.position = settings_.position;
  request.cpuLimitSeconds = settings_.wallSeconds;
  QStringList arguments;
  for (const std::string& argument : SolveFieldArguments(request)) {
    arguments << QString::fromStdString(argument);
  }
  process_ = new QProcess(this);
  process_->setProgram(program_);
  process_->setArguments(arguments);
  process_->setWorkingDirectory(folder);
  // Errors and ordinary output come through one stream, so KeepOutput gets both, in one sequence,
  // from readAll.
  process_->setProcessChannelMode(QProcess::MergedChannels);
  // solve-field starts its engine as a child of its own: a group of their own lets both be ended.
  process_->setChildProcessModifier([] { ::setpgid(0, 0); });
  lastLines_.clear();
  partialLine_.clear();
  // Zero means that no group is known yet. Once the process has started, its id is also its
  // group's id, because the child made itself a group leader with setpgid(0, 0).
  group_ = 0;
  connect(process_, &QProcess::started, this, [this] { group_ = process_->processId(); });
  connect(process_, &QProcess::readyRead, this, Guarded(this, &PlateSolver::KeepOutput));
  connect(process_, &QProcess::finished, this, Guarded(this, &PlateSolver::ProcessEnded));
  // A process that fails to start does not emit `finished`, so this is the only way its end is
  // heard. Other errors are left alone: a crash, for one, is followed by `finished`.
  connect(process_, &QProcess::errorOccurred, this, Guarded([this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) ProcessEnded();
          }));
  // This stays last, because a failure to start leads to ProcessEnded, which clears process_ and
  // finishes the solve.
  process_->start();
}

// The last lines solve-field wrote, bounded: what a failure's details show.
void PlateSolver::KeepOutput() {
  constexpr int kLines = 12;
  constexpr int kLineLength = 300;
  const QString text = QString::fromLocal8Bit(process_->readAll());
  // Output arrives in arbitrary pieces, so the unfinished end of one is put before the next:
  // "ab\ncd" keeps "ab" and holds "cd", then "ef\n" completes "cdef" and holds an empty text.
  QStringList lines = (partialLine_ + text).split('\n');
  // The held piece is cut as well, so output without line breaks cannot grow without bound.
  partialLine_ = lines.takeLast().left(kLineLength);
  for (const QString& line : lines) {
    if (!line.trimmed().isEmpty()) lastLines_ << line.left(kLineLength);
  }
  while (lastLines_.size() > kLines) lastLines_.removeFirst();
}

void PlateSolver::Cancel() {
  if (running_ && !stopping_) Stop(SolveStatus::kCancelled);
}

// With a process running, this only asks: the solve finishes later in ProcessEnded, which reports
// the reason stored here. With none, whether before launch or while the solution is being read, it
// finishes at once and the worker's result is ignored.
void PlateSolver::Stop(SolveStatus reason) {
  stopping_ = reason;
  // Still listing stars: nothing runs yet, and the list is dropped when it comes.
  if (!process_) return FinishWith(reason);
  QFile cancel(folder_->path() + "/" + kCancelFile);
  // If the request cannot be written there is nothing to wait for, so the processes are killed at
  // once instead of after the grace period.
  if (!cancel.open(QIODevice::WriteOnly)) {
    EndChildren();
    return;
  }
  cancel.close();
  grace_.start();
}

// A negative id makes kill address a whole process group. The test for a positive group_ matters,
// since kill with 0 would signal this program's own group. The second kill covers a process whose
// start has not yet been reported.
void PlateSolver::EndChildren() {
  // The whole group, solve-field's engine included, whether solve-field still runs or not.
  if (group_ > 0) ::kill(static_cast<pid_t>(-group_), SIGKILL);
  if (process_ && process_->state() != QProcess::NotRunning) process_->kill();
}

void PlateSolver::ProcessEnded() {
  // An earlier call has already cleared process_ when the end is reported twice.
  if (!process_) return;
  grace_.stop();
  // Collects output still unread at exit, which is often the part that explains a failure.
  KeepOutput();
  // A child that solve-field left running goes with it.
  EndChildren();
  // Forgotten once killed, as the system may give the same number to an unrelated process later.
  group_ = 0;
  const bool failedToStart = process_->error() == QProcess::FailedToStart;
  const bool exitedWell =
      process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
  const QString output = (lastLines_ + QStringList{partialLine_}).join('\n').trimmed();
  // This runs inside one of the process's own signals, so it is deleted later from the event loop;
  // its error, exit status and output were taken above, while the pointer was still set.
  process_->disconnect(this);
  process_->deleteLater();
  process_ = nullptr;
  // A requested stop outranks whatever the process reported: a cancelled solve is kCancelled even
  // if solve-field exited with 0.
  if (stopping_ || failedToStart) {
    return FinishWith(stopping_.value_or(SolveStatus::kFailed), {}, output);
  }
  // What solve-field wrote is read in reader processes, off the window's thread: a file there
  // that is not what it should be makes the window wait for nothing.
  const std::filesystem::path folder = folder_->path().toStdString();
  const int width = image_->width, height = image_->height;
  const image::PixelConvention convention = image_->convention;
  platform::RunOffThread(
      this,
      [folder, width, height, convention] {
        auto read = std::make_shared<SolutionResult>(
            ReadSolution(folder / kWcsFile, folder / kMatchesFile));
        std::optional<FieldGeometry> geometry;
        if (read->solution) {
          geometry = DescribeField(read->solution->world, width, height, convention);
        }
        return std::pair{read, geometry};
      },
      [this, generation = generation_, exitedWell, output](auto done) {
        // The generation is still the one given to the star list, so a cancel or time-out during
        // the reading, or a newer solve, makes this result void.
        if (!running_ || generation != generation_ || stopping_) return;
        SolveOutcome outcome;
        // This is the answer unless a case below replaces it, so it also covers a reading that
        // failed altogether and left `done` empty.
        outcome.status = SolveStatus::kMalformedOutput;
        if (done) {
          SolutionResult& read = *done->first;
          switch (read.error) {
            case SolutionError::kNone:
              outcome.status = SolveStatus::kSolved;
              outcome.geometry = done->second;
              // The solution is moved out of the result only now; the geometry was already
              // computed from it on the worker.
              outcome.solution = std::make_shared<const Solution>(std::move(*read.solution));
              break;
            case SolutionError::kNotSolved:
              // No solution after a clean exit means that no match was found; after a bad exit or
              // a crash it is a failure of the program.
              outcome.status = exitedWell ? SolveStatus::kNotSolved : SolveStatus::kFailed;
              break;
            default:
              break;
          }
        }
        if (outcome.status != SolveStatus::kSolved) outcome.detail = output;
        Finish(std::move(outcome));
      });
}

void PlateSolver::FinishWith(SolveStatus status, QStringList packages, QString detail) {
  SolveOutcome outcome;
  outcome.status = status;
  outcome.packages = std::move(packages);
  outcome.detail = std::move(detail);
  Finish(std::move(outcome));
}

// The single end of every solve. running_ is cleared before the signal is queued, so a slot on
// Finished may start the next solve at once. The outcome carries its own image, hints and scale,
// and is not disturbed if a new solve overwrites the members before it is delivered.
void PlateSolver::Finish(SolveOutcome outcome) {
  ticker_.stop();
  grace_.stop();
  outcome.stars = stars_;
  outcome.seconds = clock_.elapsed() / 1000.0;
  outcome.scale = settings_.scale;
  outcome.hints = hints_;
  outcome.image = std::move(image_);
  folder_.reset();
  running_ = false;
  // Always through the event queue, never from inside Start or Cancel: the caller's state is
  // whole by the time it hears.
  QMetaObject::invokeMethod(
      this, [this, outcome = std::move(outcome)] { emit Finished(outcome); }, Qt::QueuedConnection);
}

QString SolveHintsText(const SolveHints& hints) {
  const QString scale =
      QString::fromUtf8("scala attesa %1″/px").arg(Number(hints.expectedScale, 3));
  switch (hints.source) {
    case ScaleSource::kFrameWcs:
      return scale + QString::fromUtf8(", dal WCS del file");
    case ScaleSource::kHeader:
      return scale + QString::fromUtf8(", da pixel e focale dell'intestazione");
    case ScaleSource::kFields:
      return scale + QString::fromUtf8(", da dimensione pixel e ultima focale");
    case ScaleSource::kNone:
      break;
  }
  return QString::fromUtf8("scala sconosciuta: ricerca a tutte le scale");
}

QString SolveOutcomeText(const SolveOutcome& o) {
  switch (o.status) {
    case SolveStatus::kSolved: {
      // A solution can come without a geometry, when DescribeField could not map the centre or its
      // neighbours to the sky; then only the time is given.
      if (!o.geometry) return QString::fromUtf8("Risolta in %1 s.").arg(Number(o.seconds, 1));
      const FieldGeometry& g = *o.geometry;
      QString text =
          QString::fromUtf8(
              "Risolta in %1 s su %2 stelle (%3 riconosciute nel catalogo): scala %4″/px al "
              "centro, l'alto dell'immagine a %5° dal nord verso est, campo %6° × %7°.")
              .arg(Number(o.seconds, 1))
              .arg(o.stars)
              .arg(o.solution ? static_cast<int>(o.solution->matches.size()) : 0)
              .arg(Number(g.scale, 4), Number(g.rotation, 2), Number(g.widthDeg, 2),
                   Number(g.heightDeg, 2));
      if (g.mirrored) text += QString::fromUtf8(" L'immagine è speculare.");
      return text;
    }
    case SolveStatus::kNoSolver:
      return QString::fromUtf8(
                 "Non risolta: solve-field non è installato. Servono i pacchetti Debian %1.")
          .arg(o.packages.join(", "));
    case SolveStatus::kNoIndex: {
      const QString scale = o.scale ? QString::fromUtf8(" (%1-%2″/px)")
                                          .arg(Number(o.scale->low, 2), Number(o.scale->high, 2))
                                    : QString();
      // No packages means that installing something from Debian would not help, so the range
      // served is shown instead. The limits are in arcminutes and are rounded to one and two
      // significant digits: 5.6 would show as 0.09°, and 2000 as 33°.
      if (o.packages.isEmpty()) {
        const QuadRange served = PackagedQuads();
        return QString::fromUtf8(
                   "Non risolta: nessun file indice copre la scala di questa immagine%1, e "
                   "nessun pacchetto Tycho-2 di Debian la copre (servono campi la cui diagonale "
                   "va da circa %2° a %3°).")
            .arg(scale, QString::number(served.low / kArcminutesPerDegree, 'g', 1),
                 QString::number(served.high / kArcminutesPerDegree, 'g', 2));
      }
      return QString::fromUtf8(
                 "Non risolta: nessun file indice copre la scala di questa immagine%1. La "
                 "coprirebbero i pacchetti Debian %2.")
          .arg(scale, o.packages.join(", "));
    }
    case SolveStatus::kTooFewStars:
      return QString::fromUtf8(
                 "Non risolta: troppo poche stelle (%1 trovate, ne servono almeno %2).")
          .arg(o.stars)
          .arg(PlateSolver::kFewestStars);
    case SolveStatus::kNotSolved:
      return QString::fromUtf8(
                 "Non risolta: nessuna corrispondenza con il catalogo su %1 stelle in %2 s. "
                 "Controllare la focale e la dimensione dei pixel, o allargare i limiti di scala.")
          .arg(o.stars)
          .arg(Number(o.seconds, 1));
    case SolveStatus::kTimedOut: {
      const QString text =
          QString::fromUtf8("Non risolta: tempo scaduto dopo %1 s.").arg(Number(o.seconds, 0));
      // A search at every scale is what takes this long; the user is told where a scale comes
      // from, which narrows it to a few indexes.
      if (o.scale) return text;
      return text + QString::fromUtf8(
                        " La ricerca era alla cieca, senza una scala: la danno il WCS o XPIXSZ e "
                        "FOCALLEN dell'intestazione, oppure la dimensione dei pixel con una "
                        "focale già calcolata.");
    }
    case SolveStatus::kCancelled:
      return QString::fromUtf8("Risoluzione annullata.");
    case SolveStatus::kTemporaryFolder:
      return QString::fromUtf8(
          "Non risolta: impossibile scrivere nella cartella temporanea (sola lettura o piena).");
    case SolveStatus::kMalformedOutput:
      return QString::fromUtf8("Non risolta: solve-field ha scritto una soluzione illeggibile.");
    case SolveStatus::kFailed:
      return QString::fromUtf8(
          "Non risolta: solve-field non si è avviato o è terminato con un "
          "errore.");
    case SolveStatus::kIndexesUnread:
      return QString::fromUtf8(
          "Non risolta: non è stato possibile leggere i file indice (il lettore dei file non ha "
          "risposto); riprovare.");
  }
  // Each status returns inside the switch, so this is reached only by a value outside the
  // enumeration.
  return {};
}

QString SolveOutcomeWithDetails(const SolveOutcome& outcome, int lines) {
  QString text = SolveOutcomeText(outcome);
  if (outcome.detail.isEmpty()) return text;
  QStringList detail = outcome.detail.split('\n', Qt::SkipEmptyParts);
  // The end is kept, as the latest lines matter most: of 12 lines with `lines` at 3, mid(9) leaves
  // the last three, and the ellipsis before them shows that some were dropped. Zero keeps them
  // all.
  if (lines > 0 && detail.size() > lines) {
    detail = detail.mid(detail.size() - lines);
    detail.prepend(QString::fromUtf8("…"));
  }
  return text + QString::fromUtf8("\nDettagli: ") + detail.join('\n');
}

}  // namespace solving
