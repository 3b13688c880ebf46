/*
 * Runs the command-line solve from arguments to exit status. The options are read first, then the
 * image is loaded, and a failure in either ends the run before a solver exists. The solver reports
 * through its Finished signal, so the function starts it, enters the Qt event loop and goes on
 * once the handler has stored the outcome and quit the loop. SIGINT and SIGTERM reach the same
 * loop through a pipe and become a Cancel. The report is then built and printed to stdout, as text
 * or JSON.
 */
#include "headless/solve_command.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <span>
#include <variant>

#include "headless/solve_options.h"
#include "headless/solve_report.h"
#include "image/image.h"
#include "solving/plate_solver.h"

namespace headless {

namespace {

void Print(std::FILE* to, const QByteArray& text) {
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), to);
  std::fflush(to);
}

// Ctrl+C or a stop from a script: solve-field, in a process group of its own, is asked to stop
// and then ended, and its private folder goes, as for a cancel in the window.
int interruptPipe[2] = {-1, -1};
// Runs in signal context, where only async-signal-safe calls such as write are allowed. It
// therefore leaves one byte in the pipe, and the notifier's slot does the cancelling in the event
// loop.
void Interrupted(int) {
  const char byte = 1;
  (void)!write(interruptPipe[1], &byte, 1);
}

void CancelOnInterrupt(solving::PlateSolver& solver, QObject* owner) {
  // Without a pipe no handler is installed, and the signals keep the effect they had. Both ends
  // are non-blocking: a full pipe cannot stall the handler, and the read loop below ends when the
  // pipe is empty.
  if (pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [&solver] {
    char byte;
    // Empties the pipe, since the notifier would fire again for as long as bytes remain. Several
    // signals waiting together give one Cancel.
    while (read(interruptPipe[0], &byte, 1) > 0) {
    }
    solver.Cancel();
  });
  // The handlers go in last, when the pipe they write to and its reader already exist.
  struct sigaction action {};
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int RunSolveCommand(int& argc, char** argv) {
  const auto read = ReadSolveOptions(std::span(argv, static_cast<std::size_t>(argc)));
  if (const std::string* wrong = std::get_if<std::string>(&read)) {
    Print(stderr, QByteArray("focale: ") + wrong->c_str() + "\n" + kSolveUsage.data());
    return kBadOptions;
  }
  const SolveOptions& options = std::get<SolveOptions>(read);
  // Built after the options are read, because QCoreApplication may remove arguments it recognises.
  // It also keeps a reference to argc, which is why argc is passed by reference.
  QCoreApplication application(argc, argv);

  image::LoadResult loaded = image::LoadImage(options.file);
  if (!loaded.image) {
    QString message =
        QString::fromUtf8("Impossibile aprire «%1»: %2.")
            .arg(QString::fromStdString(options.file),
                 QString::fromStdString(image::RefusalText(loaded.error, options.file)));
    if (!loaded.detail.empty()) {
      message += QString::fromUtf8(" Dettagli: %1").arg(QString::fromStdString(loaded.detail));
    }
    // With --json a refusal goes to stdout too, so a script finds its JSON on one stream whatever
    // the result.
    Print(options.json ? stdout : stderr,
          options.json ? RefusalJson(options.file, message) : (message + '\n').toUtf8());
    return kUnreadable;
  }
  auto frame = std::make_shared<const image::Image>(std::move(*loaded.image));
  // Declared before the solver because the hint sources point into it; it has to stay alive and
  // unmoved while the solve runs.
  const std::optional<image::WorldCoordinates> wcs =
      frame->wcs.empty() ? std::nullopt : image::WorldCoordinates::FromHeader(frame->wcs);

  solving::PlateSolver solver;
  solving::SolveOutcome outcome;
  QObject::connect(&solver, &solving::PlateSolver::Finished, &application,
                   [&](const solving::SolveOutcome& finished) {
                     outcome = finished;
                     QCoreApplication::quit();
                   });
  CancelOnInterrupt(solver, &application);
  solving::HintSources sources;
  sources.frameWcs = wcs ? &*wcs : nullptr;
  sources.fieldPixelSizeMm = options.pixelMm;
  solver.Start(frame, sources, {});
  QCoreApplication::exec();

  const SolveReport report = MakeReport(options, *frame, wcs, std::move(outcome));
  Print(stdout, options.json ? ReportJson(report) : ReportText(report).toUtf8());
  // The exit status follows the solve alone: a star that could not be measured or a failed
  // calculation does not change it.
  return report.outcome.status == solving::SolveStatus::kSolved ? kSolved : kNotSolved;
}

}  // namespace headless
