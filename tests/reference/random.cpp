// The model of the pseudo-random generator, in wide arithmetic with explicit wraps.
#include "reference.h"

namespace lumetra::ref {

namespace {

// Keeps the low 16 bits and reads them as two's complement: 0x8000 gives -32768, and 0x1FFFF gives
// -1.
long long Signed16(long long x) {
  x &= 0xFFFF;
  return x >= 0x8000 ? x - 0x10000 : x;
}

}  // namespace

// A linear congruential step modulo 2^31. Bits 6 to 21 of the new state are returned as a signed
// 16-bit value.
int Generator::Raw() {
  state = (state * 1103515245LL + 12345) % (1LL << 31);
  return static_cast<int>(Signed16(state >> 6));
}

// Raw is shifted into 0..65535, taken modulo |max - min| and added to min. For min 0 and max 10
// this gives 0..9. When min equals max, u is added whole, and the result wraps to 16 bits.
int Generator::RangeSInt16(int min, int max) {
  const long long u = (Raw() + 32767LL) & 0xFFFF;
  const long long d = static_cast<long long>(max) - min;
  const long long rem = d == 0 ? u : u % (d < 0 ? -d : d);
  return static_cast<int>(Signed16(min + rem));
}

// Three draws are combined by shifts and xor into 32 bits. A full 32-bit span gives n 0, which
// keeps x whole. The sum wraps to a signed 32-bit value and is then clamped into [min, max].
long long Generator::RangeSInt32(long long min, long long max) {
  const long long r1 = Raw(), r2 = Raw(), r3 = Raw();
  const unsigned long long mask = 0xFFFFFFFFULL;
  const unsigned long long x = ((static_cast<unsigned long long>(r1) << 16) ^
                                (static_cast<unsigned long long>(r2) << 8) ^ static_cast<unsigned long long>(r3)) &
                               mask;
  const unsigned long long n = (static_cast<unsigned long long>(max - min) + 1) & mask;
  const unsigned long long rem = n == 0 ? x : x % n;
  long long result = static_cast<long long>((static_cast<unsigned long long>(min) + rem) & mask);
  if (result >= 1LL << 31) result -= 1LL << 32;
  if (result < min) return min;
  if (result > max) return max;
  return result;
}

}  // namespace lumetra::ref
