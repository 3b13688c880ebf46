#pragma once

// Two and four doubles side by side, and the logarithm and exponential of whole arrays: the one
// place where the star fit meets the platform. Where glibc's vector math library serves the
// processor (x86-64), two values go through each call, four where it has AVX2; elsewhere the scalar
// functions of <cmath> do the same work one value at a time. The results agree to a few units in
// the last place, far below anything the fit resolves.

#include <cstddef>
#include <cstring>
#include <optional>

namespace image {

// As GCC and Clang lay out a vector register (SSE2 on x86-64, NEON on AArch64), with plain
// arithmetic on it; no intrinsics, so one code serves both.
using Pair = double __attribute__((vector_size(16)));

inline Pair Load(const double* at) {
  Pair pair;
  std::memcpy(&pair, at, sizeof pair);
  return pair;
}

inline void Store(double* at, Pair pair) { std::memcpy(at, &pair, sizeof pair); }

// Four doubles in one AVX register, for code marked FOCALE_WIDE_VECTORS, which runs only where
// the processor has AVX (HasWideVectors). Elsewhere the same four lanes go in two Pairs, which
// compilers keep in registers better than a Quad they must split; lane by lane the operations
// are the same, so the results are too. Kept within a function's body: passed by value between
// functions, its layout would depend on how each was compiled.
using Quad = double __attribute__((vector_size(32)));

#if defined(__x86_64__)
#define FOCALE_WIDE_VECTORS [[gnu::target("avx")]]
#else
#define FOCALE_WIDE_VECTORS
#endif

bool HasWideVectors();

// Which of the two the star fit runs: the wide one where the processor has it. The same sums in
// the same order either way, so the results are the same bits; the tests force each to show it.
enum class VectorWidth { kNarrow, kWide };
VectorWidth ChosenVectorWidth();
// For the tests: nothing goes back to the processor's choice. A wide choice where the processor
// lacks AVX is ignored.
void ForceVectorWidth(std::optional<VectorWidth> width);

// out[k] = 1 / sqrt(in[k]) for k < n, two at a time, each root and quotient correctly rounded as
// the scalar ones are: the same bits. `out` may be `in`.
void InverseRootsOfAll(const double* in, double* out, std::size_t n);

// out[k] = log(in[k]) and out[k] = exp(in[k]) for k < n; `out` may be `in`.
void LogOfAll(const double* in, double* out, std::size_t n);
void ExpOfAll(const double* in, double* out, std::size_t n);

}  // namespace image
