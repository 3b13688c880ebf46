#pragma once

// FITS header cards as the library reads them: each padded to 80 characters.

#include <string>
#include <vector>

namespace fixture {

inline std::string Cards(const std::vector<std::string>& cards) {
  std::string text;
  for (std::string card : cards) {
    card.resize(80, ' ');
    text += card;
  }
  return text;
}

}  // namespace fixture
