#pragma once

// What the FITS standard fixes, in one place: 2880-byte blocks of 80-character cards, the data
// types that BITPIX names, and how a card holds its value ('' stands for a quote in a string).

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace image::fits {

inline constexpr std::size_t kBlockBytes = 2880;
inline constexpr std::size_t kCardBytes = 80;

// The data types: BITPIX 8 (unsigned bytes), 16, 32 and 64 (signed integers), -32 and -64
// (IEEE floats).
inline constexpr bool IsBitpix(long long bitpix) {
  return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 ||
         bitpix == -64;
}
inline constexpr int BytesPerValue(int bitpix) { return (bitpix < 0 ? -bitpix : bitpix) / 8; }

inline constexpr std::size_t WholeBlocks(std::size_t bytes) {
  return (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
}

// One card read as FITS writes it: a keyword of up to 8 characters, and where the card has the
// value indicator "= " in columns 9 and 10, its value: a string without its quotes and trailing
// blanks, or the value's text before any comment.
struct Card {
  std::string_view keyword;
  bool hasValue = false;
  bool isString = false;
  std::string value;
};

Card ReadCard(std::string_view card);

// Calls `visit` on each whole card of `cards`, up to and not including END; false when there is
// no END.
bool ForEachCard(std::string_view cards, const std::function<void(const Card&)>& visit);

// A card's value as a number: an integer or a real, with FITS's D exponent too. Nothing for any
// other text, and for a value beyond a double.
std::optional<double> NumberOf(std::string_view value);

}  // namespace image::fits
