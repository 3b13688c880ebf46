#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// What the program prints for --help (-h) or --version (-v), when one of them is among the
// arguments after the program's name; the first one given wins. Nothing for any other argument,
// which the window ignores. Answering needs no display.
std::optional<std::string> CommandLineAnswer(std::span<char* const> arguments,
                                             std::string_view version);

}  // namespace platform
