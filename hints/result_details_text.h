#pragma once

#include <QString>

#include <optional>

#include "calculation/focal_length_uncertainty.h"
#include "calculation/sky_distance.h"

// What the result field tells beside its number: the image scale, on the sphere first when it
// gives another focal length. `shown` is the result field's text.
QString ResultDetailsText(const ResultDetails& details, const QString& shown);

// The warning when the sphere's focal length differs from the shown one by more than 1 %.
std::optional<QString> SphereWarning(const ResultDetails& details, double shown,
                                     const QString& shownText);

struct UncertaintySource {
  bool measured = false;  // the centres' own errors, from the image; otherwise 0.1 px each
  double firstError = 0, secondError = 0;  // along the baseline, pixels
  double baseline = 0;                     // pixels
};

// «Con ±0.1 px su ciascuna stella: ±1.1 mm (±0.05 %)», and a short baseline's note.
QString UncertaintyText(const FocalLengthUncertainty& uncertainty, const UncertaintySource& source);

// What a plate solution says beside the result: its scale at the image's centre and along the
// two stars' baseline, and the focal lengths they give with the pixel size, 206.265 x um / scale,
// to 0.1 mm, with the error that the scale's `relativeError` gives them where it is known.
QString SolutionScaleText(double centreScale, std::optional<double> baselineScale,
                          double pixelSizeMm, std::optional<double> relativeError = std::nullopt);
