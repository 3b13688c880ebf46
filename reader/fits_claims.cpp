/*
 * Walks a FITS file header by header and refuses it when the sizes its cards claim exceed the
 * pixel or byte limits, before a decoder acts on them. Allow works on a growing prefix of the file
 * and AllowFile on a descriptor; both find the end of a header, let Examine judge it and compute
 * its data length, then skip that data to reach the next header. The offset next_ keeps the
 * progress between calls, so one object serves one file.
 */
#include "reader/fits_claims.h"

#include <unistd.h>

#include <cmath>
#include <map>
#include <string>

#include "image/detail/fits_format.h"

namespace reader {

namespace {

namespace fits = image::fits;

constexpr std::int64_t kLargest = std::int64_t{1} << 52;  // far past any limit, and exact
constexpr std::size_t kMostHeaderBlocks = 10000;          // 360,000 cards

// The product of `keyword`1 .. `keyword`n, or kLargest when any is out of range.
std::int64_t Product(const std::map<std::string, double>& values, const std::string& keyword,
                     double axes) {
  // No axes means no data, hence 0 rather than the empty product 1.
  std::int64_t product = axes > 0 ? 1 : 0;
  for (int axis = 1; axis <= static_cast<int>(axes); ++axis) {
    const auto found = values.find(keyword + std::to_string(axis));
    const double length = found == values.end() ? 0 : found->second;
    // Written as a negation so that NaN is refused too.
    if (!(length >= 0 && length <= kLargest)) return kLargest;
    // A length below 1 is a whole 0, whatever cfitsio then makes of it: no divisor.
    const auto whole = static_cast<std::int64_t>(length);
    // Dividing tests the limit without overflowing: with a product of 2^40 and a length of 2^13,
    // kLargest / whole is 2^39, so the result is capped.
    if (whole > 0 && product > kLargest / whole) return kLargest;
    product *= whole;
  }
  return product;
}

}  // namespace

FitsClaims::Verdict FitsClaims::Examine(std::string_view header, std::size_t& dataBytes) const {
  std::map<std::string, double> values;
  bool zimage = false;
  bool table = false;  // an extension other than an image: its axes count bytes, not pixels
  fits::ForEachCard(header, [&](const fits::Card& card) {
    if (!card.hasValue) return;
    if (card.keyword == "ZIMAGE") zimage = card.value == "T";
    if (card.keyword == "XTENSION") table = card.value != "IMAGE";
    if (const auto number = fits::NumberOf(card.value)) {
      // emplace keeps the first of duplicate numeric cards, whereas the two flags above follow the
      // last one.
      values.emplace(std::string(card.keyword), *number);
    }
  });
  auto value = [&](const std::string& keyword, double fallback) {
    const auto found = values.find(keyword);
    return found == values.end() ? fallback : found->second;
  };
  const double axes = value("NAXIS", 0);
  if (!(axes >= 0 && axes <= 999)) return Verdict::kTooLarge;
  const std::int64_t elements = Product(values, "NAXIS", axes);
  // One-dimensional data and tables are bounded only by the byte limit further down.
  if (axes >= 2 && elements > maxPixels_ && !table) return Verdict::kTooLarge;
  // A tile-compressed image sits in a table whose own axes say nothing of the unpacked size, so
  // the ZNAXISn lengths are held to the pixel limit separately.
  if (zimage) {
    const double zaxes = value("ZNAXIS", 0);
    if (!(zaxes >= 1 && zaxes <= 999)) return Verdict::kBadTiles;
    if (Product(values, "ZNAXIS", zaxes) > maxPixels_) return Verdict::kTooLarge;
    for (int axis = 1; axis <= static_cast<int>(zaxes); ++axis) {
      const std::string n = std::to_string(axis);
      // A missing ZNAXISn counts as 0 and is refused; a missing ZTILEn counts as 1 and passes.
      if (!(value("ZNAXIS" + n, 0) >= 1) || !(value("ZTILE" + n, 1) >= 1)) {
        return Verdict::kBadTiles;
      }
    }
  }
  // |BITPIX| / 8 x GCOUNT x (PCOUNT + the axes' product), padded to whole blocks.
  const double perValue = std::fabs(value("BITPIX", 8)) / 8;
  // For BITPIX -32 and axes 100 x 50 with the defaults, this is 4 x 1 x (0 + 5000) = 20,000 bytes,
  // which fills seven blocks of 2880, or 20,160 bytes.
  const double claimed = perValue * value("GCOUNT", 1) * (value("PCOUNT", 0) + elements);
  // Must precede the cast below, which is undefined for negative, NaN or oversized values.
  if (!(claimed >= 0 && claimed <= static_cast<double>(maxBytes_))) return Verdict::kTooLarge;
  dataBytes = fits::WholeBlocks(static_cast<std::size_t>(claimed));
  return Verdict::kAllowed;
}

// `bytes` must start at the beginning of the file on each call, since next_ is an offset into it.
// When next_ lies past the end, the data is still arriving and there is nothing to judge yet.
FitsClaims::Verdict FitsClaims::Allow(std::string_view bytes) {
  while (next_ < bytes.size()) {
    std::size_t at = next_;
    bool ended = false;
    while (!ended && at + fits::kBlockBytes <= bytes.size()) {
      ended = fits::ForEachCard(bytes.substr(at, fits::kBlockBytes), [](const fits::Card&) {});
      at += fits::kBlockBytes;
    }
    // next_ stays at the header's start, so a later call with more bytes scans it again from
    // there.
    if (!ended) return Verdict::kAllowed;  // the rest of this header is still to come
    std::size_t data = 0;
    if (const Verdict v = Examine(bytes.substr(next_, at - next_), data); v != Verdict::kAllowed) {
      return v;
    }
    next_ = at + data;
    // Examine bounds each unit's data alone; this bounds the sum of all headers and data so far.
    if (next_ > maxBytes_) return Verdict::kTooLarge;
  }
  return Verdict::kAllowed;
}

FitsClaims::Verdict FitsClaims::AllowFile(int descriptor) {
  std::string header;
  std::string block(fits::kBlockBytes, ' ');
  for (;;) {
    header.clear();
    bool ended = false;
    std::size_t at = next_;
    while (!ended && header.size() < kMostHeaderBlocks * fits::kBlockBytes) {
      // pread leaves the descriptor's file position untouched for whoever reads it next.
      if (pread(descriptor, block.data(), block.size(), static_cast<off_t>(at)) !=
          static_cast<ssize_t>(block.size())) {
        return Verdict::kAllowed;  // the end of the file: cfitsio says what is missing
      }
      ended = fits::ForEachCard(block, [](const fits::Card&) {});
      header += block;
      at += fits::kBlockBytes;
    }
    if (!ended) return Verdict::kAllowed;
    std::size_t data = 0;
    if (const Verdict v = Examine(header, data); v != Verdict::kAllowed) return v;
    // Each round advances by at least one header block, so the loop ends at the end of the file or
    // at the byte limit.
    next_ = at + data;
    if (next_ > maxBytes_) return Verdict::kTooLarge;
  }
}

}  // namespace reader
