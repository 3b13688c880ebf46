/*
 * Reads the program's arguments in two separate passes over the same array: one decides whether a
 * text answers on the terminal, the other collects the files to open. Both start after the
 * program's name, take a null entry as an empty argument, and share one table of Qt options with a
 * value, so that they step over the same words. Neither changes the arguments or keeps any state
 * between calls.
 */
#include "platform/command_line.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

constexpr std::string_view kUsage = "Uso: focale [--help | --version] [IMMAGINE]\n";

constexpr std::string_view kHelp =
    "\n"
    "Focale telescopi calcola la focale di un telescopio da un'immagine CCD di due stelle:\n"
    "AR e Dec di ciascuna in gradi decimali, la sua posizione X e Y sull'immagine in pixel,\n"
    "e il lato di un pixel del sensore in millimetri. Il separatore decimale è il punto.\n"
    "\n"
    "Senza opzioni apre la finestra; con IMMAGINE (FITS, PNG, TIFF, JPEG o il raw di una\n"
    "fotocamera) la apre anche nel visore, dove un clic su ciascuna delle due stelle ne misura il\n"
    "centro. Accetta anche le opzioni di Qt, come -style o -platform.\n"
    "\n"
    "  -h, --help     mostra questo aiuto ed esce\n"
    "  -v, --version  mostra la versione ed esce\n"
    "\n"
    "Senza finestra, da un terminale o da uno script:\n"
    "  focale --risolvi IMMAGINE [--pixel MM] [--json] [--stelle X1,Y1 X2,Y2]\n"
    "risolve l'immagine con solve-field di astrometry.net e ne scrive la scala, la focale, il\n"
    "campo e il centro; con --stelle misura anche le due stelle e calcola la focale da loro.\n"
    "--json scrive lo stesso come un oggetto JSON. Esce con 0 se risolta, 1 se no, 2 per opzioni\n"
    "sbagliate, 3 per un file che non si legge.\n";

// Qt's own options, which QApplication takes from the same command line; those with a value
// take the next argument too.
constexpr std::array<std::string_view, 10> kQtOptionsWithValue = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-style",         "-stylesheet", "-display"};
constexpr std::array<std::string_view, 4> kQtFlags = {"-reverse", "-widgetcount", "-session",
                                                      "-nograb"};

bool Among(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::vector<std::string> FileArguments(std::span<char* const> arguments) {
  std::vector<std::string> files;
  bool options = true;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i] ? arguments[i] : "";
    if (options && argument == "--") {
      // Only the first "--" is dropped: after it "-x.fits" is a file, and so is a second "--".
      options = false;
      continue;
    }
    // A lone "-" is too short to be an option and counts as a file. Unknown options are passed
    // over without a word here; AnswerCommandLine is what reports them.
    if (options && argument.size() >= 2 && argument.front() == '-') {
      // Skips the value as well: "-style fusion a.fits" gives only a.fits. With no value left, the
      // index passes the end and the loop stops.
      if (Among(argument, kQtOptionsWithValue)) ++i;
      continue;
    }
    if (!argument.empty()) files.emplace_back(argument);
  }
  return files;
}

std::optional<CommandLineAnswer> AnswerCommandLine(std::span<char* const> arguments,
                                                   std::string_view version) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i] ? arguments[i] : "";
    // What follows is files, so a "--help" after it is not answered.
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") {
      return CommandLineAnswer{std::string(kUsage) + std::string(kHelp), 0};
    }
    if (argument == "--version" || argument == "-v") {
      return CommandLineAnswer{"Focale telescopi " + std::string(version) + "\n", 0};
    }
    if (argument.size() < 2 || argument.front() != '-') continue;  // not an option
    if (Among(argument, kQtOptionsWithValue)) {
      // The value is never examined, so in "-style -h" the "-h" does not bring up the help.
      ++i;
      continue;
    }
    if (Among(argument, kQtFlags)) continue;
    return CommandLineAnswer{
        "focale: opzione sconosciuta «" + std::string(argument) + "»\n" + std::string(kUsage), 2};
  }
  return std::nullopt;
}

}  // namespace platform
