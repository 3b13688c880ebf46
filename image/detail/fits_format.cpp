/*
 * Turns FITS header text into cards: the walk cuts it into 80-character pieces, splits each into
 * keyword and value text, and stops at END. Values stay text until a caller asks for a number.
 */
#include "image/detail/fits_format.h"

#include "calculation/plain_number.h"

namespace image::fits {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

Card ReadCard(std::string_view card) {
  Card read;
  // The keyword is a view into the caller's text and is good only as long as that text lives; the
  // value is a copy.
  read.keyword = Trim(card.substr(0, 8));
  if (card.size() < 10 || card.substr(8, 2) != "= ") return read;
  read.hasValue = true;
  const std::string_view rest = Trim(card.substr(10));
  if (!rest.empty() && rest.front() == '\'') {
    read.isString = true;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == '\'') {
        // A doubled quote is one quote of the text and a single one ends it, so 'a''b' / note
        // gives a'b.
        if (i + 1 < rest.size() && rest[i + 1] == '\'') {
          read.value += '\'';
          ++i;
          continue;
        }
        break;
      }
      read.value += rest[i];
    }
    read.value = std::string(Trim(read.value));
  } else {
    read.value = std::string(Trim(rest.substr(0, rest.find('/'))));
  }
  return read;
}

bool ForEachCard(std::string_view cards, const std::function<void(const Card&)>& visit) {
  for (std::size_t at = 0; at + kCardBytes <= cards.size(); at += kCardBytes) {
    const std::string_view card = cards.substr(at, kCardBytes);
    if (card.substr(0, 8) == "END     ") return true;
    visit(ReadCard(card));
  }
  return false;
}

std::optional<double> NumberOf(std::string_view value) {
  std::string copy(Trim(value));
  for (char& c : copy) {
    if (c == 'D' || c == 'd') c = 'E';  // Fortran's double exponent
  }
  return ParsePlainNumber(copy);
}

}  // namespace image::fits
