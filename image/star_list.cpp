#include "image/star_list.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "image/detail/detection.h"
#include "image/detail/flat_top.h"
#include "image/detail/lone_pixel.h"
#include "image/detail/measure_aimed.h"
#include "image/detail/neighbour_peaks.h"
#include "image/detail/parallel.h"
#include "image/measure_star.h"

namespace image {

namespace {

constexpr int kCell = 64;
// Each cell's sky from every third pixel of every third row: about 450 samples, enough for a
// median and a MAD to a few per cent, at a ninth of the cost.
constexpr int kSampleStep = 3;
// Beyond this many candidates a frame is mostly nebula or noise: the brightest are measured.
constexpr std::size_t kCandidatesPerStar = 4;
// One bright pixel measures 2/sqrt(pi) = 1.13 px wide: a peak fitted narrower than this may be
// one, which its neighbours then tell (detection.h).
constexpr double kHotPixelWidth = 1.2;
// Wider than this many times the stars' median width is not a star; the median wants a few.
constexpr double kExtendedWidth = 2.5;
constexpr std::size_t kLeastForWidth = 20;

struct CellSky {
  float level;
  float threshold;  // for the 3 x 3 mean, held to a mosaic's own noise (MeanOfNineNoise)
  float noise;      // of one pixel
};

CellSky SkyOfCell(const ImageView& view, int left, int top) {
  std::vector<float> samples;
  samples.reserve((kCell / kSampleStep + 1) * (kCell / kSampleStep + 1));
  for (int y = top; y < std::min(view.height + 1, top + kCell); y += kSampleStep) {
    for (int x = left; x < std::min(view.width + 1, left + kCell); x += kSampleStep) {
      const float v = view.At(x, y);
      if (!std::isnan(v)) samples.push_back(v);
    }
  }
  if (samples.size() < 8) return {0, INFINITY, INFINITY};
  auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  const float median = *middle;
  for (float& v : samples) v = std::abs(v - median);
  std::nth_element(samples.begin(), middle, samples.end());
  // A MAD of 0 (quantised or flat data) still leaves a threshold above the median.
  const float sigma = std::max(1.4826f * *middle, 0.5f);
  // On a colour mosaic the list would otherwise fill with its noise's bumps: a hundred on an
  // empty sky of 600 x 400.
  return {median, median + static_cast<float>(DetectionMargin(sigma, view.mosaicLuminance)), sigma};
}

struct Candidate {
  int x, y;
  float height;  // of the 3 x 3 mean above the cell's sky
};

float MeanOf3x3(const ImageView& view, int x, int y) {
  float sum = 0;
  for (int j = y - 1; j <= y + 1; ++j) {
    float three[3];
    const float* row = view.Row(j, x - 1, 3, three);
    sum += row[0] + row[1] + row[2];
  }
  return sum / 9;  // NaN where any pixel is blank: such peaks are not taken
}

// Where a candidate is measured from: the middle of its flat top, where it is the first pixel
// of a saturated core's, since the centre must lie within the measurement's search radius. On a
// calibrated frame a clipped top's places lie within kFlatTopDepth of one another, not at one
// level.
std::pair<double, double> MeasuredFrom(const ImageView& view, const Candidate& c,
                                       const CellSky& sky) {
  constexpr int kReach = 32;
  const PixelBox box = {std::max(2, c.x - kReach), std::min(view.width - 1, c.x + kReach),
                        std::max(2, c.y - kReach), std::min(view.height - 1, c.y + kReach)};
  return MiddleOfFlatTop([&](int x, int y) { return MeanOf3x3(view, x, y); }, box, c.x, c.y,
                         FlatTopDepth(c.height, sky.noise).value_or(0));
}

// Whether a saturated star's centre lies on the flat top its candidate peak stands on: found
// from the wings, it is anywhere within that top, however far from the top's first corner the
// peak search stopped at.
bool OnTheSameFlatTop(const ImageView& view, int x, int y, const StarMeasurement& m,
                      std::optional<double> saturation) {
  float top = -INFINITY;
  for (int j = std::max(1, y - 1); j <= std::min(view.height, y + 1); ++j) {
    for (int i = std::max(1, x - 1); i <= std::min(view.width, x + 1); ++i) {
      top = std::max(top, view.At(i, j));
    }
  }
  const long cx = std::lround(m.x), cy = std::lround(m.y);
  if (cx < 1 || cy < 1 || cx > view.width || cy > view.height) return false;
  // Within the depth a calibration leaves on a clipped top.
  const double highest = saturation ? std::min<double>(top, *saturation) : top;
  const double level = highest - kFlatTopDepth * (highest - m.background);
  return view.At(static_cast<int>(cx), static_cast<int>(cy)) >= level;
}

// How far from a brighter star a bump on its light is looked for: a bright star's diffraction
// spikes run out some hundreds of pixels.
constexpr double kBumpReach = 400;
// How far from a bump its ridge is looked at: beyond a star's core, within a spike's length.
constexpr double kRidgeStep = 3;
// A spike holds a few hundredths of its star's peak at most: its bumps stand out of the sky only
// beside a star this many times as high, or clipped.
constexpr double kSpikeSource = 20;
// The share of a bump's height that its ridge keeps outwards, past it: out where a spike is
// faint, a bump is mostly its noise.
constexpr double kRidgeShare = 0.3;

// The 3 x 3 mean at (x, y), rounded to a pixel a pixel in from the edge; NaN beyond the image.
double MeanNear(const ImageView& view, double x, double y) {
  const long i = std::lround(x), j = std::lround(y);
  if (i < 2 || j < 2 || i > view.width - 1 || j > view.height - 1) return NAN;
  return MeanOf3x3(view, static_cast<int>(i), static_cast<int>(j));
}

// Whether `s` is a bump on a ridge of light out from `brighter`, not a star: a reflector's
// diffraction spike, whose noise raises peaks of the 3 x 3 mean along it. Four things tell it: the
// brighter star is clipped or kSpikeSource times as high; the light goes on outwards past the
// bump, at kRidgeShare of its height and more, and to either side falls to under half of that; and
// the bump does not stand out of the valley towards the brighter star, by the rule that tells a
// neighbour from a bump on a star's wing. A star, however faint and on whatever nebula, falls away
// on all sides alike. Two bright synthetic stars with four spikes each listed 41 such "stars", as
// bright as real ones, and now 1; on sixteen of stellarium's pictures, 19 of 4588 listed stars
// are left out, 9 of them in m24's crowded star cloud.
// `here`, `there`: each one's MeanNear.
bool IsBumpOf(const ImageView& view, const ListedStar& s, double here, const ListedStar& brighter,
              double there, const CellSky& sky, double perSignal) {
  const double dx = brighter.x - s.x, dy = brighter.y - s.y, d = std::hypot(dx, dy);
  if (!(d > kRidgeStep) || d > kBumpReach) return false;
  const double height = here - sky.level;
  if (!(height > 0)) return false;
  if (!brighter.saturated && !(there - sky.level >= kSpikeSource * height)) return false;
  const double ux = dx / d, uy = dy / d;
  const double outwards = MeanNear(view, s.x - kRidgeStep * ux, s.y - kRidgeStep * uy) - sky.level;
  const double left = MeanNear(view, s.x - kRidgeStep * uy, s.y + kRidgeStep * ux) - sky.level;
  const double right = MeanNear(view, s.x + kRidgeStep * uy, s.y - kRidgeStep * ux) - sky.level;
  if (!(outwards >= kRidgeShare * height && left < 0.5 * outwards && right < 0.5 * outwards)) {
    return false;
  }
  const auto mean = [&](int i, int j) { return double{MeanOf3x3(view, i, j)}; };
  const PeakNoise noise{sky.level, sky.noise, perSignal};
  const auto place = [&](double v, int size) {
    return static_cast<int>(std::clamp<long>(std::lround(v), 2, size - 1));
  };
  const double dip =
      DipBetween(mean, place(s.x, view.width), place(s.y, view.height),
                 place(brighter.x, view.width), place(brighter.y, view.height), here);
  return !StandsApart(here, dip, height, MeanNoiseAt(noise, here, view.mosaicLuminance));
}

}  // namespace

std::vector<ListedStar> FindStars(const Image& image, std::size_t count) {
  const ImageView view = ViewOf(image);
  if (count == 0 || view.width < 5 || view.height < 5) return {};
  const int columns = (view.width + kCell - 1) / kCell, rows = (view.height + kCell - 1) / kCell;
  std::vector<CellSky> cells(static_cast<std::size_t>(columns) * rows);
  InParallel(cells.size(), [&](unsigned, std::size_t first, std::size_t last) {
    for (std::size_t c = first; c < last; ++c) {
      const int cx = static_cast<int>(c % columns), cy = static_cast<int>(c / columns);
      cells[c] = SkyOfCell(view, 1 + cx * kCell, 1 + cy * kCell);
    }
  });
  const auto cellAt = [&](int x, int y) -> const CellSky& {
    return cells[static_cast<std::size_t>((y - 1) / kCell) * columns +
                 static_cast<std::size_t>((x - 1) / kCell)];
  };

  // Local maxima of the 3 x 3 mean, each the first pixel of its flat top where it has one.
  std::vector<Candidate> candidates;
  std::mutex merge;
  const std::size_t inner = static_cast<std::size_t>(view.height - 4);
  InParallel(inner, [&](unsigned, std::size_t first, std::size_t last) {
    std::vector<Candidate> found;
    std::vector<float> scratch(view.words ? static_cast<std::size_t>(view.width) : 0);
    for (std::size_t row = first; row < last; ++row) {
      const int y = static_cast<int>(row) + 3;
      const float* values = view.Row(y, 1, static_cast<std::size_t>(view.width), scratch.data());
      for (int x = 3; x <= view.width - 2; ++x) {
        const CellSky& sky = cellAt(x, y);
        if (!(values[x - 1] > sky.threshold)) continue;  // cheap test on the pixel itself
        const float here = MeanOf3x3(view, x, y);
        if (!(here > sky.threshold)) continue;
        const auto mean = [&](int i, int j) { return MeanOf3x3(view, i, j); };
        if (IsPeakOf(mean, x, y)) found.push_back({x, y, here - sky.level});
      }
    }
    const std::lock_guard<std::mutex> lock(merge);
    candidates.insert(candidates.end(), found.begin(), found.end());
  });
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.height != b.height ? a.height > b.height : (a.y != b.y ? a.y < b.y : a.x < b.x);
  });
  candidates.resize(std::min(candidates.size(), kCandidatesPerStar * count));

  std::vector<StarMeasurement> measured(candidates.size());
  std::vector<std::pair<double, double>> from(candidates.size());
  InParallel(candidates.size(), [&](unsigned, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      from[i] = MeasuredFrom(view, candidates[i], cellAt(candidates[i].x, candidates[i].y));
      // The star at the candidate, without the look for a faint star on a brighter one's wing
      // that a click is given: the list wants the stars that stand out, and that look, for every
      // candidate beside a clipped star, tripled the time on some pictures.
      std::optional<MoffatFit> profile;
      measured[i] = MeasureAimed(view, from[i].first, from[i].second, kLeastSearchRadius,
                                 image.facts.saturation, image.facts.gain, profile);
    }
  });

  std::vector<ListedStar> stars;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const StarMeasurement& m = measured[i];
    if (m.error != MeasureError::kNone || !(m.fwhm > 0)) continue;
    // Narrow enough to be one pixel: kept only where its neighbours share its light.
    const Candidate& c = candidates[i];
    if (m.fwhm <= kHotPixelWidth &&
        LonePixelNear(view, c.x, c.y, cellAt(c.x, c.y).level, cellAt(c.x, c.y).noise)) {
      continue;
    }
    // A centre that left its own peak was pulled by a neighbour: a solver is better without it.
    const double moved = std::hypot(m.x - from[i].first, m.y - from[i].second);
    const bool onItsPeak =
        moved <= std::max(1.5, 0.5 * m.fwhm) ||
        (m.saturated && OnTheSameFlatTop(view, c.x, c.y, m, image.facts.saturation));
    if (!onItsPeak) continue;
    // A saturated core hides most of a bright star's light: its wings' profile tells how bright
    // it is, so that the brightest come first, as a catalogue match wants them.
    const double brightness = m.saturated ? std::max(m.flux, m.profileFlux) : m.flux;
    stars.push_back({m.x, m.y, brightness, m.fwhm, m.saturated});
  }
  // Nebulae's knots and galaxies are wider than the frame's stars: a catalogue of stars has none
  // of them. The stars' width is the median of what was measured, saturated stars apart.
  std::vector<double> widths;
  for (const ListedStar& s : stars) {
    if (!s.saturated) widths.push_back(s.fwhm);
  }
  if (widths.size() >= kLeastForWidth) {
    auto middle = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2);
    std::nth_element(widths.begin(), middle, widths.end());
    const double widest = kExtendedWidth * std::max(*middle, 1.0);
    std::erase_if(stars, [&](const ListedStar& s) { return !s.saturated && s.fwhm > widest; });
  }
  std::stable_sort(stars.begin(), stars.end(),
                   [](const ListedStar& a, const ListedStar& b) { return a.flux > b.flux; });
  // Two peaks of one star (a doughnut, a saturated plateau) converge on one centre: keep one.
  // Nor is a bump on a brighter star's light a star of its own.
  const double perSignal = image.facts.gain ? 1 / *image.facts.gain : 0;
  std::vector<ListedStar> distinct;
  std::vector<double> distinctMeans;  // each one's MeanNear, read once for all the stars after it
  for (const ListedStar& s : stars) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const ListedStar& d) {
      return std::hypot(d.x - s.x, d.y - s.y) < std::max(1.5, 0.5 * d.fwhm);
    });
    if (seen) continue;
    const double here = MeanNear(view, s.x, s.y);
    const CellSky& sky =
        cellAt(static_cast<int>(std::clamp<long>(std::lround(s.x), 1, view.width)),
               static_cast<int>(std::clamp<long>(std::lround(s.y), 1, view.height)));
    bool bump = false;
    for (std::size_t k = 0; k < distinct.size() && !bump; ++k) {
      bump = IsBumpOf(view, s, here, distinct[k], distinctMeans[k], sky, perSignal);
    }
    if (bump) continue;
    distinct.push_back(s);
    distinctMeans.push_back(here);
    if (distinct.size() == count) break;
  }
  return distinct;
}

}  // namespace image
