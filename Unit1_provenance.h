#pragma once

// Where each field's text came from, and whether that still holds: typed, measured on a frame,
// from a frame's WCS, from the catalogue through a solve, or from a frame's header. A field
// remembers which opening of a frame, which placing of a mark and which solve it came from; the
// viewer counts each of them up, so that a field can tell when its source has moved on.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

#include "Unit1_fields.h"

enum class FieldSource { kTyped, kMeasured, kWcs, kCatalogue, kHeader };

struct Provenance {
  FieldSource source = FieldSource::kTyped;
  QString image;                  // the frame's name, where one was open
  std::uint64_t imageSerial = 0;  // the opening of the frame shown when it was written; 0: none
  int star = -1;                  // the mark it came from, 0 or 1
  std::uint64_t markSerial = 0;   // that mark's placing
  std::uint64_t solveSerial = 0;  // the solve, for the catalogue's
  bool blank = false;             // typed and empty: nothing to mix
};

// What the viewer shows now.
struct Holding {
  QString image;
  std::uint64_t imageSerial = 0;
  std::array<std::uint64_t, 2> markSerial{};
  std::uint64_t solveSerial = 0;
};

// "misurato su «a.fits», stella 1", in one short line.
QString SourceLine(const Provenance& p);

// Why the source no longer holds, or nothing while it does.
std::optional<QString> StaleReason(const Provenance& p, const Holding& now);

// The provenances of the eight star fields, by the table's order.
using StarProvenances = std::array<std::array<Provenance, 4>, 2>;

// What a press would mix: X and Y of one frame with AR and Dec of another, one star's AR and Dec
// taken at another position than its X and Y, AR and Dec typed for another frame than the one
// measured. Empty when nothing is mixed.
QStringList MixReasons(const StarProvenances& stars);

// Where the fields of a press came from, in one line, for the result's details.
QString SourcesSummary(const StarProvenances& stars, const Provenance& pixelSize);
