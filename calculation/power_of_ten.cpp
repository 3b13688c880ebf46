/*
 * Builds the three tables that Scale picks its factors from, one for each part of a decimal power:
 * the remainder below 32, the multiple of 32 below 512, and the multiple of 512. They are computed
 * at compile time from integer significands and exponents, so no decimal literal is rounded on the
 * way.
 */
#include "calculation/power_of_ten.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "calculation/exact_power_of_ten.h"

namespace power_of_ten {

namespace {

// The powers past the exact ones, rounded to nearest as bit patterns, the same for every backend;
// a test checks each entry against an exact reference (GNU MPFR).
constexpr ExtendedBits kRoundedUnitBits[] = {
    {0x405C, 0x813F3978F8940984},  // 10^28
    {0x405F, 0xA18F07D736B90BE5},  // 10^29
    {0x4062, 0xC9F2C9CD04674EDF},  // 10^30
    {0x4065, 0xFC6F7C4045812296},  // 10^31
};

// Row i holds 10^(32 i). For 10^100, Scale takes unit 100 % 32 = 4 and row 3 here: 10^4 * 10^96.
// Row 0 keeps the index equal to the quotient, though Scale skips that step.
constexpr ExtendedBits kThirtyTwoBits[] = {
    {0x3FFF, 0x8000000000000000},  // 10^0
    {0x4069, 0x9DC5ADA82B70B59E},  // 10^32
    {0x40D3, 0xC2781F49FFCFA6D5},  // 10^64
    {0x413D, 0xEFB3AB16C59B14A3},  // 10^96
    {0x41A8, 0x93BA47C980E98CE0},  // 10^128
    {0x4212, 0xB616A12B7FE617AA},  // 10^160
    {0x427C, 0xE070F78D3927556B},  // 10^192
    {0x42E7, 0x8A5296FFE33CC930},  // 10^224
    {0x4351, 0xAA7EEBFB9DF9DE8E},  // 10^256
    {0x43BB, 0xD226FC195C6A2F8C},  // 10^288
    {0x4426, 0x81842F29F2CCE376},  // 10^320
    {0x4490, 0x9FA42700DB900AD2},  // 10^352
    {0x44FA, 0xC4C5E310AEF8AA17},  // 10^384
    {0x4564, 0xF28A9C07E9B09C59},  // 10^416
    {0x45CF, 0x957A4AE1EBF7F3D4},  // 10^448
    {0x4639, 0xB83ED8DC0795A262},  // 10^480
};

// Scale handles powers below 5120 only, so its index q / 512 is at most 9, the last row.
constexpr ExtendedBits kFiveTwelveBits[] = {
    {0x3FFF, 0x8000000000000000},  // 10^0
    {0x46A3, 0xE319A0AEA60E91C7},  // 10^512
    {0x4D48, 0xC976758681750C17},  // 10^1024
    {0x53ED, 0xB2B8353B3993A7E4},  // 10^1536
    {0x5A92, 0x9E8B3B5DC53D5DE5},  // 10^2048
    {0x6137, 0x8CA554C020A1F0A6},  // 10^2560
    {0x67DB, 0xF9895D25D88B5A8B},  // 10^3072
    {0x6E80, 0xDD5DC8A2BF27F3F8},  // 10^3584
    {0x7525, 0xC46052028A20979B},  // 10^4096
    {0x7BCA, 0xAE3511626ED559F0},  // 10^4608
};

// 10^0 to 10^27 are exact: encoded from exact_power_of_ten's integers, then the rounded rest.
constexpr std::array<Extended, 32> UnitPowers() {
  std::array<Extended, 32> values{};
  for (int k = 0; k <= exact_power_of_ten::kLast; ++k) {
    const exact_power_of_ten::Normal& power = exact_power_of_ten::kUnpackedPowers[k];
    // The unpacked exponent is unbiased, the stored one is not: 10 = 1.25 * 2^3 has exponent 3,
    // stored as 0x4002.
    values[k] = ExtendedFromBits(
        {static_cast<std::uint16_t>(power.exponent + extended_format::kExponentBias),
         power.significand});
  }
  // The rounded rows must start right after the last exact power and fill the array to 10^31; a
  // slot left out would keep its initial value instead of a power.
  for (std::size_t i = 0; i < std::size(kRoundedUnitBits); ++i) {
    values[exact_power_of_ten::kLast + 1 + i] = ExtendedFromBits(kRoundedUnitBits[i]);
  }
  return values;
}

template <std::size_t N>
constexpr std::array<Extended, N> Decode(const ExtendedBits (&bits)[N]) {
  std::array<Extended, N> values{};
  for (std::size_t i = 0; i < N; ++i) values[i] = ExtendedFromBits(bits[i]);
  return values;
}

}  // namespace

// The header's extern declarations give these constexpr arrays external linkage; without them each
// would be local to this file.
constexpr std::array<Extended, 32> kUnits = UnitPowers();
constexpr std::array<Extended, 16> kThirtyTwos = Decode(kThirtyTwoBits);
constexpr std::array<Extended, 10> kFiveTwelves = Decode(kFiveTwelveBits);

}  // namespace power_of_ten
