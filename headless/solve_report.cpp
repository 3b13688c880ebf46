/*
 * Gathers what a plate solve found into one report, then writes that report as Italian text or as
 * JSON. MakeReport comes first: it settles the pixel size, derives the focal length and the
 * frame's centre, and for requested stars measures each one, gives it a sky position and runs the
 * focal length calculation on the resulting field texts. ReportText and ReportJson read the
 * finished report and work out no results of their own, so both tell the same findings.
 * RefusalJson needs no report and serves a frame that could not be opened.
 */
#include "headless/solve_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <exception>

#include "calculation/focal_length.h"
#include "calculation/plain_number.h"
#include "calculation/sky_distance.h"
#include "hints/field_texts.h"
#include "platform/error_box_text.h"
#include "solving/solve_hints.h"

namespace headless {

namespace {

QString Fixed(double value, int decimals) {
  return QString::fromStdString(FixedText(value, decimals));
}

// These keys are what scripts compare against, so changing one changes the program's output
// format. The switch has no default, which lets a compiler warn when a new status has no key.
const char* StatusKey(solving::SolveStatus status) {
  switch (status) {
    case solving::SolveStatus::kSolved:
      return "solved";
    case solving::SolveStatus::kNoSolver:
      return "no_solver";
    case solving::SolveStatus::kNoIndex:
      return "no_index";
    case solving::SolveStatus::kIndexesUnread:
      return "indexes_unread";
    case solving::SolveStatus::kTooFewStars:
      return "too_few_stars";
    case solving::SolveStatus::kNotSolved:
      return "not_solved";
    case solving::SolveStatus::kTimedOut:
      return "timed_out";
    case solving::SolveStatus::kCancelled:
      return "cancelled";
    case solving::SolveStatus::kTemporaryFolder:
      return "temporary_folder";
    case solving::SolveStatus::kMalformedOutput:
      return "malformed_output";
    case solving::SolveStatus::kFailed:
      return "failed";
  }
  // Reached for a value outside the enumerators, which a switch without a default lets through.
  return "failed";
}

// The key for kFields is "pixel_size", unlike its enumerator. kNone breaks out to the last return,
// which also answers for a value outside the enumerators.
const char* HintKey(solving::ScaleSource source) {
  switch (source) {
    case solving::ScaleSource::kFrameWcs:
      return "frame_wcs";
    case solving::ScaleSource::kHeader:
      return "header";
    case solving::ScaleSource::kFields:
      return "pixel_size";
    case solving::ScaleSource::kNone:
      break;
  }
  return "none";
}

// The sky position of a measured centre: the catalogue star the solve matched there, or the
// solution's WCS, or the file's own; as the viewer offers them.
void NameStar(StarResult& star, const solving::SolveOutcome& outcome,
              const std::optional<image::WorldCoordinates>& frameWcs) {
  const image::StarMeasurement& m = star.measurement;
  // Without a measured centre there is nothing to look up, so the sky position stays empty even
  // when the frame has a WCS.
  if (m.error != image::MeasureError::kNone) return;
  const solving::Solution* solution = outcome.solution.get();
  if (solution) {
    // The reach grows with the star's own width: a FWHM of 4 px passes 6 px. A match returns at
    // once, so that the WCS position below does not replace the catalogue's.
    if (const auto match = solving::NearestMatch(*solution, m.x, m.y, 1.5 * m.fwhm)) {
      star.sky = image::SkyPosition{match->ra, match->dec};
      star.catalogue = true;
      return;
    }
  }
  // A solution's WCS takes precedence over the one the file came with. With neither, the pointer
  // is null and the star is left without a sky position.
  const image::WorldCoordinates* world = solution   ? &solution->world
                                         : frameWcs ? &*frameWcs
                                                    : nullptr;
  if (world) star.sky = world->PixelToSky(m.x, m.y);
}

// Fills the nine texts by position: AR, Dec, X and Y of the first star in 0 to 3, of the second in
// 4 to 7, and the pixel size in 8. Two stars at most may be in the report, since a third would
// start at 8 and run past the array. A value that is not known leaves its text empty, and the
// calculation is run all the same.
void RunCalculation(SolveReport& report, const SolveOptions& options) {
  for (std::size_t i = 0; i < report.stars.size(); ++i) {
    const StarResult& star = report.stars[i];
    std::string* field = &report.fields[4 * i];
    if (star.sky) {
      field[0] = SkyFieldText(star.sky->ra);
      field[1] = SkyFieldText(star.sky->dec);
    }
    if (star.measurement.error == image::MeasureError::kNone) {
      field[2] = CentreFieldText(star.measurement.x);
      field[3] = CentreFieldText(star.measurement.y);
    }
  }
  // The pixel size as it would stand in its field: as typed, or as the viewer offers it.
  if (options.pixelText) {
    // The typed text goes in rather than the number read from it, so the calculation sees the
    // user's own digits.
    report.fields[8] = *options.pixelText;
  } else if (report.pixelMm) {
    report.fields[8] = PixelSizeFieldText(*report.pixelMm);
  }
  const auto& f = report.fields;
  // A calculation that throws does not stop the report: its message, read as Latin-1, takes the
  // result's place and the flag tells the two apart.
  try {
    report.calculationText =
        ComputeFocalLengthResult({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]}).text;
  } catch (const std::exception& failure) {
    report.calculationText =
        platform::ErrorBoxText(QString::fromLatin1(failure.what())).toStdString();
    report.calculationFailed = true;
  }
}

// An absent value becomes an explicit null, so its key stays in the object.
QJsonValue Optional(const std::optional<double>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// The order of the steps matters: the pixel size must be settled before the focal length, and the
// stars must be measured and named before the calculation reads them.
SolveReport MakeReport(const SolveOptions& options, const image::Image& frame,
                       const std::optional<image::WorldCoordinates>& frameWcs,
                       solving::SolveOutcome outcome) {
  SolveReport report;
  report.file = options.file;
  report.width = frame.width;
  report.height = frame.height;
  // The parameter is moved from here on, so what follows reads the outcome through the report.
  report.outcome = std::move(outcome);
  // The command line's pixel size wins over the header's. With neither, both the size and its
  // source stay empty, and so does the focal length.
  if (options.pixelMm) {
    report.pixelMm = options.pixelMm;
    report.pixelSource = "--pixel";
  } else if (const auto header = solving::PixelSizeOf(frame.facts)) {
    report.pixelMm = header->asWrittenMm;
    report.pixelSource = frame.facts.pixelSizeKeyword;
  }
  const solving::SolveOutcome& o = report.outcome;
  if (o.status == solving::SolveStatus::kSolved && o.solution) {
    if (o.geometry && report.pixelMm) {
      report.focalLengthMm = FocalLengthFromScale(*report.pixelMm, o.geometry->scale);
    }
    // Pixels count from 1 with their centres on whole numbers, so the middle of 100 columns is
    // (100 + 1) / 2.0 = 50.5, between columns 50 and 51. Dividing by 2 as an integer would give
    // 50.
    report.centre = o.solution->world.PixelToSky((frame.width + 1) / 2.0, (frame.height + 1) / 2.0);
  }
  // This does not depend on the solve's success: after a failed one the stars are still measured,
  // and the file's own WCS may place them.
  if (options.stars) {
    for (const StarSeed& seed : *options.stars) {
      StarResult star;
      star.seed = seed;
      star.measurement = image::MeasureStar(frame, seed.x, seed.y);
      NameStar(star, o, frameWcs);
      // A star whose measurement failed is kept too, so that the second star keeps its number and
      // its four fields.
      report.stars.push_back(star);
    }
    RunCalculation(report, options);
  }
  return report;
}

QString ReportText(const SolveReport& r) {
  const solving::SolveOutcome& o = r.outcome;
  QStringList lines;
  lines << QString::fromUtf8("%1: %2 × %3 pixel")
               .arg(QString::fromStdString(r.file))
               .arg(r.width)
               .arg(r.height);
  lines << QString::fromUtf8("Suggerimento: %1.").arg(solving::SolveHintsText(o.hints));
  lines << (o.status != solving::SolveStatus::kSolved ? solving::SolveOutcomeWithDetails(o)
                                                      : solving::SolveOutcomeText(o));
  if (o.geometry) {
    const solving::FieldGeometry& g = *o.geometry;
    lines << QString::fromUtf8("Scala al centro: %1″/px").arg(Fixed(g.scale, 4));
    // A focal length is set only when a pixel size is known, which is why the pixel size can be
    // read here without a test of its own.
    if (r.focalLengthMm) {
      lines << QString::fromUtf8("Focale: %1 mm (pixel di %2 mm, da %3)")
                   .arg(Fixed(*r.focalLengthMm, 1),
                        QString::fromStdString(PixelSizeFieldText(*r.pixelMm)),
                        QString::fromStdString(r.pixelSource));
    } else {
      lines << QString::fromUtf8(
          "Focale: serve la dimensione del pixel (--pixel MM, o XPIXSZ nell'intestazione)");
    }
    // The last placeholder is filled with nothing when the image is not mirrored.
    lines << QString::fromUtf8("Campo: %1° × %2°, rotazione %3° dal nord verso est%4")
                 .arg(Fixed(g.widthDeg, 3), Fixed(g.heightDeg, 3), Fixed(g.rotation, 2),
                      g.mirrored ? QString::fromUtf8(", speculare") : QString());
  }
  if (r.centre) {
    lines << QString::fromUtf8("Centro: AR %1°  Dec %2°")
                 .arg(QString::fromStdString(SkyFieldText(r.centre->ra)),
                      QString::fromStdString(SkyFieldText(r.centre->dec)));
  }
  for (std::size_t i = 0; i < r.stars.size(); ++i) {
    const StarResult& s = r.stars[i];
    const image::StarMeasurement& m = s.measurement;
    QString line = QString::fromUtf8("Stella %1").arg(i + 1);
    // A failed measurement has no centre to show, so the line gives the place asked for and the
    // reason, and the rest is skipped.
    if (m.error != image::MeasureError::kNone) {
      lines << line + QString::fromUtf8(" (%1, %2): %3")
                          .arg(Fixed(s.seed.x, 1), Fixed(s.seed.y, 1),
                               QString::fromUtf8(image::MeasureErrorText(m.error)));
      continue;
    }
    line += QString::fromUtf8(": X %1 ± %2  Y %3 ± %4  FWHM %5 px  SNR %6")
                .arg(Fixed(m.x, 3), Fixed(m.xError, 3), Fixed(m.y, 3), Fixed(m.yError, 3),
                     Fixed(m.fwhm, 2), Fixed(m.snr, 0));
    if (m.saturated) line += QString::fromUtf8("  (satura)");
    if (m.centreOfLight) line += QString::fromUtf8("  (centro dal baricentro del nucleo)");
    if (m.skyCutToBlack) line += QString::fromUtf8("  (fondo cielo tagliato al nero)");
    // A measured star may still have no sky position, as when the frame is unsolved and has no WCS
    // of its own.
    if (s.sky) {
      line += QString::fromUtf8("  AR %1°  Dec %2° (%3)")
                  .arg(QString::fromStdString(SkyFieldText(s.sky->ra)),
                       QString::fromStdString(SkyFieldText(s.sky->dec)),
                       s.catalogue ? QString::fromUtf8("catalogo") : QString::fromUtf8("WCS"));
    }
    lines << line;
  }
  if (!r.stars.empty()) {
    lines << QString::fromUtf8("Calcolo con i campi: %1")
                 .arg(QString::fromStdString(r.calculationText));
  }
  return lines.join('\n') + '\n';
}

// Values that are not known are written as null, so a script finds the same top-level keys
// whatever the solve's status. The exceptions are "stars" and "calculation", which are left out
// when no stars were asked for.
QByteArray ReportJson(const SolveReport& r) {
  const solving::SolveOutcome& o = r.outcome;
  QJsonObject json;
  json["file"] = QString::fromStdString(r.file);
  json["width"] = r.width;
  json["height"] = r.height;
  json["solved"] = o.status == solving::SolveStatus::kSolved;
  json["status"] = StatusKey(o.status);
  json["message"] = solving::SolveOutcomeText(o);
  json["detail"] = o.detail;
  json["solve_seconds"] = o.seconds;
  json["stars_listed"] = o.stars;
  // The cast picks one QJsonValue constructor, as an unsigned size would fit several equally well.
  json["stars_matched"] = o.solution ? static_cast<int>(o.solution->matches.size()) : 0;
  QJsonObject hint;
  hint["source"] = HintKey(o.hints.source);
  // The expected scale is a plain number that is there even without a hint, so the presence of the
  // scale range decides whether it is told.
  hint["expected_scale_arcsec_per_pixel"] =
      o.hints.scale ? QJsonValue(o.hints.expectedScale) : QJsonValue(QJsonValue::Null);
  hint["scale_low_arcsec_per_pixel"] =
      o.hints.scale ? QJsonValue(o.hints.scale->low) : QJsonValue();
  hint["scale_high_arcsec_per_pixel"] =
      o.hints.scale ? QJsonValue(o.hints.scale->high) : QJsonValue();
  json["hint"] = hint;
  const auto& g = o.geometry;
  json["scale_arcsec_per_pixel"] = g ? QJsonValue(g->scale) : QJsonValue();
  json["pixel_size_mm"] = Optional(r.pixelMm);
  json["pixel_size_source"] =
      r.pixelSource.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(r.pixelSource));
  json["focal_length_mm"] = Optional(r.focalLengthMm);
  json["field_width_deg"] = g ? QJsonValue(g->widthDeg) : QJsonValue();
  json["field_height_deg"] = g ? QJsonValue(g->heightDeg) : QJsonValue();
  json["rotation_deg"] = g ? QJsonValue(g->rotation) : QJsonValue();
  json["mirrored"] = g ? QJsonValue(g->mirrored) : QJsonValue();
  json["centre"] =
      r.centre ? QJsonValue(QJsonObject{{"ra_deg", r.centre->ra}, {"dec_deg", r.centre->dec}})
               : QJsonValue();
  if (!r.stars.empty()) {
    QJsonArray stars;
    for (const StarResult& s : r.stars) {
      const image::StarMeasurement& m = s.measurement;
      QJsonObject star{{"seed_x", s.seed.x}, {"seed_y", s.seed.y}};
      // A star has either "error" or the measurement's keys, never both; the seed and the three
      // sky keys are there in either case.
      if (m.error != image::MeasureError::kNone) {
        star["error"] = QString::fromUtf8(image::MeasureErrorText(m.error));
      } else {
        star["x"] = m.x;
        star["y"] = m.y;
        star["x_error"] = m.xError;
        star["y_error"] = m.yError;
        star["fwhm"] = m.fwhm;
        star["snr"] = m.snr;
        star["saturated"] = m.saturated;
        star["centre_of_light"] = m.centreOfLight;
        star["sky_cut_to_black"] = m.skyCutToBlack;
      }
      star["ra_deg"] = s.sky ? QJsonValue(s.sky->ra) : QJsonValue();
      star["dec_deg"] = s.sky ? QJsonValue(s.sky->dec) : QJsonValue();
      // "wcs" covers the solution's WCS and the file's own alike; "solved" at the top level tells
      // a script whether there was a solve.
      star["sky_source"] = !s.sky ? QJsonValue() : QJsonValue(s.catalogue ? "catalogue" : "wcs");
      stars.append(star);
    }
    json["stars"] = stars;
    QJsonArray fields;
    // All nine texts are listed in field order, the empty ones included, so an index always means
    // the same field.
    for (const std::string& field : r.fields) fields.append(QString::fromStdString(field));
    json["calculation"] = QJsonObject{{"fields", fields},
                                      {"text", QString::fromStdString(r.calculationText)},
                                      {"failed", r.calculationFailed}};
  }
  return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

// Its four keys are also in ReportJson, so a script can read "solved", "status" and "message"
// before knowing which of the two it got. No solve status gives "unreadable".
QByteArray RefusalJson(const std::string& file, const QString& message) {
  const QJsonObject json{{"file", QString::fromStdString(file)},
                         {"solved", false},
                         {"status", "unreadable"},
                         {"message", message}};
  return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

}  // namespace headless
