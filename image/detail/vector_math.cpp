#include "image/detail/vector_math.h"

#include <atomic>
#include <cmath>

#if defined(__x86_64__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#if FOCALE_HAVE_LIBMVEC
// glibc's two-lane entry points (the vector function ABI's names for log and exp on SSE
// registers), which pick the best code for the processor when the program loads.
extern "C" image::Pair _ZGVbN2v_log(image::Pair);
extern "C" image::Pair _ZGVbN2v_exp(image::Pair);
#if defined(__x86_64__)
// And their four-lane ones on AVX2 registers, callable only from code built for AVX2.
extern "C" [[gnu::target("avx2")]] image::Quad _ZGVdN4v_log(image::Quad);
extern "C" [[gnu::target("avx2")]] image::Quad _ZGVdN4v_exp(image::Quad);
#define FOCALE_HAVE_FOUR_LANES 1
#endif
#endif

namespace image {

namespace {

#if FOCALE_HAVE_FOUR_LANES
// Four at a time where the processor has AVX2 and FMA, as libmvec's four-lane code wants: the
// fit's logs and powers take half the calls. Gives how many it did, a multiple of four.
template <Quad (*kFour)(Quad)>
[[gnu::target("avx2")]] std::size_t ApplyFour(const double* in, double* out, std::size_t n) {
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    Quad four;
    std::memcpy(&four, in + k, sizeof four);
    four = kFour(four);
    std::memcpy(out + k, &four, sizeof four);
  }
  return k;
}

bool HasFourLanes() {
  static const bool four = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return four;
}
#endif

// Four at a time where the processor takes them (kFour), then two (kVector), then one.
template <Quad (*kFour)(Quad), Pair (*kVector)(Pair), double (*kScalar)(double)>
void Apply(const double* in, double* out, std::size_t n) {
  std::size_t k = 0;
#if FOCALE_HAVE_FOUR_LANES
  if constexpr (kFour != nullptr) {
    if (HasFourLanes()) k = ApplyFour<kFour>(in, out, n);
  }
#endif
  if constexpr (kVector != nullptr) {
    for (; k + 2 <= n; k += 2) Store(out + k, kVector(Load(in + k)));
  }
  for (; k < n; ++k) out[k] = kScalar(in[k]);
}

double ScalarLog(double x) { return std::log(x); }
double ScalarExp(double x) { return std::exp(x); }

#if FOCALE_HAVE_LIBMVEC
constexpr Pair (*kVectorLog)(Pair) = _ZGVbN2v_log;
constexpr Pair (*kVectorExp)(Pair) = _ZGVbN2v_exp;
#else
constexpr Pair (*kVectorLog)(Pair) = nullptr;
constexpr Pair (*kVectorExp)(Pair) = nullptr;
#endif
#if FOCALE_HAVE_FOUR_LANES
constexpr Quad (*kFourLog)(Quad) = _ZGVdN4v_log;
constexpr Quad (*kFourExp)(Quad) = _ZGVdN4v_exp;
#else
constexpr Quad (*kFourLog)(Quad) = nullptr;
constexpr Quad (*kFourExp)(Quad) = nullptr;
#endif

}  // namespace

bool HasWideVectors() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx");
#else
  return false;
#endif
}

namespace {

std::atomic<int> forced{-1};  // -1: the processor's choice

}  // namespace

VectorWidth ChosenVectorWidth() {
  static const bool wide = HasWideVectors();
  const int force = forced.load(std::memory_order_relaxed);
  if (force >= 0 && (force == static_cast<int>(VectorWidth::kNarrow) || wide)) {
    return static_cast<VectorWidth>(force);
  }
  return wide ? VectorWidth::kWide : VectorWidth::kNarrow;
}

void ForceVectorWidth(std::optional<VectorWidth> width) {
  forced.store(width ? static_cast<int>(*width) : -1, std::memory_order_relaxed);
}

namespace {

// The processor's two-lane square root, which GCC's vector arithmetic does not offer; IEEE's
// correctly rounded root in each lane, as std::sqrt gives, which compiled alone also checks
// each value for errno and so never takes two at once.
Pair SquareRoots(Pair v) {
#if defined(__x86_64__)
  return reinterpret_cast<Pair>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v)));
#elif defined(__aarch64__)
  return reinterpret_cast<Pair>(vsqrtq_f64(reinterpret_cast<float64x2_t>(v)));
#else
  return Pair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

}  // namespace

void InverseRootsOfAll(const double* in, double* out, std::size_t n) {
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) Store(out + k, Pair{1, 1} / SquareRoots(Load(in + k)));
  for (; k < n; ++k) out[k] = 1 / std::sqrt(in[k]);
}

void LogOfAll(const double* in, double* out, std::size_t n) {
  Apply<kFourLog, kVectorLog, ScalarLog>(in, out, n);
}

void ExpOfAll(const double* in, double* out, std::size_t n) {
  Apply<kFourExp, kVectorExp, ScalarExp>(in, out, n);
}

}  // namespace image
