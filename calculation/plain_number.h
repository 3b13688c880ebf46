#pragma once

// Decimal text and doubles, the same in every locale. The window's toolkit sets the C library to
// the desktop's locale, where strtod, stod and printf's %f take and write a decimal comma: "3.76"
// would read as 3 and a solver's hint would be written "1,5". These never consult the locale.

#include <optional>
#include <string>
#include <string_view>

// The whole text as one finite decimal number ("3.76", "-1.5E+03", "+.5"); nothing for any other
// text, for a number beyond a double's range, and for infinity or NaN.
std::optional<double> ParsePlainNumber(std::string_view text);

// Digits with at most one full stop, and an optional sign: "-12.5", "+3", ".5", "5.".
bool IsPlainDecimal(std::string_view text);

// `value` with `decimals` digits after a full stop, like printf's "%.*f" in the C locale.
std::string FixedText(double value, int decimals);

// `value` with at most `significant` significant digits, like printf's "%.*g" in the C locale.
std::string GeneralText(double value, int significant);

// The shortest text that reads back as the same double, for example "0.1" or "1.5e-05".
std::string RoundTripText(double value);
