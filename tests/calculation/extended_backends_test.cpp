// The software backend against the x87 unit, bit for bit and flag for flag, on every operation of
// the Extended seam. Operands come from every class of value, with halfway cases built from their
// bit patterns. FOCALE_DIFFERENTIAL_CASES sets the number of cases (10^6 by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "calculation/extended_software.h"
#include "calculation/extended_x87.h"
#include "extended_bits.h"

namespace {

namespace hw = extended_x87;
namespace sw = extended_software;
using namespace extended_format;

std::uint64_t CaseCount() {
  const char* count = std::getenv("FOCALE_DIFFERENTIAL_CASES");
  return count ? std::strtoull(count, nullptr, 10) : 1'000'000;
}

class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  std::uint64_t Bits() { return random_(); }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Coin() { return random_() & 1; }

  // A significand with its integer bit, often with few bits set or a tie in its low bits.
  std::uint64_t Significand() {
    switch (Between(0, 5)) {
      case 0:  // a few bits set: products and sums land on halfway points
        return kIntegerBit | (Bits() & Bits() & Bits() & Bits());
      case 1:  // an odd number of up to 33 bits, left aligned: its square has 65 or 66 bits
        return (Bits() | 1) << Between(31, 63) | kIntegerBit;
      case 2:  // all ones below a point
        return ~std::uint64_t{0} << Between(0, 63);
      default:
        return kIntegerBit | Bits();
    }
  }

  ExtendedBits Any() {
    const std::uint16_t sign = Coin() ? kSignBit : 0;
    auto with = [sign](int exponent, std::uint64_t significand) {
      return ExtendedBits{static_cast<std::uint16_t>(sign | exponent), significand};
    };
    switch (Between(0, 11)) {
      case 0:
      case 1:
        return with(Between(1, 0x7FFE), Significand());
      case 2:
      case 3:  // around 1, where sums of neighbours cancel and carry
        return with(kExponentBias + Between(-70, 70), Significand());
      case 4: {  // subnormal
        const std::uint64_t significand = (Significand() & ~kIntegerBit) >> Between(0, 63);
        return with(0, significand ? significand : 1);
      }
      case 5:  // near the top of the range
        return with(Between(0x7FFE - 80, 0x7FFE), Significand());
      case 6:  // near the bottom of the normal range
        return with(Between(1, 80), Significand());
      case 7:
        return with(0, 0);
      case 8:
        return with(kExponentMask, kIntegerBit);
      case 9: {  // NaN, quiet or signaling, with a payload
        const std::uint64_t payload = Bits() >> Between(2, 63);
        const bool quiet = Coin();
        return with(kExponentMask, kIntegerBit | (quiet ? kQuietBit : 0) |
                                       (payload ? payload
                                        : quiet ? 0
                                                : 1));
      }
      case 10:  // in and around the Double range, subnormal Doubles included
        return with(kExponentBias + Between(-1140, 1030), Significand());
      default:  // small integers
        return with(kExponentBias + Between(0, 20), Significand() & ~(~std::uint64_t{0} >> 21));
    }
  }

  // A second operand, often related to the first: close to it, its negation, or half its last
  // place, so that cancellation, carries and ties come up.
  ExtendedBits Partner(ExtendedBits a) {
    const int exponent = a.signAndExponent & kExponentMask;
    if (exponent == 0 || exponent == kExponentMask || Between(0, 2) == 0) return Any();
    const std::uint16_t sign = Coin() ? kSignBit : 0;
    const int shifted = std::clamp(exponent + Between(-68, 68), 1, 0x7FFE);
    switch (Between(0, 3)) {
      case 0:
        return {static_cast<std::uint16_t>(a.signAndExponent ^ kSignBit), a.significand};
      case 1:
        return {static_cast<std::uint16_t>(sign | shifted), kIntegerBit};
      case 2:
        return {static_cast<std::uint16_t>(sign | shifted), a.significand ^ (Bits() >> 40)};
      default:
        return {static_cast<std::uint16_t>(sign | shifted), Significand()};
    }
  }

  // A value to store as a Double: in and around its range, with halfway low bits.
  ExtendedBits ForDouble() {
    ExtendedBits x = Between(0, 4) == 0 ? Any() : ExtendedBits{0, 0};
    if (x.signAndExponent == 0 && x.significand == 0) {
      const int exponent = kExponentBias + Between(-1140, 1025);
      std::uint64_t significand = Significand();
      const int low = Between(0, 3);
      if (low == 0) significand = (significand & ~std::uint64_t{0x7FF}) | 0x400;
      if (low == 1) significand = (significand >> Between(11, 63)) << Between(11, 63) | kIntegerBit;
      x = {static_cast<std::uint16_t>((Coin() ? kSignBit : 0) | exponent), significand};
    }
    return x;
  }

  // A value to round to an integer: below 2^63, often with a fraction of exactly a half.
  ExtendedBits ForInteger() {
    const int exponent = Between(-3, 63);
    std::uint64_t significand = Significand();
    if (Coin() && exponent >= 0 && exponent < 63) {
      const int fraction = 63 - exponent;  // bits after the point
      significand &= ~std::uint64_t{0} << fraction;
      significand |= std::uint64_t{1} << (fraction - 1);
    }
    if (exponent == -1 && Coin()) significand = kIntegerBit;  // exactly a half
    if (exponent == 63) significand = Coin() ? kIntegerBit : significand;
    return {static_cast<std::uint16_t>((Coin() ? kSignBit : 0) | (kExponentBias + exponent)),
            significand};
  }

 private:
  std::mt19937_64 random_;
};

std::string Hex(ExtendedBits x) {
  std::ostringstream out;
  PrintTo(x, &out);
  return out.str();
}

// Runs one case on both backends from cleared flags; on a difference, says what and where.
class Differential {
 public:
  template <typename Hardware, typename Software>
  void Check(const std::string& what, Hardware hardware, Software software) {
    hw::ClearFailureFlags();
    sw::ClearFailureFlags();
    auto h = hardware();
    Complete(h);
    const unsigned hardwareFlags = hw::FailureFlags();
    auto s = software();
    const unsigned softwareFlags = sw::FailureFlags();
    ++cases_;
    if (Bits(h) == Bits(s) && hardwareFlags == softwareFlags) return;
    if (++differences_ <= 20) {
      ADD_FAILURE() << what << ": x87 " << Show(h) << " flags " << hardwareFlags << ", software "
                    << Show(s) << " flags " << softwareFlags;
    }
  }

  std::uint64_t cases() const { return cases_; }
  std::uint64_t differences() const { return differences_; }

 private:
  // The hardware result exists before its flags are read.
  static void Complete(hw::Extended& x) { hw::Complete(x); }
  static void Complete(double& x) { hw::Complete(x); }
  template <typename T>
  static void Complete(T& x) {
    asm volatile("" : "+r"(x));
  }

  static ExtendedBits Bits(hw::Extended x) { return hw::ToBits(x); }
  static ExtendedBits Bits(sw::Extended x) { return sw::ToBits(x); }
  static ExtendedBits Bits(double d) { return {0, std::bit_cast<std::uint64_t>(d)}; }
  template <typename T>
  static ExtendedBits Bits(T n) {
    return {0, static_cast<std::uint64_t>(n)};
  }
  static std::string Show(hw::Extended x) { return Hex(hw::ToBits(x)); }
  static std::string Show(sw::Extended x) { return Hex(sw::ToBits(x)); }
  template <typename T>
  static std::string Show(T x) {
    return Hex(Bits(x));
  }

  std::uint64_t cases_ = 0;
  std::uint64_t differences_ = 0;
};

class ExtendedBackendsTest : public ::testing::Test {
 protected:
  void SetUp() override { hw::SetEnvironment(); }
  void TearDown() override { hw::SetEnvironment(); }
};

TEST_F(ExtendedBackendsTest, GiveTheSameBitsAndFlags) {
  Operands random(0x80387);
  Differential check;
  const std::uint64_t rounds = std::max<std::uint64_t>(CaseCount() / 16, 1);
  for (std::uint64_t i = 0; i < rounds && check.differences() < 20; ++i) {
    const ExtendedBits a = random.Any();
    const ExtendedBits b = random.Partner(a);
    const std::string pair = Hex(a) + ", " + Hex(b);
    const hw::Extended ha = hw::FromBits(a), hb = hw::FromBits(b);
    const sw::Extended sa = sw::FromBits(a), sb = sw::FromBits(b);
    check.Check(
        "add " + pair, [&] { return hw::Add(ha, hb); }, [&] { return sw::Add(sa, sb); });
    check.Check(
        "sub " + pair, [&] { return hw::Sub(ha, hb); }, [&] { return sw::Sub(sa, sb); });
    check.Check(
        "mul " + pair, [&] { return hw::Mul(ha, hb); }, [&] { return sw::Mul(sa, sb); });
    check.Check(
        "div " + pair, [&] { return hw::Div(ha, hb); }, [&] { return sw::Div(sa, sb); });
    check.Check(
        "sqrt " + Hex(a), [&] { return hw::Sqrt(ha); }, [&] { return sw::Sqrt(sa); });
    // Exact roots, and their neighbours a unit of the last place away.
    const std::uint64_t root = (random.Bits() >> random.Between(32, 60)) | 1;
    const std::uint64_t nearSquare =
        root * root + static_cast<std::uint64_t>(random.Between(-1, 1));
    check.Check(
        "sqrt near a square", [&] { return hw::Sqrt(hw::FromUnsigned(nearSquare)); },
        [&] { return sw::Sqrt(sw::FromUnsigned(nearSquare)); });

    check.Check(
        "less " + pair, [&] { return (hw::Less(ha, hb)); }, [&] { return (sw::Less(sa, sb)); });
    check.Check(
        "abs " + Hex(a), [&] { return hw::Abs(ha); }, [&] { return sw::Abs(sa); });
    check.Check(
        "negate " + Hex(a), [&] { return hw::Negate(ha); }, [&] { return sw::Negate(sa); });
    check.Check(
        "fields " + Hex(a),
        [&] { return hw::BinaryExponent(ha) + 65536 * static_cast<int>(hw::Classify(ha)); },
        [&] { return sw::BinaryExponent(sa) + 65536 * static_cast<int>(sw::Classify(sa)); });

    const ExtendedBits stored = random.ForDouble();
    const hw::Extended hs = hw::FromBits(stored);
    const sw::Extended ss = sw::FromBits(stored);
    check.Check(
        "to double " + Hex(stored), [&] { return hw::ToDouble(hs); },
        [&] { return sw::ToDouble(ss); });

    const ExtendedBits whole = random.ForInteger();
    const hw::Extended hi = hw::FromBits(whole);
    const sw::Extended si = sw::FromBits(whole);
    check.Check(
        "round to integer " + Hex(whole), [&] { return (hw::RoundToInteger(hi)); },
        [&] { return (sw::RoundToInteger(si)); });

    const double d = std::bit_cast<double>(random.Bits() >> random.Between(0, 1) |
                                           (random.Coin() ? std::uint64_t{1} << 63 : 0));
    check.Check(
        "from double", [&] { return hw::FromDouble(d); }, [&] { return sw::FromDouble(d); });

    const std::uint64_t n = random.Bits() >> random.Between(0, 63);
    const std::int64_t signedN =
        random.Coin() ? -static_cast<std::int64_t>(n >> 1) : static_cast<std::int64_t>(n);
    check.Check(
        "from integer", [&] { return hw::FromInteger(signedN); },
        [&] { return sw::FromInteger(signedN); });
    check.Check(
        "from unsigned", [&] { return hw::FromUnsigned(n); }, [&] { return sw::FromUnsigned(n); });
  }
  RecordProperty("cases", std::to_string(check.cases()));
  std::printf("differential: %llu cases, %llu differences\n",
              static_cast<unsigned long long>(check.cases()),
              static_cast<unsigned long long>(check.differences()));
  EXPECT_EQ(check.differences(), 0u);
}

// Results that land just below the smallest normal value: rounded once at the subnormal place,
// ties to even, and rounding up into the smallest normal value, which is encoded as a normal one.
TEST_F(ExtendedBackendsTest, AgreeAtTheEdgeOfTheNormalRange) {
  Operands random(16382);
  Differential check;
  const std::uint64_t kAllOnes = ~std::uint64_t{0};
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t significands[] = {
        kAllOnes,        kAllOnes - 1,    kAllOnes << 1,       kIntegerBit,
        kIntegerBit | 1, kIntegerBit | 3, random.Significand()};
    const std::uint64_t significand = significands[i % std::size(significands)];
    const ExtendedBits a = {static_cast<std::uint16_t>(random.Between(1, 3)), significand};
    // A power of two or a neighbour of one, near 1/2 as a factor and near 2 as a divisor: a
    // product or quotient two places or fewer from the bottom of the normal range.
    const std::uint64_t nearPowerOfTwo = random.Coin() ? kIntegerBit : random.Significand();
    const ExtendedBits b = {static_cast<std::uint16_t>(kExponentBias - random.Between(0, 2)),
                            nearPowerOfTwo};
    const ExtendedBits divisor = {static_cast<std::uint16_t>(kExponentBias + random.Between(0, 2)),
                                  nearPowerOfTwo};
    // A negative neighbour, normal or subnormal, for sums that cancel down to the edge.
    const ExtendedBits c =
        random.Coin() ? ExtendedBits{kSignBit, random.Significand() >> 1}
                      : ExtendedBits{static_cast<std::uint16_t>(kSignBit | random.Between(1, 2)),
                                     random.Significand()};
    const hw::Extended ha = hw::FromBits(a), hb = hw::FromBits(b), hc = hw::FromBits(c);
    const sw::Extended sa = sw::FromBits(a), sb = sw::FromBits(b), sc = sw::FromBits(c);
    const hw::Extended hd = hw::FromBits(divisor);
    const sw::Extended sd = sw::FromBits(divisor);
    check.Check(
        "mul " + Hex(a) + ", " + Hex(b), [&] { return hw::Mul(ha, hb); },
        [&] { return sw::Mul(sa, sb); });
    check.Check(
        "div " + Hex(a) + ", " + Hex(divisor), [&] { return hw::Div(ha, hd); },
        [&] { return sw::Div(sa, sd); });
    check.Check(
        "div by 2 " + Hex(a), [&] { return hw::Div(ha, hw::FromInteger(2)); },
        [&] { return sw::Div(sa, sw::FromInteger(2)); });
    check.Check(
        "add " + Hex(a) + ", " + Hex(c), [&] { return hw::Add(ha, hc); },
        [&] { return sw::Add(sa, sc); });
  }
  EXPECT_EQ(check.differences(), 0u);
}

}  // namespace
