#include "reader/fits_claims.h"

#include <cmath>
#include <map>
#include <string>

#include "image/fits_format.h"

namespace reader {

namespace {

namespace fits = image::fits;

constexpr std::int64_t kLargest = std::int64_t{1} << 52;  // far past any limit, and exact

// The product of `keyword`1 .. `keyword`n, or kLargest when any is out of range.
std::int64_t Product(const std::map<std::string, double>& values, const std::string& keyword,
                     double axes) {
  std::int64_t product = axes > 0 ? 1 : 0;
  for (int axis = 1; axis <= static_cast<int>(axes); ++axis) {
    const auto found = values.find(keyword + std::to_string(axis));
    const double length = found == values.end() ? 0 : found->second;
    if (!(length >= 0 && length <= kLargest)) return kLargest;
    if (length > 0 && product > kLargest / static_cast<std::int64_t>(length)) return kLargest;
    product *= static_cast<std::int64_t>(length);
  }
  return product;
}

}  // namespace

bool FitsClaims::Allow(std::string_view bytes) {
  while (next_ < bytes.size()) {
    std::map<std::string, double> values;
    bool zimage = false;
    bool table = false;  // an extension other than an image: its axes count bytes, not pixels
    std::size_t at = next_;
    bool ended = false;
    while (!ended && at + fits::kBlockBytes <= bytes.size()) {
      ended = fits::ForEachCard(bytes.substr(at, fits::kBlockBytes), [&](const fits::Card& card) {
        if (!card.hasValue) return;
        if (card.keyword == "ZIMAGE") zimage = card.value == "T";
        if (card.keyword == "XTENSION") table = card.value != "IMAGE";
        if (const auto number = fits::NumberOf(card.value)) {
          values.emplace(std::string(card.keyword), *number);
        }
      });
      at += fits::kBlockBytes;
    }
    if (!ended) return true;  // the rest of this header is still to come
    auto value = [&](const char* keyword, double fallback) {
      const auto found = values.find(keyword);
      return found == values.end() ? fallback : found->second;
    };
    const double axes = value("NAXIS", 0);
    if (!(axes >= 0 && axes <= 999)) return false;
    const std::int64_t elements = Product(values, "NAXIS", axes);
    if (axes >= 2 && elements > maxPixels_ && !table) return false;
    if (zimage) {
      const double zaxes = value("ZNAXIS", 0);
      if (!(zaxes >= 0 && zaxes <= 999) || Product(values, "ZNAXIS", zaxes) > maxPixels_) {
        return false;
      }
    }
    // |BITPIX| / 8 x GCOUNT x (PCOUNT + the axes' product), padded to whole blocks.
    const double perValue = std::fabs(value("BITPIX", 8)) / 8;
    const double bytesClaimed = perValue * value("GCOUNT", 1) * (value("PCOUNT", 0) + elements);
    if (!(bytesClaimed >= 0 && bytesClaimed <= static_cast<double>(maxBytes_))) return false;
    next_ = at + fits::WholeBlocks(static_cast<std::size_t>(bytesClaimed));
    if (next_ > maxBytes_) return false;
  }
  return true;
}

}  // namespace reader
