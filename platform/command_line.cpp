#include "platform/command_line.h"

namespace platform {

namespace {

constexpr std::string_view kHelp =
    "Uso: focale [--help | --version]\n"
    "\n"
    "Focale telescopi calcola la focale di un telescopio da un'immagine CCD di due stelle:\n"
    "AR e Dec di ciascuna in gradi decimali, la sua posizione X e Y sull'immagine in pixel,\n"
    "e il lato di un pixel del sensore in millimetri. Il separatore decimale è il punto.\n"
    "\n"
    "Senza opzioni apre la finestra; ogni altro argomento è ignorato.\n"
    "\n"
    "  -h, --help     mostra questo aiuto ed esce\n"
    "  -v, --version  mostra la versione ed esce\n";

}  // namespace

std::optional<std::string> CommandLineAnswer(std::span<char* const> arguments,
                                             std::string_view version) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i] ? arguments[i] : "";
    if (argument == "--help" || argument == "-h") return std::string(kHelp);
    if (argument == "--version" || argument == "-v") {
      return "Focale telescopi " + std::string(version) + "\n";
    }
  }
  return std::nullopt;
}

}  // namespace platform
