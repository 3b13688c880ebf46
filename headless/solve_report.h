#pragma once

// What the command line's solve found, and the two ways it is told: Italian text for a person, and
// one JSON object with English keys for a script. Numbers are written with full stops in every
// locale.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "headless/solve_options.h"
#include "image/measure_star.h"
#include "image/world_coordinates.h"
#include "solving/plate_solver.h"

namespace headless {

// A star of --stelle: where it was asked for, what its measurement gave, and its sky position
// (a catalogue star's where the solve matched it, otherwise the solution's or the file's WCS).
struct StarResult {
  StarSeed seed;
  image::StarMeasurement measurement;
  std::optional<image::SkyPosition> sky;
  bool catalogue = false;
};

struct SolveReport {
  std::string file;  // as named on the command line
  int width = 0, height = 0;
  solving::SolveOutcome outcome;
  std::optional<double> pixelMm;             // for the focal length: --pixel, or the header's
  std::string pixelSource;                   // "--pixel", or the header's keyword
  std::optional<double> focalLengthMm;       // the solution's scale at the centre with that pixel
  std::optional<image::SkyPosition> centre;  // of the frame, by the solution
  std::vector<StarResult> stars;             // with --stelle
  // With --stelle: the nine fields' texts given to the calculation, in the window's order, and
  // its result as the window's button shows it (the focal length, or the error box's message).
  std::array<std::string, 9> fields;
  std::string calculationText;
  bool calculationFailed = false;
};

// Measures the stars of `options` and runs the calculation on them, once the solve is over.
SolveReport MakeReport(const SolveOptions& options, const image::Image& frame,
                       const std::optional<image::WorldCoordinates>& frameWcs,
                       solving::SolveOutcome outcome);

QString ReportText(const SolveReport& report);
QByteArray ReportJson(const SolveReport& report);

// The JSON of a file that could not be read: its name, "status": "unreadable" and the message.
QByteArray RefusalJson(const std::string& file, const QString& message);

}  // namespace headless
