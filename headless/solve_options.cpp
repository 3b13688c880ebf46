/*
 * Turns the argument list into a SolveOptions, or into the message for the first thing wrong with
 * it. One pass goes from left to right, and an option that takes values moves the index past them.
 * A repeated --pixel, --json or --stelle replaces the earlier one, while a repeated --risolvi is
 * refused.
 */
#include "headless/solve_options.h"

#include "calculation/plain_number.h"

namespace headless {

namespace {

constexpr std::string_view kSolve = "--risolvi";

// A position past the end, or a null entry, reads as an empty text, so callers can look ahead
// without checking bounds.
std::string_view At(std::span<char* const> arguments, std::size_t i) {
  return i < arguments.size() && arguments[i] ? arguments[i] : "";
}

// "X,Y" in pixels, with full stops for decimals.
std::optional<StarSeed> ReadSeed(std::string_view text) {
  // Splits at the first comma: "1021.5,877" gives x 1021.5 and y 877.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<double> x = ParsePlainNumber(text.substr(0, comma));
  const std::optional<double> y = ParsePlainNumber(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return StarSeed{*x, *y};
}

}  // namespace

bool AsksToSolve(std::span<char* const> arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // What follows "--" is not searched, so a file called "--risolvi" can still be named there.
    if (At(arguments, i) == "--") return false;
    if (At(arguments, i) == kSolve) return true;
  }
  return false;
}

std::variant<SolveOptions, std::string> ReadSolveOptions(std::span<char* const> arguments) {
  SolveOptions options;
  bool named = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = At(arguments, i);
    const bool last = i + 1 >= arguments.size();
    if (argument == kSolve) {
      if (last || named) return std::string("--risolvi vuole un file, una volta sola");
      // The next argument is the file whatever it looks like: "--risolvi --json" names a file
      // "--json".
      options.file = At(arguments, ++i);
      named = true;
    } else if (argument == "--pixel") {
      const std::optional<double> mm = last ? std::nullopt : ParsePlainNumber(At(arguments, i + 1));
      // Written as a negated comparison so that a NaN would be refused along with zero and
      // negative sizes.
      if (!mm || !(*mm > 0)) {
        return std::string("--pixel vuole il lato del pixel in millimetri, come 0.0043");
      }
      options.pixelText = std::string(At(arguments, ++i));
      options.pixelMm = mm;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--stelle") {
      // A missing position reads as empty, has no comma and so fails like a malformed one.
      const std::optional<StarSeed> first = ReadSeed(At(arguments, i + 1));
      const std::optional<StarSeed> second = ReadSeed(At(arguments, i + 2));
      if (!first || !second) {
        return std::string("--stelle vuole due posizioni in pixel, come 1021.5,877 2210,1560");
      }
      options.stars = std::array{*first, *second};
      i += 2;
    } else {
      return "opzione sconosciuta «" + std::string(argument) + "»";
    }
  }
  // Reached both when --risolvi never appeared and when its file name was empty.
  if (options.file.empty()) return std::string("--risolvi vuole un file");
  return options;
}

}  // namespace headless
