// The program's icon file, read as Windows reads it; on Windows also the resources linked into this
// test program the way they are linked into zrq.exe.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

extern const unsigned char zrq_ico[];
extern const int zrq_ico_size;

namespace {

// Builds the value byte by byte with the first byte lowest, so it works at any alignment and on
// any host byte order: 28 00 00 00 reads as 40. `bytes` may be at most 4, as a longer run would
// shift past the width of the result.
uint32_t le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}

struct IcoImage {
  int size;  // width and height in pixels
  uint32_t bytes;
  uint32_t offset;
};

const int kSizes[] = {16, 32, 48};
const int kCount = sizeof(kSizes) / sizeof(kSizes[0]);

// The directory is a 6-byte head followed by 16 bytes per image. A width byte of 0 stands for 256,
// which one byte cannot hold. Nothing here checks i against the file's length.
IcoImage entry(int i) {
  const unsigned char* e = zrq_ico + 6 + 16 * i;
  return {e[0] == 0 ? 256 : e[0], le(e + 8, 4), le(e + 12, 4)};
}

// One row of the 1-bit mask is padded to whole 32-bit words.
int maskStride(int n) { return (n + 31) / 32 * 4; }

TEST(Icon, DirectoryListsThreeImagesBackToBack) {
  ASSERT_GE(zrq_ico_size, 6 + 16 * kCount);
  EXPECT_EQ(le(zrq_ico, 2), 0u);
  EXPECT_EQ(le(zrq_ico + 2, 2), 1u);  // 1: icon, 2 would be a cursor
  ASSERT_EQ(le(zrq_ico + 4, 2), (uint32_t)kCount);
  // Each image must begin where the one before it ended. The first begins at 6 + 3 * 16 = 54; at
  // 16 pixels it takes 40 + 1024 + 64 = 1128 bytes, so the second begins at 1182.
  uint32_t end = 6 + 16 * kCount;
  for (int i = 0; i < kCount; i++) {
    const unsigned char* e = zrq_ico + 6 + 16 * i;
    IcoImage img = entry(i);
    int n = kSizes[i];
    EXPECT_EQ(e[0], n) << i;
    EXPECT_EQ(e[1], n) << i;
    EXPECT_EQ(e[2], 0) << "no palette";
    EXPECT_EQ(le(e + 4, 2), 1u) << "planes";
    EXPECT_EQ(le(e + 6, 2), 32u) << "bits per pixel";
    EXPECT_EQ(img.bytes, (uint32_t)(40 + n * n * 4 + n * maskStride(n))) << i;
    EXPECT_EQ(img.offset, end) << i;
    end = img.offset + img.bytes;
  }
  EXPECT_EQ(end, (uint32_t)zrq_ico_size);
}

TEST(Icon, EachImageIsADoubleHeightBitmapWhoseMaskMarksTheClearPixels) {
  for (int i = 0; i < kCount; i++) {
    IcoImage img = entry(i);
    ASSERT_LE(img.offset + img.bytes, (uint32_t)zrq_ico_size);
    const unsigned char* h = zrq_ico + img.offset;
    int n = img.size;
    EXPECT_EQ(le(h, 4), 40u);
    EXPECT_EQ(le(h + 4, 4), (uint32_t)n);
    EXPECT_EQ(le(h + 8, 4), (uint32_t)(2 * n)) << "colour rows and mask rows";
    EXPECT_EQ(le(h + 12, 2), 1u);
    EXPECT_EQ(le(h + 14, 2), 32u);
    EXPECT_EQ(le(h + 16, 4), 0u) << "uncompressed";
    const unsigned char* pixels = h + 40;
    const unsigned char* mask = pixels + n * n * 4;
    // Counted instead of expected pixel by pixel, so a wrong mask gives one failure per image and
    // not thousands.
    int mismatches = 0;
    for (int y = 0; y < n; y++) {
      for (int x = 0; x < n; x++) {
        bool clear = pixels[(y * n + x) * 4 + 3] == 0;
        // Mask bits run from the highest down: x = 10 is bit 5 of its row's second byte. Colour
        // and mask rows are stored in the same order, so one y serves both.
        bool masked = (mask[y * maskStride(n) + x / 8] >> (7 - x % 8)) & 1;
        mismatches += clear != masked;
      }
    }
    EXPECT_EQ(mismatches, 0) << n << " pixels";
  }
}

TEST(Icon, CornersAreClearAndTheMiddleIsOpaqueInTwoColours) {
  for (int i = 0; i < kCount; i++) {
    IcoImage img = entry(i);
    int n = img.size;
    const unsigned char* pixels = zrq_ico + img.offset + 40;
    auto alpha = [&](int x, int y) { return pixels[(y * n + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << n;
    EXPECT_EQ(alpha(n - 1, 0), 0) << n;
    EXPECT_EQ(alpha(0, n - 1), 0) << n;
    EXPECT_EQ(alpha(n - 1, n - 1), 0) << n;
    std::set<uint32_t> colours;
    // The middle half of the centre row: x from 4 to 11 at 16 pixels.
    for (int x = n / 4; x < n - n / 4; x++) {
      int y = n / 2;
      EXPECT_EQ(alpha(x, y), 255) << n << " at " << x;
      // Three bytes only, which keeps alpha out of the colour count.
      colours.insert(le(pixels + (y * n + x) * 4, 3));
    }
    EXPECT_GE(colours.size(), 2u) << n << ": the letter stands out from the ground";
  }
}

}  // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

// Resource types by number: RT_ICON 3, RT_GROUP_ICON 14, RT_MANIFEST 24.
const unsigned char* resource(int id, int type, DWORD* size) {
  HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
  // *size stays as it was on this path, so callers start it at 0.
  if (!r) return nullptr;
  *size = SizeofResource(nullptr, r);
  // The pointer leads into the loaded module itself, so there is nothing for the caller to free.
  return (const unsigned char*)LockResource(LoadResource(nullptr, r));
}

TEST(WindowsResources, IconGroupOneHoldsTheIconFilesImages) {
  DWORD groupSize = 0;
  const unsigned char* group = resource(1, 14, &groupSize);
  ASSERT_NE(group, nullptr) << "no icon group 1: the program would show no icon";
  for (int i = 0; i < kCount; i++) {
    int n = kSizes[i];
    // A group lists its images by resource id, not by file offset. Windows picks the id that fits
    // this size, and the bits are then fetched as a resource of their own.
    int id = LookupIconIdFromDirectoryEx((PBYTE)group, TRUE, n, n, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0) << n;
    DWORD size = 0;
    const unsigned char* bits = resource(id, 3, &size);
    ASSERT_NE(bits, nullptr) << n;
    IcoImage img = entry(i);
    ASSERT_EQ(size, img.bytes) << n;
    EXPECT_EQ(0, memcmp(bits, zrq_ico + img.offset, size)) << n;
    HICON icon = CreateIconFromResourceEx((PBYTE)bits, size, TRUE, 0x00030000, n, n, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr) << n;
    if (icon) DestroyIcon(icon);
  }
}

TEST(WindowsResources, ManifestRunsAsTheInvokingUser) {
  DWORD size = 0;
  const unsigned char* text = resource(1, 24, &size);
  ASSERT_NE(text, nullptr) << "no manifest 1";
  // The size bounds the string, since a resource need not end in a zero byte.
  std::string manifest((const char*)text, size);
  // Searching backwards from position 0 can match only at the very start.
  EXPECT_EQ(manifest.rfind("<?xml", 0), 0u);
  EXPECT_NE(manifest.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
}

}  // namespace
#endif
