#include <gtest/gtest.h>

#include <cstring>

#include "statehandler.h"

namespace {

TEST(StateHandler, WritesLittleEndianWithoutPadding) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  bool b1 = true, b2 = false;
  uint8_t u8 = 0xAB;
  int16_t s16 = -2;
  uint32_t u32 = 0x01020304;
  uint64_t u64 = 0x1122334455667788ull;
  double dbl = 1.5;
  sh_handleBools(sh, &b1, &b2, nullptr);
  sh_handleBytes(sh, &u8, nullptr);
  sh_handleWordsS(sh, &s16, nullptr);
  sh_handleInts(sh, &u32, nullptr);
  sh_handleLongLongs(sh, &u64, nullptr);
  sh_handleDoubles(sh, &dbl, nullptr);
  const uint8_t expect[] = {1, 0, 0xAB, 0xFE, 0xFF, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                            0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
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

  StateHandler* r = sh_init(false, w->data, w->offset);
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
  uint32_t v = 0xFFFFFFFF;
  sh_handleInts(r, &v, nullptr);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(r->offset, 2);
  uint8_t arr[4] = {9, 9, 9, 9};
  sh_handleByteArray(r, arr, 4);
  EXPECT_EQ(arr[0], 0);
  EXPECT_EQ(arr[3], 0);
  EXPECT_EQ(r->offset, 2);
  sh_free(r);
}

TEST(StateHandler, PlaceIntPadsWithZerosAndKeepsOffset) {
  StateHandler* w = sh_init(true, nullptr, 0);
  uint8_t b = 7;
  for (int i = 0; i < 10; i++) sh_handleBytes(w, &b, nullptr);
  sh_placeInt(w, 100, 0xA1B2C3D4);
  ASSERT_EQ(w->offset, 104);
  for (int i = 10; i < 100; i++) ASSERT_EQ(w->data[i], 0) << i;
  EXPECT_EQ(w->data[100], 0xD4);
  EXPECT_EQ(w->data[103], 0xA1);
  sh_placeInt(w, 8, 0x01020304);
  EXPECT_EQ(w->offset, 104);
  EXPECT_EQ(w->data[8], 4);
  EXPECT_EQ(w->data[7], 7);
  sh_free(w);
}

TEST(StateHandler, WriterGrowsPastItsFirstBuffer) {
  StateHandler* w = sh_init(true, nullptr, 0);
  static uint8_t big[300000];
  for (int i = 0; i < (int)sizeof(big); i++) big[i] = (uint8_t)(i * 7);
  sh_handleByteArray(w, big, sizeof(big));
  ASSERT_EQ(w->offset, (int)sizeof(big));
  EXPECT_GE(w->allocSize, (int)sizeof(big));
  EXPECT_EQ(0, memcmp(w->data, big, sizeof(big)));
  sh_free(w);
}

}  // namespace
