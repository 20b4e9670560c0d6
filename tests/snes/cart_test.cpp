/*
 * Checks cartridge loading from the header up to the running machine: scoring and decoding a
 * header, choosing layout and sizes for a whole image, mapping addresses to ROM, battery RAM or
 * open bus, and saving and loading the battery. Images come from blankImage and writeHeader, with
 * HeaderFields defaults that a case alters where it needs to. Header tests call readHeader
 * directly, loading tests go through snes_loadRom with its printed text captured, and mapping
 * tests skip headers by giving cart_load a layout and sizes. Layout numbers are 1 for LoROM, 2 for
 * HiROM and 3 for ExHiROM.
 */
#include <gtest/gtest.h>

#include <string>

#include "cart.h"
#include "snes.h"
#include "snes/machine_fixture.h"

namespace {

// `change` is a plain function pointer, so the lambdas in the table can capture nothing.
struct ScoreCase {
  const char* what;
  void (*change)(HeaderFields&);
  int score;
};

// Default fields score 5+5+5+5+5+8+8+6 = 47; each row changes one test's outcome.
const ScoreCase scoreCases[] = {
    {"all tests pass", [](HeaderFields&) {}, 47},
    {"speed 4", [](HeaderFields& f) { f.mapByte = 0x40; }, 38},
    {"speed 3", [](HeaderFields& f) { f.mapByte = 0x30; }, 47},
    {"type 4", [](HeaderFields& f) { f.mapByte = 0x24; }, 40},
    {"type 5", [](HeaderFields& f) { f.mapByte = 0x25; }, 47},
    {"coprocessor 6", [](HeaderFields& f) { f.chipsByte = 0x60; }, 40},
    {"coprocessor 14", [](HeaderFields& f) { f.chipsByte = 0xE0; }, 47},
    {"chips 7", [](HeaderFields& f) { f.chipsByte = 0x07; }, 40},
    {"chips 9", [](HeaderFields& f) { f.chipsByte = 0x09; }, 47},
    {"chips 10", [](HeaderFields& f) { f.chipsByte = 0x0A; }, 47},
    {"region 0x14", [](HeaderFields& f) { f.region = 0x14; }, 47},
    {"region 0x15", [](HeaderFields& f) { f.region = 0x15; }, 40},
    {"checksum pair", [](HeaderFields& f) { f.checksum = 0x1234; f.complement = 0xEDCB; }, 47},
    {"no checksum pair", [](HeaderFields& f) { f.complement = 0; }, 33},
    {"reset vector below $8000", [](HeaderFields& f) { f.resetVector = 0x7FF0; }, 19},
    {"first opcode CLC", [](HeaderFields& f) { f.firstOpcode = 0x18; }, 47},
    {"first opcode JMP", [](HeaderFields& f) { f.firstOpcode = 0x4C; }, 44},
    {"first opcode JML", [](HeaderFields& f) { f.firstOpcode = 0x5C; }, 44},
    {"first opcode STZ", [](HeaderFields& f) { f.firstOpcode = 0x9C; }, 44},
    {"first opcode NOP", [](HeaderFields& f) { f.firstOpcode = 0xEA; }, 41},
    {"first opcode BRK", [](HeaderFields& f) { f.firstOpcode = 0x00; }, 35},
    {"first opcode $FF", [](HeaderFields& f) { f.firstOpcode = 0xFF; }, 35},
    {"first opcode STP", [](HeaderFields& f) { f.firstOpcode = 0xDB; }, 35},
};

// Each row gets a fresh image and fresh fields, so changes never add up. A failed test can take
// points away as well as withhold them: speed 4 costs 9, more than the largest single award of 8.
TEST(CartHeader, ScoreTable) {
  for (const ScoreCase& c : scoreCases) {
    std::vector<uint8_t> image = blankImage(0x10000);
    HeaderFields f;
    c.change(f);
    writeHeader(image, 0x7FC0, f);
    CartHeader h = {};
    readHeader(image.data(), (int)image.size(), 0x7FC0, &h);
    EXPECT_EQ(h.score, c.score) << c.what;
  }
}

TEST(CartHeader, ResetCodeBeyondTheImageCostsTwenty) {
  std::vector<uint8_t> image = blankImage(0x8000);
  HeaderFields f;
  f.resetVector = 0xFFF0;  // code would start at offset 0x7FF0
  writeHeader(image, 0x7FC0, f);
  CartHeader h = {};
  // The length passed is shorter than the buffer, so the header bytes are still there to read
  // while offset 0x7FF0 lies past the stated end of the image.
  readHeader(image.data(), 0x7000, 0x7FC0, &h);
  // The 6 points for the first opcode are not earned and 20 more are taken, which leaves 21.
  EXPECT_EQ(h.score, 47 - 6 - 20);
}

// One image is altered in place and read three times into the same CartHeader, so each step builds
// on the bytes set before it.
TEST(CartHeader, DecodesFieldsVersionsAndLayout) {
  std::vector<uint8_t> image = blankImage(0x20000);
  HeaderFields f;
  f.name = "ZARNOQUE\x01\x7F TEST\x1F     ";
  f.ramByte = 3;
  f.region = 2;
  writeHeader(image, 0xFFC0, f);
  CartHeader h = {};
  readHeader(image.data(), (int)image.size(), 0xFFC0, &h);
  // The bytes 0x01, 0x7F and 0x1F are not printable ASCII and come out as dots; the padding spaces
  // stay, which keeps the name at 21 characters.
  EXPECT_STREQ(h.name, "ZARNOQUE.. TEST.     ");
  EXPECT_EQ(h.headerVersion, 1);
  EXPECT_EQ(h.romSize, 32768u);
  // 1024 << 3, from the RAM byte set above.
  EXPECT_EQ(h.ramSize, 8192u);
  EXPECT_TRUE(h.pal);
  EXPECT_EQ(h.cartType, 2);

  // Offset 20 is the last byte of the name. A zero there marks header version 2, which also gives
  // a meaning to the byte just before the header.
  image[0xFFC0 + 20] = 0;
  image[0xFFC0 - 1] = 0x42;
  readHeader(image.data(), (int)image.size(), 0xFFC0, &h);
  EXPECT_EQ(h.headerVersion, 2);
  EXPECT_EQ(h.exCoprocessor, 0x42);

  // 0x33 here marks version 3. Offset 20 is still 0 from the step before, so this also shows that
  // version 3 wins over version 2.
  image[0xFFC0 + 26] = 0x33;
  // Two characters of maker code and four of game code, with no ending zero in the image;
  // readHeader has to end both strings itself for the comparisons below to hold.
  memcpy(&image[0xFFC0 - 16], "01ABCD", 6);
  // Sizes are powers of two in KiB: 1024 << 1 = 2048.
  image[0xFFC0 - 4] = 1;
  image[0xFFC0 - 3] = 31;
  image[0xFFC0 - 2] = 7;
  readHeader(image.data(), (int)image.size(), 0xFFC0, &h);
  EXPECT_EQ(h.headerVersion, 3);
  EXPECT_STREQ(h.makerCode, "01");
  EXPECT_STREQ(h.gameCode, "ABCD");
  EXPECT_EQ(h.flashSize, 2048u);
  EXPECT_EQ(h.exRamSize, 0u);  // 1024 << 31 leaves nothing in 32 bits
  EXPECT_EQ(h.specialVersion, 7);
}

TEST(CartHeader, RegionsAndLocations) {
  struct {
    uint8_t region;
    bool pal;
  } regions[] = {{0, false}, {1, false}, {2, true}, {12, true}, {13, false}, {16, false}, {17, true}, {18, false}};
  // The rows sit where the answer flips: between 1 and 2, 12 and 13, 16 and 17, and 17 and 18.
  for (auto r : regions) {
    std::vector<uint8_t> image = blankImage(0x10000);
    HeaderFields f;
    f.region = r.region;
    writeHeader(image, 0x7FC0, f);
    CartHeader h = {};
    readHeader(image.data(), (int)image.size(), 0x7FC0, &h);
    EXPECT_EQ(h.pal, r.pal) << (int)r.region;
  }
  // The second location of each pair lies 0x200 further on, where a 512-byte copier header pushes
  // the same header: 0x7FC0 + 0x200 = 0x81C0.
  struct {
    int location;
    int type;
  } locations[] = {{0x7FC0, 1}, {0x81C0, 1}, {0xFFC0, 2}, {0x101C0, 2}, {0x40FFC0, 3}, {0x4101C0, 3}};
  // Large enough for the highest location, 0x4101C0. No header is written, so the type can come
  // only from the location.
  std::vector<uint8_t> image = blankImage(0x420000);
  for (auto l : locations) {
    CartHeader h = {};
    readHeader(image.data(), (int)image.size(), l.location, &h);
    EXPECT_EQ(h.cartType, l.type) << l.location;
  }
}

// One image to build and what the loaded cartridge must look like. Sizes are those after loading,
// so expectRomSize can be larger than the image when it is mirrored and smaller when a copier
// header is dropped.
struct LoadCase {
  const char* what;
  size_t size;
  int headerAt;  // -1: none
  HeaderFields fields;
  // Gets the same fields as the first header, so that both places score alike and only the order
  // of the candidates decides; -1 for none.
  int secondHeaderAt;
  uint8_t expectType;
  uint32_t expectRomSize;
  uint32_t expectRamSize;
  bool copierDropped;
};

// Both bytes matter together: with chips 0 the RAM byte is ignored and the cartridge has no RAM.
// With chips 2, RAM byte 3 gives 1024 << 3 = 8 KiB.
HeaderFields withRam(uint8_t chips, uint8_t ramByte) {
  HeaderFields f;
  f.chipsByte = chips;
  f.ramByte = ramByte;
  return f;
}

TEST(LoadRom, ChoosesLayoutAndSizes) {
  const LoadCase cases[] = {
      {"32 KiB LoROM", 0x8000, 0x7FC0, HeaderFields(), -1, 1, 0x8000, 0, false},
      {"all scores negative: LoROM", 0x20000, -1, HeaderFields(), -1, 1, 0x20000, 0, false},
      {"HiROM", 0x10000, 0xFFC0, HeaderFields(), -1, 2, 0x10000, 0, false},
      {"tie goes to the higher index", 0x10000, 0x7FC0, HeaderFields(), 0xFFC0, 2, 0x10000, 0, false},
      {"copier header LoROM", 0x8200, 0x81C0, HeaderFields(), -1, 1, 0x8000, 0, true},
      {"copier header HiROM", 0x10200, 0x101C0, HeaderFields(), -1, 2, 0x10000, 0, true},
      {"ExHiROM", 0x600000, 0x40FFC0, HeaderFields(), -1, 3, 0x800000, 0, false},
      {"RAM needs chips", 0x8000, 0x7FC0, withRam(0, 3), -1, 1, 0x8000, 0, false},
      {"8 KiB RAM", 0x8000, 0x7FC0, withRam(2, 3), -1, 1, 0x8000, 0x2000, false},
      {"1 KiB RAM", 0x8000, 0x7FC0, withRam(2, 0), -1, 1, 0x8000, 0x400, false},
      {"RAM byte 21 gives none", 0x8000, 0x7FC0, withRam(2, 21), -1, 1, 0x8000, 0, false},
      {"RAM byte 35 is 3 modulo 32", 0x8000, 0x7FC0, withRam(2, 35), -1, 1, 0x8000, 0x2000, false},
      {"512 KiB RAM, all LoROM reaches", 0x8000, 0x7FC0, withRam(2, 9), -1, 1, 0x8000, 0x80000, false},
      {"512 KiB RAM, all HiROM reaches", 0x10000, 0xFFC0, withRam(2, 9), -1, 2, 0x10000, 0x80000, false},
      {"RAM byte 20 without chips gives none", 0x8000, 0x7FC0, withRam(0, 20), -1, 1, 0x8000, 0, false},
      {"mirrored up to a power of two", 0x300000, 0x7FC0, HeaderFields(), -1, 1, 0x400000, 0, false},
  };
  for (const LoadCase& c : cases) {
    std::vector<uint8_t> image = blankImage(c.size);
    // Fills each 32 KiB bank after the first with its own number. This has to come before the
    // headers are written, or it would wipe those at 0xFFC0 and above.
    for (size_t i = 0x8000; i < c.size; i++) image[i] = (uint8_t)(i >> 15);
    if (c.headerAt >= 0) writeHeader(image, c.headerAt, c.fields);
    if (c.secondHeaderAt >= 0) writeHeader(image, c.secondHeaderAt, c.fields);
    Snes* snes = snes_init();
    // Loading prints to stdout. Only one capture can be open at a time, so each must be collected
    // before the next row starts its own.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(snes_loadRom(snes, image.data(), (int)image.size())) << c.what;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(snes->cart->type, c.expectType) << c.what;
    EXPECT_EQ(snes->cart->romSize, c.expectRomSize) << c.what;
    EXPECT_EQ(snes->cart->ramSize, c.expectRamSize) << c.what;
    // A dropped copier header is the first 512 bytes of the image, so the ROM then begins at
    // image[512].
    EXPECT_EQ(snes->cart->rom[0], image[c.copierDropped ? 512 : 0]) << c.what;
    snes_free(snes);
  }
}

TEST(LoadRom, PrintsWhatItLoaded) {
  std::vector<uint8_t> image = blankImage(0x10000);
  HeaderFields f = withRam(2, 3);
  f.region = 2;
  f.name = "ZARNOQUE TEST        ";
  writeHeader(image, 0xFFC0, f);
  Snes* snes = snes_init();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(snes_loadRom(snes, image.data(), (int)image.size()));
  std::string out = testing::internal::GetCapturedStdout();
  // The whole output is compared, padding included: the name keeps its 21 characters, 0x10000
  // bytes make one 64K bank, and RAM byte 3 gives 8192.
  EXPECT_EQ(out, "Loaded HiROM rom (PAL)\n\"ZARNOQUE TEST        \"\n64K banks: 1, ramsize: 8192\n");
  // The region byte does more than change the printed text: it also switches the machine's timing.
  EXPECT_TRUE(snes->palTiming);
  snes_free(snes);
}

TEST(LoadRom, MirrorsTheTailOfAnOddSize) {
  // 2.5 MiB: the last 512 KiB repeat once, then the resulting last MiB repeats.
  std::vector<uint8_t> image = blankImage(0x280000);
  // The bank number is mixed in because i * 13 alone repeats every 256 bytes, and a copy taken
  // from the wrong place would then look right.
  for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)((i >> 16) ^ (i * 13));
  writeHeader(image, 0x7FC0, HeaderFields());
  Snes* snes = snes_init();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(snes_loadRom(snes, image.data(), (int)image.size()));
  testing::internal::GetCapturedStdout();
  const uint8_t* rom = snes->cart->rom;
  // 2.5 MiB is rounded up to the next power of two, 4 MiB.
  ASSERT_EQ(snes->cart->romSize, 0x400000u);
  EXPECT_EQ(0, memcmp(rom, image.data(), image.size()));
  // The tail at 0x200000 is repeated once, which completes the third MiB.
  EXPECT_EQ(0, memcmp(rom + 0x280000, image.data() + 0x200000, 0x80000));
  // The fourth MiB copies the third, which is the same 512 KiB twice over, so both of its halves
  // are compared with that one tail.
  EXPECT_EQ(0, memcmp(rom + 0x300000, image.data() + 0x200000, 0x80000));
  EXPECT_EQ(0, memcmp(rom + 0x380000, image.data() + 0x200000, 0x80000));
  snes_free(snes);
}

// Each refusal says why and leaves the machine as it was. Battery RAM beyond what the layout's
// address map reaches is refused too: the 1 GiB of RAM-size byte 0x14 once made a save of the
// machine's state overflow its buffer size.
TEST(LoadRom, RefusesAndLeavesTheMachineAlone) {
  std::vector<uint8_t> good = blankImage(0x8000);
  writeHeader(good, 0x7FC0, withRam(2, 3));
  Snes* snes = snes_init();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(snes_loadRom(snes, good.data(), (int)good.size()));
  testing::internal::GetCapturedStdout();
  // Marks in both memories: a refused load that had already reset the machine or replaced the
  // battery RAM would lose them.
  snes->ram[5] = 0x77;
  snes->cart->ram[7] = 0x42;
  uint8_t* romBefore = snes->cart->rom;
  // With no buffer the call only reports the size. It depends on what is loaded, so it is taken
  // before the refusals and compared after each.
  const int stateSize = snes_saveState(snes, nullptr);

  const struct {
    const char* what;
    int size;
    int headerAt;  // -1: no header
    HeaderFields fields;
    const char* message;
  } cases[] = {
      {"too small", 32767, -1, HeaderFields(), "Failed to load rom: rom to small (32767 bytes)\n"},
      // Larger than LoROM can address, with no copier header to drop.
      {"too large", 0x400000 + 0x8000, 0x7FC0, HeaderFields(),
       "Failed to load rom: rom too large for LoROM (4227072 bytes)\n"},
      {"1 GiB of RAM, LoROM", 0x8000, 0x7FC0, withRam(2, 0x14),
       "Failed to load rom: battery ram too large for LoROM (1073741824 bytes, at most 524288)\n"},
      {"1 MiB of RAM, HiROM", 0x10000, 0xFFC0, withRam(2, 0x0A),
       "Failed to load rom: battery ram too large for HiROM (1048576 bytes, at most 524288)\n"},
      {"1 GiB of RAM, ExHiROM", 0x410000, 0x40FFC0, withRam(2, 0x14),
       "Failed to load rom: battery ram too large for ExHiROM (1073741824 bytes, at most 524288)\n"},
  };
  // All rows run against the one loaded machine, so the checks after a row also cover the refusals
  // before it. The RAM rows follow from the shift: 1024 << 0x0A is 1 MiB and 1024 << 0x14 is 1
  // GiB, both above the limit of 524288.
  for (const auto& c : cases) {
    std::vector<uint8_t> image = blankImage(c.size);
    if (c.headerAt >= 0) writeHeader(image, c.headerAt, c.fields);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(snes_loadRom(snes, image.data(), (int)image.size())) << c.what;
    // The message is matched in full, so a row refused for some other reason than its own fails
    // here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.what;
    EXPECT_EQ(snes->cart->rom, romBefore) << c.what;
    EXPECT_EQ(snes->cart->romSize, 0x8000u) << c.what;
    EXPECT_EQ(snes->cart->ramSize, 0x2000u) << c.what;
    EXPECT_EQ(snes->cart->ram[7], 0x42) << c.what;
    EXPECT_EQ(snes->ram[5], 0x77) << c.what;
    EXPECT_EQ(snes_saveState(snes, nullptr), stateSize) << c.what;
  }
  snes_free(snes);
}

TEST(LoadRom, SecondImageReplacesTheFirst) {
  std::vector<uint8_t> a = blankImage(0x8000);
  writeHeader(a, 0x7FC0, withRam(2, 3));
  // The second image has another layout and no RAM, so anything left over from the first shows in
  // the type, the RAM size or the RAM pointer.
  std::vector<uint8_t> b = blankImage(0x10000);
  writeHeader(b, 0xFFC0, HeaderFields());
  Snes* snes = snes_init();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(snes_loadRom(snes, a.data(), (int)a.size()));
  snes->ram[0x100] = 1;
  ASSERT_TRUE(snes_loadRom(snes, b.data(), (int)b.size()));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(snes->cart->type, 2);
  EXPECT_EQ(snes->cart->ramSize, 0u);
  EXPECT_EQ(snes->cart->ram, nullptr);
  EXPECT_EQ(snes->ram[0x100], 0);  // the load ends with a hard reset
  snes_free(snes);
}

// --- mapping ---

enum Target { ROM, RAM, OPEN };

// A bus address and where it must lead. `index` is the offset into ROM or RAM after mirroring, and
// is unused for OPEN.
struct MapCase {
  uint8_t type;
  uint32_t ramSize;
  uint8_t bank;
  uint16_t adr;
  Target target;
  uint32_t index;
};

// Mixes bank, page and offset so that a wrong bit in any of them usually changes the value: index
// 0 gives 0x00, 0x8000 gives 0x80 and 0x200000 gives 0xE0.
uint8_t romByte(uint32_t i) { return (uint8_t)((i >> 16) * 31 + (i >> 8) * 7 + i); }
// A different pattern from romByte, so that reading ROM in place of RAM shows: index 0 gives 0xA5
// here and 0x00 there.
uint8_t ramByte(uint32_t i) { return (uint8_t)(0xA5 ^ (i * 3) ^ (i >> 8)); }

// LoROM drops bank bit 7 and takes 32 KiB per bank: $7D:8000 is 0x7D * 0x8000 = 0x3E8000. HiROM
// takes the low six bank bits as 64 KiB banks: $3F:8000 is 0x3F8000. ExHiROM does the same but
// adds 0x400000 when bank bit 7 is clear: $7D:FFFF is 0x3DFFFF + 0x400000 = 0x7DFFFF. LoROM RAM in
// banks $70 and up covers only addresses below $8000, and without RAM those addresses read ROM.
const MapCase mapCases[] = {
    {1, 0x10000, 0x00, 0x8000, ROM, 0x000000},
    {1, 0x10000, 0x00, 0xFFFF, ROM, 0x007FFF},
    {1, 0x10000, 0x01, 0x8000, ROM, 0x008000},
    {1, 0x10000, 0x80, 0x8000, ROM, 0x000000},
    {1, 0x10000, 0x7D, 0x8000, ROM, 0x3E8000},
    {1, 0x10000, 0x40, 0x0000, ROM, 0x200000},
    {1, 0x10000, 0x40, 0x8000, ROM, 0x200000},
    {1, 0x10000, 0xC0, 0x1234, ROM, 0x201234},
    {1, 0x10000, 0x70, 0x0000, RAM, 0x0000},
    {1, 0x10000, 0x70, 0x1234, RAM, 0x1234},
    {1, 0x10000, 0x71, 0x0000, RAM, 0x8000},
    {1, 0x10000, 0xF0, 0x1234, RAM, 0x1234},
    {1, 0x10000, 0x72, 0x0000, RAM, 0x0000},  // 2 << 15 masked by 64 KiB
    {1, 0x10000, 0x70, 0x8000, ROM, 0x380000},
    {1, 0x10000, 0x00, 0x6000, OPEN, 0},
    {1, 0x10000, 0x3F, 0x7FFF, OPEN, 0},
    {1, 0x10000, 0x80, 0x0000, OPEN, 0},
    {1, 0, 0x70, 0x0000, ROM, 0x380000},
    {1, 0, 0xF0, 0x0000, ROM, 0x380000},
    {2, 0x2000, 0x00, 0x8000, ROM, 0x008000},
    {2, 0x2000, 0xC0, 0x0000, ROM, 0x000000},
    {2, 0x2000, 0x40, 0x1234, ROM, 0x001234},
    {2, 0x2000, 0x80, 0xFFFF, ROM, 0x00FFFF},
    {2, 0x2000, 0x3F, 0x8000, ROM, 0x3F8000},
    {2, 0x2000, 0x00, 0x6000, RAM, 0x0000},
    {2, 0x2000, 0x00, 0x7FFF, RAM, 0x1FFF},
    {2, 0x2000, 0x01, 0x6000, RAM, 0x0000},  // 1 << 13 masked by 8 KiB
    {2, 0x2000, 0xBF, 0x6001, RAM, 0x0001},
    {2, 0x2000, 0x00, 0x5FFF, OPEN, 0},
    {2, 0, 0x00, 0x6000, OPEN, 0},
    {3, 0, 0x00, 0x8000, ROM, 0x408000},
    {3, 0, 0x80, 0x8000, ROM, 0x008000},
    {3, 0, 0xC0, 0x0000, ROM, 0x000000},
    {3, 0, 0x40, 0x0000, ROM, 0x400000},
    {3, 0, 0x7D, 0xFFFF, ROM, 0x7DFFFF},
};

TEST(CartMapping, ReadTable) {
  Snes* snes = snes_init();
  std::vector<uint8_t> rom(0x800000);
  for (uint32_t i = 0; i < rom.size(); i++) rom[i] = romByte(i);
  for (const MapCase& c : mapCases) {
    // The ExHiROM rows reach 0x7DFFFF and need the full 8 MiB; the others stay within 4 MiB.
    uint32_t romSize = c.type == 3 ? 0x800000 : 0x400000;
    cart_load(snes->cart, c.type, rom.data(), romSize, c.ramSize);
    // Filled after cart_load and anew for each row, since the load sets up the RAM for that row's
    // size.
    for (uint32_t i = 0; i < c.ramSize; i++) snes->cart->ram[i] = ramByte(i);
    // A value to recognise when neither ROM nor RAM answers.
    snes->openBus = 0xC3;
    uint8_t expect = c.target == ROM ? romByte(c.index) : c.target == RAM ? ramByte(c.index) : 0xC3;
    EXPECT_EQ(cart_read(snes->cart, c.bank, c.adr), expect)
        << "type " << (int)c.type << " " << std::hex << (int)c.bank << ":" << c.adr;
  }
  snes_free(snes);
}

TEST(CartMapping, WritesReachOnlyRam) {
  Snes* snes = snes_init();
  std::vector<uint8_t> rom(0x400000, 0x11);
  cart_load(snes->cart, 1, rom.data(), (int)rom.size(), 0x8000);
  // Written through one bank and read through its mirror, then the other way round, which shows
  // that $70 and $F0 share one memory.
  cart_write(snes->cart, 0xF0, 0x0123, 0x5A);
  EXPECT_EQ(cart_read(snes->cart, 0x70, 0x0123), 0x5A);
  cart_write(snes->cart, 0x70, 0x0124, 0x6B);
  EXPECT_EQ(cart_read(snes->cart, 0xF0, 0x0124), 0x6B);
  // These two addresses map to ROM offsets 0 and 0x200000, which must keep their fill of 0x11.
  cart_write(snes->cart, 0x00, 0x8000, 0x99);
  cart_write(snes->cart, 0x40, 0x0000, 0x99);
  EXPECT_EQ(snes->cart->rom[0], 0x11);
  EXPECT_EQ(snes->cart->rom[0x200000], 0x11);

  cart_load(snes->cart, 2, rom.data(), (int)rom.size(), 0x2000);
  cart_write(snes->cart, 0x00, 0x6010, 0x42);
  EXPECT_EQ(snes->cart->ram[0x10], 0x42);
  cart_write(snes->cart, 0x40, 0x6011, 0x42);  // bank bit 6 set: ROM space
  cart_write(snes->cart, 0x00, 0x5FFF, 0x42);
  // The offsets the two dropped writes would have hit had they been let through: 0x6011 and 0x5FFF
  // masked by 8 KiB are 0x11 and 0x1FFF.
  EXPECT_EQ(snes->cart->ram[0x11], 0);
  EXPECT_EQ(snes->cart->ram[0x1FFF], 0);

  cart_load(snes->cart, 2, rom.data(), (int)rom.size(), 0);
  cart_write(snes->cart, 0x00, 0x6000, 0x42);  // no RAM: ignored, no crash
  // Without RAM the read falls through to the open bus, so it gives this value and not the 0x42
  // just written.
  snes->openBus = 0x3C;
  EXPECT_EQ(cart_read(snes->cart, 0x00, 0x6000), 0x3C);
  snes_free(snes);
}

// --- battery ---

TEST(Battery, SizeRules) {
  std::vector<uint8_t> image = blankImage(0x8000);
  writeHeader(image, 0x7FC0, withRam(2, 3));
  Snes* snes = snes_init();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(snes_loadRom(snes, image.data(), (int)image.size()));
  testing::internal::GetCapturedStdout();
  // Without a buffer the call only tells how many bytes a save needs.
  EXPECT_EQ(snes_saveBattery(snes, nullptr), 0x2000);

  std::vector<uint8_t> data(0x2000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 5);
  EXPECT_TRUE(snes_loadBattery(snes, data.data(), 0x2000));
  std::vector<uint8_t> back(0x2000, 0);
  EXPECT_EQ(snes_saveBattery(snes, back.data()), 0x2000);
  EXPECT_EQ(back, data);

  std::vector<uint8_t> other(0x4000, 0xEE);
  // One byte short, one byte over, double, empty and negative: only the exact RAM size may be
  // accepted.
  const int wrongSizes[] = {0, 0x1FFF, 0x2001, 0x4000, -1};
  // `other` holds 0x4000 bytes, so the largest size tried still lies within it. Its 0xEE differs
  // from both bytes checked, 0x00 at the start and 0xFB at the end, so even a partial copy would
  // show there.
  for (int size : wrongSizes) {
    EXPECT_FALSE(snes_loadBattery(snes, other.data(), size)) << size;
    EXPECT_EQ(snes->cart->ram[0], data[0]);
    EXPECT_EQ(snes->cart->ram[0x1FFF], data[0x1FFF]);
  }
  snes_free(snes);

  std::vector<uint8_t> noRam = blankImage(0x8000);
  writeHeader(noRam, 0x7FC0, HeaderFields());
  snes = snes_init();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(snes_loadRom(snes, noRam.data(), (int)noRam.size()));
  testing::internal::GetCapturedStdout();
  // `back` still has room for 8 KiB, but a cartridge without RAM has nothing to save.
  EXPECT_EQ(snes_saveBattery(snes, back.data()), 0);
  // The same rule of exact size: zero bytes match a RAM of zero bytes, so this succeeds even with
  // no data, while the 8 KiB save below is refused.
  EXPECT_TRUE(snes_loadBattery(snes, nullptr, 0));
  EXPECT_FALSE(snes_loadBattery(snes, data.data(), 0x2000));
  snes_free(snes);
}

}  // namespace
