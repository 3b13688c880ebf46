/*
 * Walks a FITS file HDU by HDU through the caller's reader and judges the tile-compression cards.
 * For each HDU it gathers the cards up to END, checks the Z cards when ZIMAGE is true, then works
 * out the data's length to find the next header. Only an unusable compression value gives false;
 * the end of the file, or a header that cannot be followed, gives true.
 */
#include "image/compressed_header_guard.h"

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace image {

namespace {

constexpr std::size_t kBlock = 2880;
constexpr int kMostHdus = 1000;            // a bound on the scan of a hostile file
constexpr int kMostBlocksAHeader = 10000;  // 360,000 cards

// The integer value of a card, or `fallback` when it has none.
long long IntegerOf(const std::map<std::string, std::string>& cards, const std::string& key,
                    long long fallback) {
  const auto found = cards.find(key);
  if (found == cards.end()) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(found->second.c_str(), &end, 10);
  // An unmoved `end` means that no digits were read, as for a quoted text.
  return end == found->second.c_str() ? fallback : value;
}

}  // namespace

bool CompressedHeadersAreSafe(const ReadBytes& read) {
  long long offset = 0;
  char block[kBlock];
  for (int hdu = 0; hdu < kMostHdus; ++hdu) {
    std::map<std::string, std::string> cards;
    bool ended = false;
    for (int blocks = 0; blocks < kMostBlocksAHeader && !ended; ++blocks) {
      if (!read(offset, kBlock, block)) return true;  // the end of the file
      offset += static_cast<long long>(kBlock);
      for (std::size_t at = 0; at < kBlock; at += 80) {
        const std::string_view card(block + at, 80);
        if (card.substr(0, 8) == "END     ") {
          ended = true;
          break;
        }
        if (card.substr(8, 2) != "= ") continue;
        std::string key(card.substr(0, 8));
        key.erase(key.find_last_not_of(' ') + 1);
        std::string value(card.substr(10, 30));
        // emplace keeps the first of several cards with the same key.
        cards.emplace(std::move(key), std::move(value));
      }
    }
    if (!ended) return true;
    const auto zimage = cards.find("ZIMAGE");
    if (zimage != cards.end() && zimage->second.find('T') != std::string::npos) {
      // A missing ZNAXIS or ZNAXISn falls back to 0 and is refused; a missing ZTILEn falls back to
      // 1 and passes.
      const long long axes = IntegerOf(cards, "ZNAXIS", 0);
      if (axes < 1 || axes > 999) return false;
      for (long long i = 1; i <= axes; ++i) {
        const std::string n = std::to_string(i);
        if (IntegerOf(cards, "ZNAXIS" + n, 0) < 1) return false;
        if (IntegerOf(cards, "ZTILE" + n, 1) < 1) return false;
      }
    }
    // The data that follow, padded to whole blocks: |BITPIX| / 8 * GCOUNT * (PCOUNT + product).
    const long long naxis = IntegerOf(cards, "NAXIS", 0);
    if (naxis < 0 || naxis > 999) return true;
    // NAXIS = 0 means no data array, where an empty product would count one element.
    long long elements = naxis > 0 ? 1 : 0;
    for (long long i = 1; i <= naxis; ++i) {
      const long long length = IntegerOf(cards, "NAXIS" + std::to_string(i), 0);
      // Tested by division before the product is made, so `elements` stays within 2^50 and cannot
      // overflow.
      if (length < 0 || (length > 0 && elements > (1LL << 50) / length)) return true;
      elements *= length;
    }
    // BITPIX is negative for floating-point data: -32 counts as 32 bits, 4 bytes an element.
    const long long bits = std::llabs(IntegerOf(cards, "BITPIX", 8));
    const long long bytes =
        bits / 8 * IntegerOf(cards, "GCOUNT", 1) * (IntegerOf(cards, "PCOUNT", 0) + elements);
    if (bytes < 0) return true;
    // Rounds up to whole blocks: 2881 bytes of data move the offset by 5760, none by 0.
    offset += (bytes + static_cast<long long>(kBlock) - 1) / static_cast<long long>(kBlock) *
              static_cast<long long>(kBlock);
  }
  return true;
}

}  // namespace image
