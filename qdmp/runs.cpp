// Runs of one pixel value: the store behind every scan, filled rectangle and disc row.
//
// A run of n pixels of width 1, 2 or 4 bytes is a byte stream that repeats every 4 bytes, so
// one fill serves every depth: it is given the 4 bytes that start the run and stores them over
// and over. The vector variants store 32 (AVX2) or 16 (SSE2) bytes at a time at addresses
// aligned to the vector, with one unaligned store at each end; where a store starts k bytes
// into the run its pattern is the run's pattern turned by k bytes, so every byte gets the
// value it would get from pixel-by-pixel stores. Stores at the ends may overlap the others;
// they write the same bytes. Nothing is written outside [p, p + n).
#include <chrono>

#include "qdmp_p.h"

#if LUMETRA_X86
#include <immintrin.h>
#endif

namespace {

void FillPlainBytes(UInt8* p, size_t n, UInt32 pattern) {
  UInt8 bytes[4];
  std::memcpy(bytes, &pattern, 4);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(p + i, bytes, 4);
  for (; i < n; ++i) p[i] = bytes[i & 3];
}

#if LUMETRA_X86
// The pattern of a store that starts `offset` bytes into the run. x86 keeps the first byte of
// a word lowest, so turning the bytes is a rotation to the right.
inline UInt32 PatternAt(UInt32 pattern, uintptr_t offset) {
  const unsigned k = static_cast<unsigned>(offset & 3) * 8;
  return k ? (pattern >> k) | (pattern << (32 - k)) : pattern;
}

// Runs from kStringStoreFrom bytes on can go to the processor's string store, which fills
// whole cache lines without reading them first and so outruns a loop of vector stores (memset
// does the same). It starts at the first 64-byte boundary after p and stops at the last whole
// word before end; the caller has stored the bytes before it and stores the bytes after it.
constexpr size_t kStringStoreFrom = 4096;

// The vector loop over a run longer than the core's own caches waits for each line it stores
// into to come from the shared cache; asking for the lines 1 KiB ahead keeps several on the
// way at once. On the EPYC here, filling a 1920x1080 map: with the shared cache to itself the
// loop went from 19-24 to 24-26 Gpx/s (512 bytes ahead did the same); with other work in the
// shared cache, to 21-23 Gpx/s from 19-21 (512 bytes ahead gave 19-20, 1.5 KiB 20-22). The
// fetches stay inside the run. Runs shorter than kStringStoreFrom are mostly in the cache
// already and are not fetched.
constexpr size_t kFetchAhead = 1024;

inline void StringStore(UInt8* p, UInt8* end, UInt32 pattern) {
  UInt8* q = reinterpret_cast<UInt8*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t{63});
  const UInt32 at = PatternAt(pattern, static_cast<uintptr_t>(q - p));
  void* d = q;
#if defined(__x86_64__)
  size_t words = static_cast<size_t>(end - q) / 8;
  const UInt64 wide = (static_cast<UInt64>(at) << 32) | at;
  asm volatile("rep stosq" : "+D"(d), "+c"(words) : "a"(wide) : "memory");
#else
  size_t words = static_cast<size_t>(end - q) / 4;
  asm volatile("rep stosl" : "+D"(d), "+c"(words) : "a"(at) : "memory");
#endif
}

__attribute__((target("sse2"))) void FillSse2(UInt8* p, size_t n, UInt32 pattern, bool stringStore) {
  if (n < 16) return FillPlainBytes(p, n, pattern);
  UInt8* const end = p + n;
  UInt8* last = end - 16;
  const __m128i first = _mm_set1_epi32(static_cast<int>(pattern));
  const __m128i tail = _mm_set1_epi32(static_cast<int>(PatternAt(pattern, static_cast<uintptr_t>(last - p))));
  if (stringStore && n >= kStringStoreFrom) {
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), first);
    StringStore(p, end, pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), tail);
    return;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
  UInt8* q = reinterpret_cast<UInt8*>((reinterpret_cast<uintptr_t>(p) + 16) & ~uintptr_t{15});
  const __m128i v = _mm_set1_epi32(static_cast<int>(PatternAt(pattern, static_cast<uintptr_t>(q - p))));
  if (n >= kStringStoreFrom) {  // a long run the loop was chosen for: fetch the lines ahead
    for (; static_cast<size_t>(end - q) >= 64 + kFetchAhead; q += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(q + kFetchAhead), _MM_HINT_T0);
      _mm_store_si128(reinterpret_cast<__m128i*>(q), v);
      _mm_store_si128(reinterpret_cast<__m128i*>(q + 16), v);
      _mm_store_si128(reinterpret_cast<__m128i*>(q + 32), v);
      _mm_store_si128(reinterpret_cast<__m128i*>(q + 48), v);
    }
  }
  for (; q + 64 <= end; q += 64) {
    _mm_store_si128(reinterpret_cast<__m128i*>(q), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(q + 16), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(q + 32), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(q + 48), v);
  }
  for (; q + 16 <= end; q += 16) _mm_store_si128(reinterpret_cast<__m128i*>(q), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), tail);
}

__attribute__((target("avx2"))) void FillAvx2(UInt8* p, size_t n, UInt32 pattern, bool stringStore) {
  if (n < 32) return FillSse2(p, n, pattern, stringStore);
  UInt8* const end = p + n;
  UInt8* last = end - 32;
  const __m256i first = _mm256_set1_epi32(static_cast<int>(pattern));
  const __m256i tail = _mm256_set1_epi32(static_cast<int>(PatternAt(pattern, static_cast<uintptr_t>(last - p))));
  if (stringStore && n >= kStringStoreFrom) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), first);
    StringStore(p, end, pattern);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), tail);
    _mm256_zeroupper();
    return;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), first);
  UInt8* q = reinterpret_cast<UInt8*>((reinterpret_cast<uintptr_t>(p) + 32) & ~uintptr_t{31});
  const __m256i v = _mm256_set1_epi32(static_cast<int>(PatternAt(pattern, static_cast<uintptr_t>(q - p))));
  if (n >= kStringStoreFrom) {  // a long run the loop was chosen for: fetch the lines ahead
    for (; static_cast<size_t>(end - q) >= 128 + kFetchAhead; q += 128) {
      _mm_prefetch(reinterpret_cast<const char*>(q + kFetchAhead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(q + kFetchAhead + 64), _MM_HINT_T0);
      _mm256_store_si256(reinterpret_cast<__m256i*>(q), v);
      _mm256_store_si256(reinterpret_cast<__m256i*>(q + 32), v);
      _mm256_store_si256(reinterpret_cast<__m256i*>(q + 64), v);
      _mm256_store_si256(reinterpret_cast<__m256i*>(q + 96), v);
    }
  }
  for (; q + 128 <= end; q += 128) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(q), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 32), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 64), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 96), v);
  }
  for (; q + 32 <= end; q += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(q), v);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), tail);
  _mm256_zeroupper();
}
#endif

// The plain fill has no string store of its own: it ignores the way.
void FillPlainWorker(UInt8* p, size_t n, UInt32 pattern, bool) { FillPlainBytes(p, n, pattern); }

// The fill of gVectorLevel, set by PickFillWorker.
void (*gFillWorker)(UInt8* p, size_t n, UInt32 pattern, bool stringStore) = FillPlainWorker;

}  // namespace

void PickFillWorker(int level) {
  switch (level) {
#if LUMETRA_X86
    case kVectorAvx2: gFillWorker = FillAvx2; return;
    case kVectorSse2: gFillWorker = FillSse2; return;
#endif
    default: gFillWorker = FillPlainWorker; return;
  }
}

void FillBytesBy(UInt8* p, size_t n, UInt32 pattern, LongFill way) {
  gFillWorker(p, n, pattern, way == LongFill::kStringStore);
}

LongFill LongFillChooser::pick() {
  const UInt32 fill = fills_.fetch_add(1, std::memory_order_relaxed);
  const UInt32 store = cost_[0].load(std::memory_order_relaxed);
  const UInt32 loop = cost_[1].load(std::memory_order_relaxed);
  // A way not yet timed costs 0, so the first two fills time one way each.
  const LongFill cheaper = store <= loop ? LongFill::kStringStore : LongFill::kVectorLoop;
  if (fill % kTryEvery != kTryEvery - 1) return cheaper;
  return cheaper == LongFill::kStringStore ? LongFill::kVectorLoop : LongFill::kStringStore;
}

void LongFillChooser::note(LongFill way, UInt64 nanoseconds, size_t bytes) {
  if (bytes == 0) return;
  std::atomic<UInt32>& slot = cost_[way == LongFill::kStringStore ? 0 : 1];
  const UInt64 old = slot.load(std::memory_order_relaxed);
  UInt64 sample = (nanoseconds << 20) / bytes;  // nanoseconds per MiB
  if (sample == 0) sample = 1;                  // timed: no longer 0
  // What slows a fill down besides the way itself (the thread taken off the processor, other
  // work in the cache) only ever adds time, so a faster fill is believed at once: the cost
  // becomes its time. A slower one moves the cost a sixteenth of the way, by at most a
  // sixteenth, so one fill that was interrupted changes little; a way that has really become
  // slower is timed at every fill while it is the cheaper one, and turns the choice within a
  // few fills.
  UInt64 cost = sample;
  if (old && sample > old) cost = old + ((sample < 2 * old ? sample : 2 * old) - old) / 16;
  slot.store(static_cast<UInt32>(cost < 0xFFFFFFFFu ? cost : 0xFFFFFFFFu), std::memory_order_relaxed);
}

LongFillChooser gLongFills;

void FillBytes(UInt8* p, size_t n, UInt32 pattern) {
  const bool vectors = LUMETRA_X86 && gVectorLevel >= kVectorSse2;  // the loops above
  if (vectors && n > kLongFill) {
    const LongFill way = gLongFills.pick();
    const auto start = std::chrono::steady_clock::now();
    FillBytesBy(p, n, pattern, way);
    const auto took = std::chrono::steady_clock::now() - start;
    gLongFills.note(way, static_cast<UInt64>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()), n);
    return;
  }
  // The same byte throughout (black, white, any 8-bit value): memset is the fastest fill there
  // is below the long runs.
  if (pattern == (pattern & 0xFF) * 0x01010101u) {
    std::memset(p, static_cast<int>(pattern & 0xFF), n);
    return;
  }
  FillBytesBy(p, n, pattern, LongFill::kStringStore);
}
