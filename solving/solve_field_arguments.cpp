#include "solving/solve_field_arguments.h"

#include <cmath>

#include "calculation/arcseconds_per_radian.h"
#include "calculation/plain_number.h"
#include "solving/xylist.h"

namespace solving {

namespace {

// Shortest text that reads back as the same double, with a full stop in every locale: hints must
// not drift in the printing.
std::string Number(double value) { return RoundTripText(value); }

std::string InDirectory(const SolveRequest& request, const char* name) {
  return request.directory + "/" + name;
}

}  // namespace

std::optional<ScaleBounds> ScaleBoundsFor(double pixelSizeMm, double focalLengthMm,
                                          double fraction) {
  if (!(pixelSizeMm > 0 && focalLengthMm > 0 && std::isfinite(pixelSizeMm) &&
        std::isfinite(focalLengthMm) && fraction >= 0 && fraction < 1)) {
    return std::nullopt;
  }
  const double scale = kArcsecondsPerRadian * pixelSizeMm / focalLengthMm;
  return ScaleBounds{scale * (1 - fraction), scale * (1 + fraction)};
}

std::vector<std::string> SolveFieldArguments(const SolveRequest& request) {
  std::vector<std::string> arguments = {
      "--no-plots", "--overwrite", "--dir", request.directory, "--temp-dir", request.directory,
      "--out", "solution",
      // Only the WCS and the matched stars are read; nothing else is written.
      "--wcs", InDirectory(request, kWcsFile), "--corr", InDirectory(request, kMatchesFile),
      "--new-fits", "none", "--index-xyls", "none", "--rdls", "none", "--match", "none", "--solved",
      "none", "--temp-axy", "--cancel", InDirectory(request, kCancelFile),
      // The reference pixel at the centre, where the scale is read.
      "--crpix-center", "--cpulimit", std::to_string(request.cpuLimitSeconds), "--width",
      std::to_string(request.width), "--height", std::to_string(request.height), "--x-column",
      kXColumn, "--y-column", kYColumn, "--sort-column", kFluxColumn};
  if (request.scale) {
    arguments.insert(arguments.end(),
                     {"--scale-units", "arcsecperpix", "--scale-low", Number(request.scale->low),
                      "--scale-high", Number(request.scale->high)});
  }
  if (request.position) {
    arguments.insert(arguments.end(),
                     {"--ra", Number(request.position->ra), "--dec", Number(request.position->dec),
                      "--radius", Number(request.position->radius)});
  }
  if (!request.config.empty()) arguments.insert(arguments.end(), {"--config", request.config});
  // After "--", a list whose name began with "-" is still a file.
  arguments.insert(arguments.end(), {"--", request.xylist});
  return arguments;
}

}  // namespace solving
