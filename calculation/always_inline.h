#pragma once

// For the hot paths that hand Extended values from function to function. A value passed to or
// returned from a function that is not inlined goes through memory, and on the x87 unit an 80-bit
// value read back just after it was stored waits for the store to complete: some 18 cycles a time.
#if defined(__GNUC__) || defined(__clang__)
#define FOCALE_ALWAYS_INLINE [[gnu::always_inline]] inline
#define FOCALE_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#else
#define FOCALE_ALWAYS_INLINE inline
#define FOCALE_ALWAYS_INLINE_LAMBDA
#endif
