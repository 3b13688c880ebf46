#pragma once

// The command line's solve, as it is asked for:
//   focale --risolvi IMMAGINE [--pixel MM] [--json] [--stelle X1,Y1 X2,Y2]
// Read without a display, before anything of Qt starts.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace headless {

// The exit statuses, as scripts read them.
enum ExitStatus { kSolved = 0, kNotSolved = 1, kBadOptions = 2, kUnreadable = 3 };

// A star to measure, where the user saw it, as it was written.
struct StarSeed {
  double x = 0, y = 0;
};

struct SolveOptions {
  std::string file;
  // --pixel: as written, for the calculation's field, and as read.
  std::optional<std::string> pixelText;
  std::optional<double> pixelMm;
  bool json = false;
  std::optional<std::array<StarSeed, 2>> stars;  // --stelle
};

inline constexpr std::string_view kSolveUsage =
    "Uso: focale --risolvi IMMAGINE [--pixel MM] [--json] [--stelle X1,Y1 X2,Y2]\n";

// Whether the arguments after the program's name ask for the command line's solve.
bool AsksToSolve(std::span<char* const> arguments);

// The options, or what is wrong with them (a line in Italian, for exit status 2).
std::variant<SolveOptions, std::string> ReadSolveOptions(std::span<char* const> arguments);

}  // namespace headless
