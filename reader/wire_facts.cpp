/*
 * Copies header facts into fixed-size fields and back. Both directions walk the same two lists of
 * paired fields, Numbers and Strings, so a field added to a list is carried both ways. Optional
 * numbers are marked in a bit mask, strings end with a zero, and binning is handled apart.
 */
#include "reader/wire_facts.h"

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace reader {

namespace {

// The optional numbers, in the order of their bits in `present`.
template <typename Facts, typename Wire>
auto Numbers(Facts& facts, Wire& wire) {
  // A number's place here is its bit, from 0 for pixelSizeMicrons to 6 for exposureSeconds, so
  // reordering the list changes what the mask means.
  return std::array{std::pair{&facts.pixelSizeMicrons, &wire.pixelSizeMicrons},
                    std::pair{&facts.focalLengthMm, &wire.focalLengthMm},
                    std::pair{&facts.pointingRa, &wire.pointingRa},
                    std::pair{&facts.pointingDec, &wire.pointingDec},
                    std::pair{&facts.saturation, &wire.saturation},
                    std::pair{&facts.gain, &wire.gain},
                    std::pair{&facts.exposureSeconds, &wire.exposureSeconds}};
}

template <typename Facts, typename Wire>
auto Strings(Facts& facts, Wire& wire) {
  return std::array{std::pair{&facts.pixelSizeKeyword, std::span<char>(wire.pixelSizeKeyword)},
                    std::pair{&facts.instrument, std::span<char>(wire.instrument)},
                    std::pair{&facts.telescope, std::span<char>(wire.telescope)},
                    std::pair{&facts.dateObs, std::span<char>(wire.dateObs)},
                    std::pair{&facts.bayerPattern, std::span<char>(wire.bayerPattern)}};
}

}  // namespace

WireFacts ToWire(const image::HeaderFacts& facts) {
  WireFacts wire{};
  image::HeaderFacts copy = facts;
  unsigned bit = 0;
  for (const auto& [value, slot] : Numbers(copy, wire)) {
    // Tests whether there is a value, not whether it is zero: a gain of 0 still sets bit 5, adding
    // 32 to `present`.
    if (*value) {
      *slot = **value;
      wire.present |= 1u << bit;
    }
    ++bit;
  }
  for (const auto& [text, slot] : Strings(copy, wire)) {
    // Cut to its place, always with its end: a FITS string is at most 68 characters.
    const std::size_t length = std::min(text->size(), slot.size() - 1);
    std::memcpy(slot.data(), text->data(), length);
    slot[length] = '\0';
  }
  wire.binning = static_cast<std::uint32_t>(facts.binning);
  return wire;
}

image::HeaderFacts FromWire(const WireFacts& wire) {
  image::HeaderFacts facts;
  // Strings needs writable chars for its spans, which a const WireFacts cannot give.
  WireFacts copy = wire;
  unsigned bit = 0;
  for (const auto& [value, slot] : Numbers(facts, copy)) {
    if (copy.present & (1u << bit)) *value = *slot;
    ++bit;
  }
  // The length is bounded by the slot, so text with no ending zero stops at the slot's end.
  for (const auto& [text, slot] : Strings(facts, copy)) {
    *text = std::string(slot.data(), strnlen(slot.data(), slot.size()));
  }
  // Outside 1 to 64 binning falls back to 1: both 0 and 65 do, as does a -1, which arrives as
  // 4294967295.
  facts.binning = copy.binning >= 1 && copy.binning <= 64 ? static_cast<int>(copy.binning) : 1;
  return facts;
}

}  // namespace reader
