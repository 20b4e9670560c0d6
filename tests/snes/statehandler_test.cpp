/*
 * Checks that a StateHandler turns values into a packed little-endian byte stream and reads them
 * back. `sh_init(true, nullptr, 0)` gives a writer that grows its own buffer, `sh_init(false,
 * data, size)` a reader over given bytes, and the same `sh_handle*` calls serve both directions.
 * The stream carries no tags or names, so a reader has to make its calls in the order the writer
 * made them, with `offset` counting the bytes passed so far. The tests compare against literal
 * bytes, round trips, input that ends early, writers that cannot grow and a stored fixture. Each
 * test makes its own handlers and ends by handing them to `sh_free`.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "statehandler.h"

// Under AddressSanitizer a refused allocation would end the program; these tests need it to come
// back as null, as it does without the sanitizer.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRQ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZRQ_ASAN)
// The sanitizer runtime looks this function up by its plain C name at startup, hence `extern "C"`.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

TEST(StateHandler, WritesLittleEndianWithoutPadding) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  bool b1 = true, b2 = false;
  uint8_t u8 = 0xAB;
  int16_t s16 = -2;
  uint32_t u32 = 0x01020304;
  uint64_t u64 = 0x1122334455667788ull;
  double dbl = 1.5;
  // The scalar calls take any number of pointers, and the closing `nullptr` ends the list; all
  // pointers in one call must have the type that call handles.
  sh_handleBools(sh, &b1, &b2, nullptr);
  sh_handleBytes(sh, &u8, nullptr);
  sh_handleWordsS(sh, &s16, nullptr);
  sh_handleInts(sh, &u32, nullptr);
  sh_handleLongLongs(sh, &u64, nullptr);
  sh_handleDoubles(sh, &dbl, nullptr);
  // -2 is 0xFFFE and so goes out as FE FF; 1.5 is 0x3FF8000000000000, which puts its six zero
  // bytes first and F8 3F last. The odd-length run before the wider values would expose any
  // alignment padding.
  const uint8_t expect[] = {1, 0, 0xAB, 0xFE, 0xFF, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                            0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  // The length is asserted first so that the `memcmp` compares only bytes that were really
  // written.
  ASSERT_EQ(sh->offset, (int)sizeof(expect));
  EXPECT_EQ(0, memcmp(sh->data, expect, sizeof(expect)));
  sh_free(sh);
}

TEST(StateHandler, RoundTripsEveryKindAndArrays) {
  bool b = true;
  uint8_t u8 = 200;
  int8_t s8 = -100;
  uint16_t u16 = 0xBEEF;
  int16_t s16 = -30000;
  uint32_t u32 = 0xDEADBEEF;
  int32_t s32 = -123456789;
  uint64_t u64 = 0xFEDCBA9876543210ull;
  float f = -0.25f;
  double d = 3.141592653589793;
  uint8_t bytes[5] = {1, 2, 3, 4, 5};
  uint16_t words[3] = {0x1234, 0xFFFF, 0};
  StateHandler* w = sh_init(true, nullptr, 0);
  sh_handleBools(w, &b, nullptr);
  sh_handleBytes(w, &u8, nullptr);
  sh_handleBytesS(w, &s8, nullptr);
  sh_handleWords(w, &u16, nullptr);
  sh_handleWordsS(w, &s16, nullptr);
  sh_handleInts(w, &u32, nullptr);
  sh_handleIntsS(w, &s32, nullptr);
  sh_handleLongLongs(w, &u64, nullptr);
  sh_handleFloats(w, &f, nullptr);
  sh_handleDoubles(w, &d, nullptr);
  sh_handleByteArray(w, bytes, 5);
  sh_handleWordArray(w, words, 3);

  // The reader gets exactly the bytes written, not the writer's whole capacity. `w` is freed only
  // at the end, because its data feeds `r` and its offset is compared below.
  StateHandler* r = sh_init(false, w->data, w->offset);
  // Every scalar target starts at a value different from its source, so a read that stores nothing
  // fails the comparison.
  bool b_ = false;
  uint8_t u8_ = 0;
  int8_t s8_ = 0;
  uint16_t u16_ = 0;
  int16_t s16_ = 0;
  uint32_t u32_ = 0;
  int32_t s32_ = 0;
  uint64_t u64_ = 0;
  float f_ = 0;
  double d_ = 0;
  uint8_t bytes_[5] = {};
  uint16_t words_[3] = {};
  sh_handleBools(r, &b_, nullptr);
  sh_handleBytes(r, &u8_, nullptr);
  sh_handleBytesS(r, &s8_, nullptr);
  sh_handleWords(r, &u16_, nullptr);
  sh_handleWordsS(r, &s16_, nullptr);
  sh_handleInts(r, &u32_, nullptr);
  sh_handleIntsS(r, &s32_, nullptr);
  sh_handleLongLongs(r, &u64_, nullptr);
  sh_handleFloats(r, &f_, nullptr);
  sh_handleDoubles(r, &d_, nullptr);
  sh_handleByteArray(r, bytes_, 5);
  sh_handleWordArray(r, words_, 3);
  EXPECT_EQ(r->offset, w->offset);
  EXPECT_EQ(b_, b);
  EXPECT_EQ(u8_, u8);
  EXPECT_EQ(s8_, s8);
  EXPECT_EQ(u16_, u16);
  EXPECT_EQ(s16_, s16);
  EXPECT_EQ(u32_, u32);
  EXPECT_EQ(s32_, s32);
  EXPECT_EQ(u64_, u64);
  // Exact equality is right even for floating point, since the bits travel unchanged and nothing
  // is rounded.
  EXPECT_EQ(f_, f);
  EXPECT_EQ(d_, d);
  EXPECT_EQ(0, memcmp(bytes_, bytes, 5));
  EXPECT_EQ(0, memcmp(words_, words, sizeof(words)));
  sh_free(w);
  sh_free(r);
}

TEST(StateHandler, ReaderTakesAnyNonZeroByteAsTrue) {
  const uint8_t in[] = {2, 0, 0xFF};
  StateHandler* r = sh_init(false, in, 3);
  // `b` starts out true, so the zero byte has to be stored actively for the check to pass.
  bool a = false, b = true, c = false;
  sh_handleBools(r, &a, &b, &c, nullptr);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_TRUE(c);
  sh_free(r);
}

TEST(StateHandler, ShortInputKeepsPresentBytesAndReadsZerosAbove) {
  const uint8_t in[] = {0x34, 0x12};
  StateHandler* r = sh_init(false, in, 2);
  // All bits start set. The input supplies 34 12 for the low half, and the upper two bytes must be
  // cleared rather than left at FF, giving 0x00001234.
  uint32_t v = 0xFFFFFFFF;
  sh_handleInts(r, &v, nullptr);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(r->offset, 2);
  // The reader already stands at the end here, so the whole array becomes zeros and `offset` stays
  // at 2.
  uint8_t arr[4] = {9, 9, 9, 9};
  sh_handleByteArray(r, arr, 4);
  EXPECT_EQ(arr[0], 0);
  EXPECT_EQ(arr[3], 0);
  EXPECT_EQ(r->offset, 2);
  sh_free(r);
}

// An array that runs past the end of the input takes the bytes there are (a word's low byte
// first) and zeros for the rest; the reader stops at the end.
TEST(StateHandler, ArrayAcrossTheEndTakesWhatIsThereAndZeros) {
  const uint8_t in[] = {0xEE, 0x11, 0x22, 0x33};
  const uint8_t expect[6] = {0x11, 0x22, 0x33, 0, 0, 0};
  const struct {
    const char* what;
    // Lambdas without captures convert to plain function pointers, so both array kinds fit one
    // table and share `expect`.
    void (*read)(StateHandler* sh, uint8_t* six);
  } cases[] = {
      {"bytes", [](StateHandler* sh, uint8_t* six) { sh_handleByteArray(sh, six, 6); }},
      {"words", [](StateHandler* sh, uint8_t* six) {
         uint16_t words[3] = {0x9999, 0x9999, 0x9999};
         sh_handleWordArray(sh, words, 3);
         // Splits the words into bytes again, low byte first. The end of input falls inside the
         // second word: its low byte is 0x33 and its high byte is filled with zero, so it reads as
         // 0x0033.
         for (int i = 0; i < 3; i++) six[2 * i] = (uint8_t)words[i], six[2 * i + 1] = (uint8_t)(words[i] >> 8);
       }},
  };
  for (auto c : cases) {
    StateHandler* r = sh_init(false, in, sizeof(in));
    // Consuming 0xEE first starts the array at offset 1, which leaves three bytes for the six
    // wanted.
    uint8_t skip = 0;
    sh_handleBytes(r, &skip, nullptr);
    uint8_t got[6];
    memset(got, 0x99, sizeof(got));
    c.read(r, got);
    EXPECT_EQ(0, memcmp(got, expect, sizeof(got))) << c.what;
    EXPECT_EQ(r->offset, sizeof(in)) << c.what;
    sh_free(r);
  }
}

TEST(StateHandler, PlaceIntPadsWithZerosAndKeepsOffset) {
  StateHandler* w = sh_init(true, nullptr, 0);
  uint8_t b = 7;
  for (int i = 0; i < 10; i++) sh_handleBytes(w, &b, nullptr);
  // Ten bytes are written so far, so positions 10 to 99 become zero padding and the int fills 100
  // to 103, moving `offset` to 104.
  sh_placeInt(w, 100, 0xA1B2C3D4);
  ASSERT_EQ(w->offset, 104);
  for (int i = 10; i < 100; i++) ASSERT_EQ(w->data[i], 0) << i;
  EXPECT_EQ(w->data[100], 0xD4);
  EXPECT_EQ(w->data[103], 0xA1);
  // This place lies wholly inside what is written: bytes 8 to 11 are overwritten, byte 7 keeps its
  // value, and `offset` must not move back to 12.
  sh_placeInt(w, 8, 0x01020304);
  EXPECT_EQ(w->offset, 104);
  EXPECT_EQ(w->data[8], 4);
  EXPECT_EQ(w->data[7], 7);
  sh_free(w);
}

TEST(StateHandler, WriterGrowsPastItsFirstBuffer) {
  StateHandler* w = sh_init(true, nullptr, 0);
  // Static storage keeps the 300000 bytes off the stack.
  static uint8_t big[300000];
  // Multiplying by 7 runs through all 256 byte values before repeating, so data lost or shifted
  // during growth shows up in the comparison.
  for (int i = 0; i < (int)sizeof(big); i++) big[i] = (uint8_t)(i * 7);
  sh_handleByteArray(w, big, sizeof(big));
  ASSERT_EQ(w->offset, sizeof(big));
  EXPECT_GE(w->allocSize, sizeof(big));
  EXPECT_EQ(0, memcmp(w->data, big, sizeof(big)));
  sh_free(w);
}

// A writer standing at the end of a buffer that cannot double stops writing: the bytes so far stay,
// nothing lands outside the buffer, and placing an int past the end gives up instead of looping.
TEST(StateHandler, WriterThatCannotGrowFailsAndWritesNothingMore) {
  const struct {
    const char* what;
    size_t capacity;
  } cases[] = {
      {"doubling would overflow", SIZE_MAX / 2 + 1},
      {"the memory is refused", (size_t)1 << 46},
  };
  for (auto c : cases) {
    StateHandler* w = sh_init(true, nullptr, 0);
    uint8_t b = 0x5A;
    sh_handleBytes(w, &b, nullptr);
    uint8_t* buffer = w->data;
    const size_t realSize = w->allocSize;
    // The real buffer stays small; only the bookkeeping claims that it is huge and full. The next
    // write must therefore grow first, and a write made in spite of the failure would land far
    // outside the buffer.
    w->allocSize = c.capacity;
    w->offset = c.capacity;
    uint32_t v = 0x12345678;
    sh_handleInts(w, &v, nullptr);
    EXPECT_TRUE(w->failed) << c.what;
    EXPECT_EQ(w->offset, c.capacity) << c.what;
    // A failed growth must leave the old buffer in place, as it still holds the bytes written
    // before.
    EXPECT_EQ(w->data, buffer) << c.what;
    sh_placeInt(w, 8, v);
    EXPECT_EQ(w->offset, c.capacity) << c.what;
    EXPECT_EQ(w->data[0], 0x5A) << c.what;
    // The true capacity is put back before the handler is released.
    w->allocSize = realSize;
    sh_free(w);
  }
}

}  // namespace

// Declared outside the unnamed namespace, because inside it these names would have internal
// linkage and not refer to the fixture's definitions.
extern const unsigned char fixture_statehandler_kinds[];
extern const int fixture_statehandler_kinds_size;

namespace {

// The values behind tests/fixtures/statehandler_kinds.bin, a state written byte by byte from the
// encoding (little-endian, no padding, IEEE-754), independently of either platform's build. Its
// bytes include CR, LF and ^Z, which a text-mode copy on Windows would change.
struct Kinds {
  bool t, f;
  uint8_t u8;
  int8_t s8;
  uint16_t u16;
  int16_t s16;
  uint32_t u32;
  int32_t s32;
  uint64_t u64;
  float f32;
  double f64;
  uint8_t bytes[3];
  uint16_t words[2];
};

// Several values produce the delicate bytes in multi-byte kinds too: 0x1A0A goes out as 0A 1A, and
// 0x0D0A1A00 as 00 1A 0A 0D. A value changed here needs the same change in the fixture.
const Kinds kFixtureKinds = {
    true, false, 0x0D, -1, 0x1A0A, -32768, 0x0D0A1A00, -2,
    0x8000000100000002ull,  // both halves set: a 32-bit long would lose the top one
    -0.75f, 0.1, {0x0D, 0x0A, 0x1A}, {0xFFFE, 0x0102},
};

// Saves or loads depending on how `sh` was made, so both fixture tests share one order of calls.
// That order is the fixture's layout: moving a line breaks both tests.
void handleKinds(StateHandler* sh, Kinds* k) {
  sh_handleBools(sh, &k->t, &k->f, nullptr);
  sh_handleBytes(sh, &k->u8, nullptr);
  sh_handleBytesS(sh, &k->s8, nullptr);
  sh_handleWords(sh, &k->u16, nullptr);
  sh_handleWordsS(sh, &k->s16, nullptr);
  sh_handleInts(sh, &k->u32, nullptr);
  sh_handleIntsS(sh, &k->s32, nullptr);
  sh_handleLongLongs(sh, &k->u64, nullptr);
  sh_handleFloats(sh, &k->f32, nullptr);
  sh_handleDoubles(sh, &k->f64, nullptr);
  sh_handleByteArray(sh, k->bytes, 3);
  sh_handleWordArray(sh, k->words, 2);
}

TEST(StateHandler, WritesTheCommittedStateByteForByte) {
  // A copy is needed because the handler takes non-const pointers, through which a reader would
  // store.
  Kinds k = kFixtureKinds;
  StateHandler* w = sh_init(true, nullptr, 0);
  handleKinds(w, &k);
  // Equal sizes are asserted first, so the loop cannot run past the end of the fixture.
  ASSERT_EQ(w->offset, fixture_statehandler_kinds_size);
  for (size_t i = 0; i < w->offset; i++) EXPECT_EQ(w->data[i], fixture_statehandler_kinds[i]) << "byte " << i;
  sh_free(w);
}

TEST(StateHandler, LoadsTheCommittedState) {
  const Kinds& want = kFixtureKinds;
  Kinds got;
  // No expected field consists of 0x55 bytes, so one that the reader skips cannot match by chance.
  memset(&got, 0x55, sizeof(got));
  StateHandler* r = sh_init(false, fixture_statehandler_kinds, fixture_statehandler_kinds_size);
  handleKinds(r, &got);
  EXPECT_EQ(r->offset, fixture_statehandler_kinds_size);
  EXPECT_EQ(got.t, want.t);
  EXPECT_EQ(got.f, want.f);
  EXPECT_EQ(got.u8, want.u8);
  EXPECT_EQ(got.s8, want.s8);
  EXPECT_EQ(got.u16, want.u16);
  EXPECT_EQ(got.s16, want.s16);
  EXPECT_EQ(got.u32, want.u32);
  EXPECT_EQ(got.s32, want.s32);
  EXPECT_EQ(got.u64, want.u64);
  EXPECT_EQ(got.f32, want.f32);
  EXPECT_EQ(got.f64, want.f64);
  EXPECT_EQ(0, memcmp(got.bytes, want.bytes, sizeof(want.bytes)));
  EXPECT_EQ(0, memcmp(got.words, want.words, sizeof(want.words)));
  sh_free(r);
}

// Widths belong to the format, not to the compiler: long is 8 bytes on Linux and 4 on Windows.
TEST(StateHandler, EachKindTakesTheSameBytesOnEveryPlatform) {
  struct Case {
    const char* kind;
    int width;
    void (*write)(StateHandler*);
  };
  static const Case cases[] = {
      {"bool", 1, [](StateHandler* sh) { bool v = true; sh_handleBools(sh, &v, nullptr); }},
      {"uint8", 1, [](StateHandler* sh) { uint8_t v = 1; sh_handleBytes(sh, &v, nullptr); }},
      {"int8", 1, [](StateHandler* sh) { int8_t v = -1; sh_handleBytesS(sh, &v, nullptr); }},
      {"uint16", 2, [](StateHandler* sh) { uint16_t v = 1; sh_handleWords(sh, &v, nullptr); }},
      {"int16", 2, [](StateHandler* sh) { int16_t v = -1; sh_handleWordsS(sh, &v, nullptr); }},
      {"uint32", 4, [](StateHandler* sh) { uint32_t v = 1; sh_handleInts(sh, &v, nullptr); }},
      {"int32", 4, [](StateHandler* sh) { int32_t v = -1; sh_handleIntsS(sh, &v, nullptr); }},
      {"uint64", 8, [](StateHandler* sh) { uint64_t v = 1; sh_handleLongLongs(sh, &v, nullptr); }},
      {"float", 4, [](StateHandler* sh) { float v = 1; sh_handleFloats(sh, &v, nullptr); }},
      {"double", 8, [](StateHandler* sh) { double v = 1; sh_handleDoubles(sh, &v, nullptr); }},
      {"3 bytes", 3, [](StateHandler* sh) { uint8_t v[3] = {}; sh_handleByteArray(sh, v, 3); }},
      {"3 words", 6, [](StateHandler* sh) { uint16_t v[3] = {}; sh_handleWordArray(sh, v, 3); }},
  };
  for (const Case& c : cases) {
    // A fresh writer per kind starts at offset 0, so the offset after one call is that kind's
    // width.
    StateHandler* w = sh_init(true, nullptr, 0);
    c.write(w);
    EXPECT_EQ(w->offset, c.width) << c.kind;
    sh_free(w);
  }
}

}  // namespace
