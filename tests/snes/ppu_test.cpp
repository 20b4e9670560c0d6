// Picture processor registers, ports, latches, frame hooks, picture placement and saved state.
#include <vector>

#include "snes/ppu_fixture.h"

namespace {

// One write of the byte pair 0xAB, 0xCD through the data ports, with the words it must reach.
// lowAdr and highAdr differ when the pointer advances between the two bytes, and endPointer is the
// pointer after the single advance.
struct VramWriteCase {
  uint8_t vmain;       // $2115
  uint16_t start;      // pointer written to $2116-$2117
  uint16_t lowAdr;     // word that takes the $2118 byte
  uint16_t highAdr;    // word that takes the $2119 byte
  uint16_t endPointer;
};

// The remap rows rotate the low address bits left by three: 8 bits for remap 1, 9 for remap 2, 10
// for remap 3. With remap 1, 0x1234 keeps 0x12 and turns 0x34 (0011 0100) into 0xA1 (1010 0001),
// which gives word 0x12A1. In the 0x04 row the pointer steps from 1 to 2 after the low byte, so
// the bytes land in the remapped words 0x0008 and 0x0010.
TEST_F(PpuTest, VramWritePortsRemapAndIncrement) {
  const VramWriteCase cases[] = {
      {0x80, 0x1000, 0x1000, 0x1000, 0x1001},  // advance after the high byte, by 1
      {0x81, 0x1000, 0x1000, 0x1000, 0x1020},  // by 32
      {0x82, 0x1000, 0x1000, 0x1000, 0x1080},  // by 128
      {0x83, 0x1000, 0x1000, 0x1000, 0x1080},  // 3 is 128 too
      {0x00, 0x1000, 0x1000, 0x1001, 0x1001},  // advance after the low byte: the high byte lands one further
      {0x01, 0x1000, 0x1000, 0x1020, 0x1020},
      {0x84, 0x0001, 0x0008, 0x0008, 0x0002},  // remap 1
      {0x84, 0x0020, 0x0001, 0x0001, 0x0021},
      {0x84, 0x1234, 0x12A1, 0x12A1, 0x1235},
      {0x04, 0x0001, 0x0008, 0x0010, 0x0002},
      {0x88, 0x0040, 0x0001, 0x0001, 0x0041},  // remap 2
      {0x88, 0x1234, 0x13A0, 0x13A0, 0x1235},
      {0x8C, 0x0080, 0x0001, 0x0001, 0x0081},  // remap 3
      {0x8C, 0x1234, 0x11A4, 0x11A4, 0x1235},
      {0x80, 0x8005, 0x0005, 0x0005, 0x8006},  // the word address has 15 bits
      {0x80, 0xFFFF, 0x7FFF, 0x7FFF, 0x0000},
  };
  for (const VramWriteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "vmain " << (int)c.vmain << " start " << c.start);
    // Zeroed for each case, because the count at the end of the loop takes a nonzero word as a
    // written one.
    memset(ppu->vram, 0, sizeof(ppu->vram));
    w(0x15, c.vmain);
    w(0x16, c.start & 0xFF);
    w(0x17, c.start >> 8);
    w(0x18, 0xAB);
    w(0x19, 0xCD);
    if (c.lowAdr == c.highAdr) {
      EXPECT_EQ(ppu->vram[c.lowAdr], 0xCDAB);
    } else {
      // A port changes its own half of the word, so the other half still holds the zero from the
      // memset.
      EXPECT_EQ(ppu->vram[c.lowAdr], 0x00AB);
      EXPECT_EQ(ppu->vram[c.highAdr], 0xCD00);
    }
    // The pointer itself is neither remapped nor cut to 15 bits: start 0x8005 writes word 0x0005,
    // yet the pointer goes on to 0x8006.
    EXPECT_EQ(ppu->vramPointer, c.endPointer);
    // Counting nonzero words catches a stray write anywhere else in video memory, which the two
    // address checks would miss.
    int written = 0;
    for (uint16_t v : ppu->vram) written += v != 0;
    EXPECT_EQ(written, c.lowAdr == c.highAdr ? 1 : 2);
  }
}

// A sequence of port reads starting at word 0x100. The reads run in order against one pointer and
// one buffer, so an expected byte depends on those before it.
struct VramReadCase {
  uint8_t vmain;
  std::vector<std::pair<uint8_t, uint8_t>> reads;  // register, expected byte
};

// The buffer is refilled from the current pointer before the pointer advances, so the word at the
// new address comes twice.
TEST_F(PpuTest, VramReadPrefetch) {
  const VramReadCase cases[] = {
      {0x80, {{0x39, 0x10}, {0x3A, 0x20}, {0x39, 0x10}, {0x3A, 0x20}, {0x39, 0x11}, {0x3A, 0x21}}},
      {0x00, {{0x39, 0x10}, {0x39, 0x10}, {0x39, 0x11}, {0x3A, 0x22}, {0x39, 0x12}}},
      {0x80, {{0x3A, 0x20}, {0x3A, 0x20}, {0x3A, 0x21}, {0x39, 0x12}}},
      {0x01, {{0x39, 0x10}, {0x39, 0x10}, {0x39, 0x30}}},  // by 32: 0x100, 0x100, 0x120
      {0x84, {{0x39, 0x10}, {0x3A, 0x20}, {0x3A, 0x20}, {0x3A, 0x40}}},  // remap 1: 0x100, 0x100, 0x108
  };
  // Each byte names its word and its half: 0x1n is the low byte and 0x2n the high byte of word
  // 0x100 + n. In the 0x00 row the third low read gives 0x11 and refills the buffer from word
  // 0x102, so the following high read gives 0x22 and, as it does not advance, the next low read
  // gives 0x12.
  for (int i = 0; i < 3; i++) ppu->vram[0x100 + i] = (uint16_t)((0x20 + i) << 8 | (0x10 + i));
  // The word reached by one step of 32 from 0x100.
  ppu->vram[0x120] = 0x3030;
  // Pointer 0x101 under remap 1: the low byte 0x01 rotates to 0x08.
  ppu->vram[0x108] = 0x4040;
  for (const VramReadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "vmain " << (int)c.vmain);
    w(0x15, c.vmain);
    // Writing the address also fills the buffer, so the first read already returns word 0x100 and
    // no dummy read is needed.
    w(0x16, 0x00);
    w(0x17, 0x01);
    int n = 0;
    for (auto [reg, expected] : c.reads) {
      SCOPED_TRACE(n++);
      EXPECT_EQ(r(reg), expected);
      EXPECT_EQ(r(0x04), expected);  // the read drove the first group's open bus
    }
  }
}

// Either half of the address refills the buffer from the pointer as it stands at that moment.
// After the low byte alone the pointer is 0x0034, since its high byte is still zero, and after the
// high byte it is 0x1234.
TEST_F(PpuTest, VramAddressWritePrefetchesEachByte) {
  ppu->vram[0x0034] = 0x1111;
  ppu->vram[0x1234] = 0x2222;
  w(0x15, 0x80);
  w(0x16, 0x34);
  EXPECT_EQ(ppu->vramReadBuffer, 0x1111);
  w(0x17, 0x12);
  EXPECT_EQ(ppu->vramReadBuffer, 0x2222);
  w(0x18, 0x99);  // a write leaves the buffer
  EXPECT_EQ(ppu->vramReadBuffer, 0x2222);
}

// OAM port: low table words 0-255, then the 32-byte high table repeated until the word address wraps.
TEST_F(PpuTest, OamWritesPastTheLowTable) {
  // The byte for write number k, so a check can name the write that must have left its value at a
  // place. Writes 0 and 1 give 0x5A and 0x5B, which form the word 0x5B5A.
  auto value = [](int k) { return (uint8_t)((k & 0xFF) ^ 0x5A); };
  // State expected after a running total of writes, not after that many more; the rows must
  // therefore stay in ascending order. The high byte index follows from the last write number:
  // write 543 goes to (543 - 512) mod 32 = 31, write 544 to 0 and write 1022 to 30.
  struct Check {
    int writes;
    bool inHigh;
    int lowWord;  // -1: none
    uint16_t lowValue;
    int highByte;  // -1: none
    uint8_t highValue;
  };
  const Check checks[] = {
      {512, true, 0, (uint16_t)(value(0) | value(1) << 8), -1, 0},
      {512, true, 255, (uint16_t)(value(510) | value(511) << 8), -1, 0},
      {544, true, -1, 0, 0, value(512)},
      {544, true, -1, 0, 31, value(543)},
      {545, true, -1, 0, 0, value(544)},       // high byte 0 again
      {1023, true, -1, 0, 30, value(1022)},
      {1024, false, -1, 0, 31, value(1023)},   // the word address wrapped: back to the low table
      {1025, false, 0, (uint16_t)(value(0) | value(1) << 8), -1, 0},  // first byte only buffered
      {1026, false, 0, (uint16_t)(value(1024) | value(1025) << 8), -1, 0},
  };
  w(0x02, 0);
  w(0x03, 0);
  int done = 0;
  // The port address is set once, before the loop, and carries over from check to check; resetting
  // it here would break the totals.
  for (const Check& c : checks) {
    SCOPED_TRACE(c.writes);
    while (done < c.writes) w(0x04, value(done++));
    EXPECT_EQ(ppu->oamInHigh, c.inHigh);
    if (c.lowWord >= 0) {
      EXPECT_EQ(ppu->oam[c.lowWord], c.lowValue);
    }
    if (c.highByte >= 0) {
      EXPECT_EQ(ppu->highOam[c.highByte], c.highValue);
    }
  }
}

TEST_F(PpuTest, OamAddressAndTableSelection) {
  // The steps run in order on one port, so each row starts from the address and table the row
  // before it left.
  struct Step {
    uint8_t reg, val;
    uint8_t adr;
    bool inHigh;
  };
  const Step steps[] = {
      {0x03, 0x01, 0x00, true},   // $2103 selects the high table
      {0x02, 0x05, 0x05, true},   // $2102 keeps the selection of the last $2103
      {0x03, 0x80, 0x05, false},  // $2103 reloads the written address
      {0x02, 0x40, 0x40, false},
  };
  for (const Step& s : steps) {
    w(s.reg, s.val);
    EXPECT_EQ(ppu->oamAdr, s.adr);
    EXPECT_EQ(ppu->oamInHigh, s.inHigh);
  }
  // Bit 7 of the 0x80 written to $2103 sets the priority flag, and the later $2102 write leaves it
  // alone.
  EXPECT_TRUE(ppu->objPriority);
}

// A word is read low byte first and the address moves on after the second byte, so four reads take
// the port from word 0x10 to 0x12.
TEST_F(PpuTest, OamReadsAndSecondByteToggle) {
  ppu->oam[0x10] = 0xBEEF;
  ppu->oam[0x11] = 0x1234;
  ppu->highOam[0x06] = 0x77;
  ppu->highOam[0x07] = 0x88;
  w(0x02, 0x10);
  w(0x03, 0x00);
  const uint8_t lowReads[] = {0xEF, 0xBE, 0x34, 0x12};
  for (uint8_t expected : lowReads) EXPECT_EQ(r(0x38), expected);
  EXPECT_EQ(ppu->oamAdr, 0x12);
  // Address 3 with the table bit set. Two high table bytes belong to one word address, so this one
  // covers bytes 6 and 7.
  w(0x02, 0x03);
  w(0x03, 0x01);
  EXPECT_EQ(r(0x38), 0x77);  // high byte ((3 << 1) & 0x1E) | 0
  EXPECT_EQ(r(0x38), 0x88);
  EXPECT_EQ(r(0x05), 0x88);  // first group open bus
  // The high table stays selected here, so the two reads finish its last word address, and the
  // step from 0xFF to 0 returns the port to the low table.
  w(0x02, 0xFF);
  r(0x38);
  r(0x38);
  EXPECT_EQ(ppu->oamAdr, 0);
  EXPECT_FALSE(ppu->oamInHigh);  // a read wrap flips the table as a write does
}

// One palette entry written and read back as two bytes. The entry keeps all 16 written bits, but
// the second read supplies only 7 of them: for 0x12, 0xF4 it gives 0x74, as bit 7 of 0x12 is
// clear, while for 0x80, 0x05 it gives 0x85.
struct CgramCase {
  uint8_t index, low, high;
  uint8_t read1, read2;
};

TEST_F(PpuTest, CgramWriteAndReadPairs) {
  const CgramCase cases[] = {
      {0x00, 0xFF, 0xFF, 0xFF, 0xFF},  // bit 7 of the second read comes from the first read's byte
      {0x10, 0x12, 0xF4, 0x12, 0x74},
      {0x80, 0x80, 0x05, 0x80, 0x85},
      {0xFF, 0x34, 0x7F, 0x34, 0x7F},
  };
  for (const CgramCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << (int)c.index);
    w(0x21, c.index);
    w(0x22, c.low);
    EXPECT_EQ(ppu->cgram[c.index], 0);  // the low byte waits for the high byte
    w(0x22, c.high);
    EXPECT_EQ(ppu->cgram[c.index], (uint16_t)(c.high << 8 | c.low));
    EXPECT_EQ(ppu->cgramPointer, (uint8_t)(c.index + 1));
    // The write pair moved the pointer on, so the index is set again before the same entry is read
    // back.
    w(0x21, c.index);
    EXPECT_EQ(r(0x3B), c.read1);
    EXPECT_EQ(r(0x3B), c.read2);
    EXPECT_EQ(ppu->cgramPointer, (uint8_t)(c.index + 1));
    // Puts zeros back so that the check after the low byte again sees an entry no write has
    // reached.
    memset(ppu->cgram, 0, sizeof(ppu->cgram));
  }
}

TEST_F(PpuTest, CgramToggleIsSharedByReadsAndWrites) {
  ppu->cgram[3] = 0x7ABC;
  w(0x21, 3);
  w(0x22, 0x11);  // first byte of a write
  EXPECT_EQ(r(0x3B), 0x7A);  // so this read is a second access: the high bits, and it advances
  EXPECT_EQ(ppu->cgramPointer, 4);
}

// Writes to the scroll ports in order, then the resulting offsets of one layer, where bg 0 is BG1.
struct ScrollCase {
  std::vector<std::pair<uint8_t, uint8_t>> writes;
  int bg;
  uint16_t hScroll, vScroll;
};

// A horizontal write takes the new byte as bits 8 and up, bits 3-7 from the latch shared by the
// scroll ports, and bits 0-2 from a second latch that horizontal writes alone update. In the
// fourth row the vertical write leaves 0x02 in the shared latch and 0xFF in the second, so the
// last write gives 0x00 << 8 | (0x02 & 0xF8) | (0xFF & 7) = 0x007. Results are cut to 10 bits.
TEST_F(PpuTest, ScrollLatches) {
  const ScrollCase cases[] = {
      {{{0x0D, 0x12}, {0x0D, 0x01}}, 0, 0x112, 0},
      {{{0x0E, 0x34}, {0x0E, 0x01}}, 0, 0, 0x134},
      {{{0x0F, 0xFF}, {0x10, 0x02}}, 1, 0x300, 0x2FF},  // the vertical write reads the shared latch
      {{{0x0F, 0xFF}, {0x10, 0x02}, {0x0F, 0x00}}, 1, 0x007, 0x2FF},  // but leaves the second latch
      {{{0x13, 0xAB}, {0x13, 0xCD}}, 3, 0x1AB, 0},
      {{{0x12, 0x56}, {0x12, 0x03}}, 2, 0, 0x356},
  };
  for (const ScrollCase& c : cases) {
    // The latches are shared by the layers, so without a reset the last byte of one case would
    // leak into the first write of the next.
    ppu_reset(ppu);
    for (auto [reg, val] : c.writes) w(reg, val);
    EXPECT_EQ(ppu->bgLayer[c.bg].hScroll, c.hScroll);
    EXPECT_EQ(ppu->bgLayer[c.bg].vScroll, c.vScroll);
  }
}

// Each write joins the new byte, as the high half, to the byte written before it to any port that
// uses this latch. $210D feeds it too, which is why its last byte 0x01 turns up as the low half of
// 0x3401.
TEST_F(PpuTest, Mode7RegistersShareTheirOwnLatch) {
  w(0x0D, 0x12);
  w(0x0D, 0x01);
  EXPECT_EQ(ppu->m7matrix[6], 0x112);
  w(0x1B, 0x34);  // takes the latch the scroll register left
  EXPECT_EQ(ppu->m7matrix[0], 0x3401);
  w(0x1B, 0x12);
  EXPECT_EQ(ppu->m7matrix[0], 0x1234);
  w(0x1F, 0xFF);
  w(0x1F, 0xFF);
  EXPECT_EQ(ppu->m7matrix[4], 0x1FFF);  // centre: 13 bits
  w(0x1E, 0x00);
  w(0x1E, 0x80);
  // Matrix entries use all 16 bits as a signed value, unlike the centre, which is cut to 13 bits
  // and stored without sign extension.
  EXPECT_EQ(ppu->m7matrix[3], -32768);
}

// Factors and product of the multiplier: a is signed 16-bit, bHigh signed 8-bit, and bytes holds
// the 24-bit product, least significant byte first.
struct MultiplyCase {
  uint16_t a;
  uint8_t bHigh;
  uint8_t bytes[3];
};

TEST_F(PpuTest, Mode7Multiply) {
  const MultiplyCase cases[] = {
      {0x0100, 0xFF, {0x00, 0xFF, 0xFF}},  // 256 x -1
      {0x0100, 0x01, {0x00, 0x01, 0x00}},
      {0x7FFF, 0x7F, {0x81, 0x7F, 0x3F}},  // 32767 x 127 = 0x3F7F81
      {0x8000, 0x80, {0x00, 0x00, 0x40}},  // -32768 x -128
      {0xFFFF, 0x02, {0xFE, 0xFF, 0xFF}},  // -1 x 2
  };
  for (const MultiplyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << (int)c.bHigh);
    w16(0x1B, c.a);
    // Filler for the low half of the second factor. The product must not depend on it, because the
    // multiplier uses the high byte, the one written last.
    w(0x1C, 0x55);
    w(0x1C, c.bHigh);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(r(0x34 + i), c.bytes[i]);
      // $2136 was not the port read last in the first two rounds, yet reading $2106 repeats the
      // byte just returned, as each product read drives the first group's open bus.
      EXPECT_EQ(r(0x06), c.bytes[i]);
    }
  }
}

// Beam position at the moment of the latch, then counter reads in order. hPos counts in units of a
// quarter dot, so 1100 latches as 275 = 0x113.
struct CounterCase {
  uint16_t hPos, vPos;
  std::vector<std::pair<uint8_t, uint8_t>> reads;
};

// The first read of a counter gives its low byte; the second gives bit 8 in bit 0, with the upper
// seven bits left over from the second group's open bus. For 0x1F0 that is 0xF0, then (0xF0 &
// 0xFE) | 1 = 0xF1. The horizontal and vertical toggles are separate, so an odd number of $213C
// reads does not disturb $213D.
TEST_F(PpuTest, CounterLatchAndReadToggles) {
  const CounterCase cases[] = {
      {1100, 0x105, {{0x3C, 0x13}, {0x3C, 0x13}, {0x3C, 0x13}, {0x3D, 0x05}, {0x3D, 0x05}}},
      {0x7C0, 0x0F0, {{0x3C, 0xF0}, {0x3C, 0xF1}, {0x3D, 0xF0}, {0x3D, 0xF0}}},  // hCount 0x1F0
      {0x7C0, 0x1FF, {{0x3C, 0xF0}, {0x3F, 0x63}, {0x3C, 0xF0}}},  // $213F resets the toggle
      {8, 0, {{0x3D, 0x00}, {0x3D, 0x00}, {0x3C, 0x02}, {0x3C, 0x02}}},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "hPos " << c.hPos << " vPos " << c.vPos);
    // The first case reads $213C three times and leaves its toggle halfway, so the next one needs
    // a reset to start with a low byte.
    ppu_reset(ppu);
    snes->hPos = c.hPos;
    snes->vPos = c.vPos;
    snes->openBus = 0x5C;
    // Reading $2137 latches both counters as a side effect and returns the CPU's open bus, not a
    // value of its own.
    EXPECT_EQ(r(0x37), 0x5C);
    EXPECT_EQ(ppu->hCount, c.hPos / 4);
    EXPECT_EQ(ppu->vCount, c.vPos);
    EXPECT_TRUE(ppu->countersLatched);
    for (auto [reg, expected] : c.reads) EXPECT_EQ(r(reg), expected);
  }
}

// Flags in the top bits, a constant in the low ones, and one bit of open bus showing through: bit
// 4 in $213E, bit 5 in $213F. In the third row $213E is range over 0x40, open bus 0x10 and the
// constant 1, giving 0x51, and $213F is even frame 0x80, open bus 0x20 and the constant 3, giving
// 0xA3.
TEST_F(PpuTest, StatusRegisters) {
  struct Case {
    bool timeOver, rangeOver, evenFrame, latched, pal;
    uint8_t ppu1, ppu2;
    uint8_t expect3E, expect3F;
  };
  const Case cases[] = {
      {false, false, false, false, false, 0x00, 0x00, 0x01, 0x03},
      {true, false, false, false, false, 0xEF, 0xDF, 0x81, 0x03},
      {false, true, true, false, false, 0x10, 0x20, 0x51, 0xA3},
      {true, true, true, true, true, 0xFF, 0xFF, 0xD1, 0xF3},
  };
  for (const Case& c : cases) {
    ppu->timeOver = c.timeOver;
    ppu->rangeOver = c.rangeOver;
    ppu->evenFrame = c.evenFrame;
    ppu->countersLatched = c.latched;
    snes->palTiming = c.pal;
    // Seeded before the reads because a status read both mixes in its group's old bus value and
    // replaces it with the result.
    ppu->ppu1openBus = c.ppu1;
    ppu->ppu2openBus = c.ppu2;
    EXPECT_EQ(r(0x3E), c.expect3E);
    EXPECT_EQ(r(0x3F), c.expect3F);
    // Reading $213F drops the latched flag, so a second read would no longer show bit 6.
    EXPECT_FALSE(ppu->countersLatched);
    EXPECT_EQ(ppu->ppu1openBus, c.expect3E);
    EXPECT_EQ(ppu->ppu2openBus, c.expect3F);
  }
}

// Two different bus values tell the sources apart: some addresses fall through to the CPU's open
// bus, while those in group1 return the first group's last value and leave it unchanged for the
// next read.
TEST_F(PpuTest, WriteOnlyRegistersReadOpenBus) {
  snes->openBus = 0xA5;
  ppu->ppu1openBus = 0x3C;
  const uint8_t cpuBus[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x0B, 0x13, 0x17, 0x1B, 0x23, 0x27, 0x2B, 0x33};
  const uint8_t group1[] = {0x04, 0x05, 0x06, 0x08, 0x0A, 0x14, 0x15, 0x16, 0x18, 0x1A, 0x24, 0x26, 0x28, 0x2A};
  for (uint8_t a : cpuBus) EXPECT_EQ(r(a), 0xA5) << (int)a;
  for (uint8_t a : group1) EXPECT_EQ(r(a), 0x3C) << (int)a;
}

TEST_F(PpuTest, RegisterDecode) {
  w(0x01, 0xA3 | 0x18);  // size 5, base 3 x 0x2000, gap (3 + 1) x 0x1000
  EXPECT_EQ(ppu->objSize, 5);
  EXPECT_EQ(ppu->objTileAdr1, 0x6000);
  EXPECT_EQ(ppu->objTileAdr2, 0xA000);
  // Size 0, base 7, gap 4 x 0x1000: the sum 0x12000 is kept to 16 bits.
  w(0x01, 0x1F);  // 0xE000 + 0x4000 wraps
  EXPECT_EQ(ppu->objTileAdr2, 0x2000);
  w(0x05, 0x59);
  EXPECT_EQ(ppu->mode, 1);
  EXPECT_TRUE(ppu->bg3priority);
  // The high nibble of 0x59 is 0101, one bit per layer from BG1 up, so BG1 and BG3 get big tiles.
  EXPECT_TRUE(ppu->bgLayer[0].bigTiles && !ppu->bgLayer[1].bigTiles && ppu->bgLayer[2].bigTiles);
  snes->vPos = 0x123;
  w(0x06, 0xF5);
  // The high nibble holds the size less one: 15 means blocks of 16.
  EXPECT_EQ(ppu->mosaicSize, 16);
  // The start line comes from the current scan line, of which the low 8 bits are kept: 0x123
  // becomes 0x23.
  EXPECT_EQ(ppu->mosaicStartLine, 0x23);
  EXPECT_TRUE(ppu->bgLayer[0].mosaicEnabled && !ppu->bgLayer[1].mosaicEnabled && ppu->bgLayer[2].mosaicEnabled);
  w(0x09, 0xFF);
  // Bits 2-7 give the map address in steps of 0x400, so 0x3F becomes 0xFC00; bits 0 and 1 are the
  // wider and higher flags.
  EXPECT_EQ(ppu->bgLayer[2].tilemapAdr, 0xFC00);
  EXPECT_TRUE(ppu->bgLayer[2].tilemapWider && ppu->bgLayer[2].tilemapHigher);
  w(0x0C, 0x7A);
  // One nibble per layer in steps of 0x1000: the low one, 0xA, for BG3 and the high one, 7, for
  // BG4.
  EXPECT_EQ(ppu->bgLayer[2].tileAdr, 0xA000);
  EXPECT_EQ(ppu->bgLayer[3].tileAdr, 0x7000);
  w(0x24, 0x9C);  // BG3: enable 1, inverse 2; BG4: inverse 1, enable 2
  // The low nibble 1100 sets the inversion and enable of window 2 on BG3; the high nibble 1001
  // sets the inversion of window 1 and the enable of window 2 on BG4.
  EXPECT_TRUE(ppu->windowLayer[2].window2inversed && ppu->windowLayer[2].window2enabled);
  EXPECT_FALSE(ppu->windowLayer[2].window1inversed || ppu->windowLayer[2].window1enabled);
  EXPECT_TRUE(ppu->windowLayer[3].window1inversed && ppu->windowLayer[3].window2enabled);
  // Two bits per layer, lowest first: binary 1110 gives logic 2 to window layer 4 and logic 3 to
  // layer 5.
  w(0x2B, 0x0E);
  EXPECT_EQ(ppu->windowLayer[4].maskLogic, 2);
  EXPECT_EQ(ppu->windowLayer[5].maskLogic, 3);
  w(0x32, 0x3F);  // red only
  // Bits 5, 6 and 7 choose red, green and blue. This write has bit 5 clear, so red keeps the 31
  // from the write before.
  w(0x32, 0xC4);  // green and blue
  EXPECT_EQ(ppu->fixedColorR, 31);
  EXPECT_EQ(ppu->fixedColorG, 4);
  EXPECT_EQ(ppu->fixedColorB, 4);
  w(0x34, 0xFF);  // read-only addresses take no write
  w(0x3F, 0xFF);
  EXPECT_EQ(ppu->ppu1openBus, 0);
}

TEST_F(PpuTest, FrameHooks) {
  EXPECT_FALSE(ppu->evenFrame);
  ppu->mosaicStartLine = 50;
  ppu->timeOver = ppu->rangeOver = true;
  ppu_handleFrameStart(ppu);
  EXPECT_TRUE(ppu->evenFrame);
  EXPECT_EQ(ppu->mosaicStartLine, 1);
  EXPECT_FALSE(ppu->timeOver || ppu->rangeOver);
  ppu_handleFrameStart(ppu);
  EXPECT_FALSE(ppu->evenFrame);

  // Bit 2 asks for overscan and bit 0 for interlace. They take effect at different points: the
  // overscan check copies the first into the frame flag, while interlace waits for the vertical
  // blank.
  w(0x33, 0x05);
  EXPECT_TRUE(ppu_checkOverscan(ppu));
  EXPECT_TRUE(ppu->frameOverscan);
  EXPECT_FALSE(ppu->frameInterlace);

  // In forced blank the vertical blank keeps the OAM port where it is.
  w(0x02, 0x20);
  // Half a word, which leaves the second-byte toggle set. A reset starts in forced blank, so the
  // vertical blank that follows must keep this toggle.
  w(0x04, 1);
  ppu_handleVblank(ppu);
  EXPECT_TRUE(ppu->frameInterlace);
  EXPECT_TRUE(ppu->oamSecondWrite);
  // Ends forced blank, so that the next vertical blank reloads the OAM port.
  w(0x00, 0x0F);
  // Completes the word at 0x20 and moves the address to 0x21; the write after it leaves half a
  // word pending. The reload must undo both, bringing back address 0x20 and a clear toggle.
  w(0x04, 2);
  w(0x04, 3);
  w(0x33, 0x00);
  ppu_handleVblank(ppu);
  EXPECT_EQ(ppu->oamAdr, 0x20);
  EXPECT_FALSE(ppu->oamSecondWrite);
  EXPECT_FALSE(ppu->frameInterlace);
  EXPECT_FALSE(ppu_checkOverscan(ppu));
}

// Field rows carry their own number in every byte pair so that a copied row names its source.
TEST_F(PpuTest, PutPixelsPlacement) {
  // The number starts at 1 so that no source row looks like a cleared one, and needs two bytes
  // because it runs up to 478.
  for (int row = 0; row < 478; row++) {
    for (int i = 0; i < 2048; i += 2) {
      ppu->pixelBuffer[row * 2048 + i] = (uint8_t)(row + 1);
      ppu->pixelBuffer[row * 2048 + i + 1] = (uint8_t)((row + 1) >> 8);
    }
  }
  // Output rows and the field rows they must come from. The buffer holds the even field in rows
  // 0-238 and the odd field in rows 239-477. Without interlace a line of the current field is
  // shown twice: with 224 lines the picture starts at row 16, so row 463 shows (463 - 16) / 2 =
  // 223, plus 239 in the odd field = 462. With interlace, even output rows take the first field
  // and odd ones the second, whichever field is current. Overscan shows 239 lines from row 2.
  struct Case {
    bool overscan, interlace, even;
    std::vector<std::pair<int, int>> rows;  // destination row, field row (-1: cleared)
  };
  const Case cases[] = {
      {false, false, true, {{0, -1}, {15, -1}, {16, 0}, {17, 0}, {18, 1}, {463, 223}, {464, -1}, {479, -1}}},
      {false, false, false, {{15, -1}, {16, 239}, {17, 239}, {462, 462}, {463, 462}, {464, -1}}},
      {false, true, false, {{16, 0}, {17, 239}, {462, 223}, {463, 462}, {464, -1}}},
      {false, true, true, {{16, 0}, {17, 239}, {18, 1}, {19, 240}}},
      {true, false, true, {{0, -1}, {1, -1}, {2, 0}, {3, 0}, {31, 14}, {478, 238}, {479, 238}}},
      {true, false, false, {{1, -1}, {2, 239}, {3, 239}, {479, 477}}},
      {true, true, true, {{2, 0}, {3, 239}, {478, 238}, {479, 477}}},
  };
  // 480 rows of 2048 bytes, that is 512 pixels of 4 bytes each.
  std::vector<uint8_t> out(983040), again(983040);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.overscan << c.interlace << c.even);
    ppu->frameOverscan = c.overscan;
    ppu->frameInterlace = c.interlace;
    ppu->evenFrame = c.even;
    memset(out.data(), 0x00, out.size());
    ppu_putPixels(ppu, out.data());
    for (auto [dst, src] : c.rows) {
      SCOPED_TRACE(dst);
      const uint8_t* d = out.data() + dst * 2048;
      if (src < 0) {
        // ASSERT ends the test at the first bad byte instead of reporting up to 2048 failures for
        // one row.
        for (int i = 0; i < 2048; i++) ASSERT_EQ(d[i], 0);
      } else {
        EXPECT_EQ(0, memcmp(d, ppu->pixelBuffer + src * 2048, 2048));
      }
    }
    // Every destination byte is written: what was there before does not show.
    memset(again.data(), 0xFF, again.size());
    ppu_putPixels(ppu, again.data());
    EXPECT_TRUE(out == again);
  }
}

// Changes memory, registers and the output format first, so the checks can tell what a reset
// clears from what it keeps: the owning snes pointer and the chosen pixel format survive. Some
// fields restart at a nonzero value, such as a VRAM increment and a mosaic size of 1.
TEST_F(PpuTest, ResetValues) {
  ppu_setPixelOutputFormat(ppu, ppu_pixelOutputFormatXBGR);
  memset(ppu->vram, 0xAA, sizeof(ppu->vram));
  memset(ppu->pixelBuffer, 0xAA, sizeof(ppu->pixelBuffer));
  ppu->mode = 3;
  ppu->m7startX = 99;
  ppu_reset(ppu);
  EXPECT_EQ(ppu->snes, snes);
  EXPECT_EQ(ppu->pixelOutputFormat, ppu_pixelOutputFormatXBGR);
  EXPECT_EQ(ppu->vram[0x7FFF], 0);
  EXPECT_EQ(ppu->pixelBuffer[sizeof(ppu->pixelBuffer) - 1], 0);
  EXPECT_EQ(ppu->mode, 0);
  EXPECT_EQ(ppu->m7startX, 0);
  EXPECT_EQ(ppu->vramIncrement, 1);
  EXPECT_TRUE(ppu->forcedBlank);
  EXPECT_EQ(ppu->mosaicSize, 1);
  EXPECT_EQ(ppu->mosaicStartLine, 1);
}

// Zero is stored as 0 and the nonzero inputs here as 1, including -1 and 255, so a value outside
// the two formats never reaches the field.
TEST_F(PpuTest, PixelOutputFormatOnlyTakesTheTwoFormats) {
  const std::pair<int, uint8_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}, {255, 1}};
  for (auto [in, stored] : cases) {
    ppu_setPixelOutputFormat(ppu, in);
    EXPECT_EQ(ppu->pixelOutputFormat, stored) << in;
  }
}

// The same ppu_handleState call serves saving and loading; the flag given to sh_init picks the
// direction. The bytes are copied out before sh_free releases the handler, and offset is the
// length written so far.
static std::vector<uint8_t> saveState(Ppu* ppu) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  ppu_handleState(ppu, sh);
  std::vector<uint8_t> data(sh->data, sh->data + sh->offset);
  sh_free(sh);
  return data;
}

// Reads straight from the caller's vector, which has to stay alive and unchanged until the handler
// is freed.
static void loadState(Ppu* ppu, const std::vector<uint8_t>& data) {
  StateHandler* sh = sh_init(false, data.data(), (int)data.size());
  ppu_handleState(ppu, sh);
  sh_free(sh);
}

// Pins the byte offsets, because a field added, moved or resized would make existing saved states
// load wrongly. The order is 35 bools, 25 single bytes, 7 words, 8 signed words and two 32-bit
// values up to 98, then 4 background records of 12 bytes, 5 layer records of 4 and 6 window
// records of 5 up to 196, then the memories. Values are stored low byte first.
TEST_F(PpuTest, StateLayout) {
  ppu->vramIncrementOnHigh = true;      // first bool
  ppu->countersLatched = true;          // bool 34
  ppu->vramRemapMode = 2;               // byte at 35
  ppu->mode = 5;                        // byte at 57
  ppu->ppu2openBus = 0x99;              // byte at 59
  ppu->vramPointer = 0x1234;            // words from 60
  ppu->vCount = 0x0107;                 // last word, at 72
  ppu->m7matrix[0] = -2;                // signed words from 74
  ppu->m7startY = -3;                   // 94
  ppu->bgLayer[0].mosaicEnabled = true; // 101
  ppu->bgLayer[3].tileAdr = 0xBEEF;     // 98 + 36 + 10
  ppu->layer[4].subScreenWindowed = true;     // 146 + 19
  ppu->windowLayer[0].window1inversed = true; // 167: after window1enabled
  ppu->windowLayer[5].maskLogic = 3;          // 195
  ppu->vram[0] = 0xCAFE;                      // 196
  ppu->cgram[255] = 0x7FFF;                   // 65732 + 510
  ppu->highOam[31] = 0x42;                    // 66787
  ppu->objPriorityBuffer[255] = 3;            // 67299
  const std::vector<uint8_t> s = saveState(ppu);
  // ASSERT, because the offsets below index straight into the vector and a shorter state would be
  // read past its end.
  ASSERT_EQ(s.size(), 67300u);
  const std::pair<int, uint8_t> bytes[] = {
      {0, 1},     {34, 1},    {35, 2},       {57, 5},       {59, 0x99},    {60, 0x34},  {61, 0x12},
      {62, 1},    {72, 0x07}, {73, 0x01},    {74, 0xFE},    {75, 0xFF},    {94, 0xFD},  {97, 0xFF},
      {101, 1},   {144, 0xEF}, {145, 0xBE},  {165, 1},      {167, 1},      {166, 0},    {195, 3},
      {196, 0xFE}, {197, 0xCA}, {66242, 0xFF}, {66243, 0x7F}, {66787, 0x42}, {67299, 3},
  };
  for (auto [offset, value] : bytes) EXPECT_EQ(s[offset], value) << "offset " << offset;
}

TEST_F(PpuTest, StateRoundTrip) {
  // Patterns that differ between neighbouring words, so a shifted or swapped block would show up
  // when the state is loaded.
  for (int i = 0; i < 0x8000; i++) ppu->vram[i] = (uint16_t)(i * 7919);
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(i * 31);
  w(0x05, 0x13);
  // The top bit is set so that a lost sign would show after loading.
  w16(0x1B, 0x8123);
  w(0x2A, 0xE4);
  ppu->m7startX = -123456;
  const std::vector<uint8_t> s = saveState(ppu);
  Ppu* other = ppu_init(snes);
  ppu_reset(other);
  loadState(other, s);
  // Saving the copy again compares all the stored fields at once; the checks after it confirm that
  // a few of them really hold the values written.
  EXPECT_EQ(saveState(other), s);
  EXPECT_EQ(other->mode, 3);
  EXPECT_EQ(other->m7matrix[0], (int16_t)0x8123);
  EXPECT_EQ(other->windowLayer[3].maskLogic, 3);
  EXPECT_EQ(other->m7startX, -123456);
  // This second instance belongs to the test, not to the fixture, and is freed here.
  ppu_free(other);
}

// Where a field lies in the saved state: the first byte that changes when the field does (its low
// byte), found through the state's own layout, so these tests follow the layout wherever it goes.
template <typename Change>
static int stateOffsetOf(Ppu* ppu, Change change) {
  const std::vector<uint8_t> before = saveState(ppu);
  change();
  const std::vector<uint8_t> after = saveState(ppu);
  change();  // each change flips a bit, so a second one undoes it
  for (size_t i = 0; i < before.size() && i < after.size(); i++) {
    if (before[i] != after[i]) return (int)i;
  }
  ADD_FAILURE() << "the field is not in the saved state";
  return 0;
}

// Bytes that no register write can produce are brought back into range on load.
TEST_F(PpuTest, LoadedStateIsBroughtIntoRange) {
  const int remapMode = stateOffsetOf(ppu, [&] { ppu->vramRemapMode ^= 1; });
  const int objSize = stateOffsetOf(ppu, [&] { ppu->objSize ^= 1; });
  const int mosaicSize = stateOffsetOf(ppu, [&] { ppu->mosaicSize ^= 1; });
  const int clipMode = stateOffsetOf(ppu, [&] { ppu->clipMode ^= 1; });
  const int prevent = stateOffsetOf(ppu, [&] { ppu->preventMathMode ^= 1; });
  const int brightness = stateOffsetOf(ppu, [&] { ppu->brightness ^= 1; });
  const int mode = stateOffsetOf(ppu, [&] { ppu->mode ^= 1; });
  const int increment = stateOffsetOf(ppu, [&] { ppu->vramIncrement ^= 1; });
  const int maskLogic = stateOffsetOf(ppu, [&] { ppu->windowLayer[5].maskLogic ^= 1; });
  std::vector<uint8_t> s = saveState(ppu);
  for (int offset : {remapMode, objSize, clipMode, prevent, brightness, mode, maskLogic}) s[offset] = 0xFF;
  s[mosaicSize] = 0;
  s[increment] = 0x05;
  s[increment + 1] = 0;
  loadState(ppu, s);
  EXPECT_EQ(ppu->vramRemapMode, 3);
  EXPECT_EQ(ppu->objSize, 7);
  EXPECT_EQ(ppu->mosaicSize, 1);
  EXPECT_EQ(ppu->clipMode, 3);
  EXPECT_EQ(ppu->preventMathMode, 3);
  EXPECT_EQ(ppu->brightness, 15);
  EXPECT_EQ(ppu->mode, 7);
  EXPECT_EQ(ppu->vramIncrement, 1);
  EXPECT_EQ(ppu->windowLayer[5].maskLogic, 3);
  s[mosaicSize] = 200;
  loadState(ppu, s);
  EXPECT_EQ(ppu->mosaicSize, 1);
}

TEST_F(PpuTest, LinesOutsideTheFieldDrawNothing) {
  screenOn();
  ppu->cgram[0] = 0x7FFF;
  w(0x2C, 0x1F);
  // A filler the white backdrop cannot produce, so any drawn pixel changes the buffer.
  memset(ppu->pixelBuffer, 0x11, sizeof(ppu->pixelBuffer));
  std::vector<uint8_t> before(ppu->pixelBuffer, ppu->pixelBuffer + sizeof(ppu->pixelBuffer));
  for (bool even : {true, false}) {
    ppu->evenFrame = even;
    for (int line : {0, -1, 240, 241, 262, 312, 1000, 65535, -100000}) {
      ppu_runLine(ppu, line);
      ASSERT_EQ(0, memcmp(before.data(), ppu->pixelBuffer, before.size())) << "line " << line << " even " << even;
    }
  }
  EXPECT_EQ(ppu->pixelOutputFormat, ppu_pixelOutputFormatBGRX);
  ppu->evenFrame = false;
  // Row 239 - 1 + 239 = 477, the last one in the buffer, which shows that the highest valid line
  // still draws up to the final byte.
  ppu_runLine(ppu, 239);  // the last row of the odd field
  EXPECT_EQ(dot(239, 255), rgb5(31, 31, 31));
  EXPECT_EQ(ppu->pixelBuffer[sizeof(ppu->pixelBuffer) - 1], 0xFF);
  EXPECT_EQ(ppu->pixelBuffer[477 * 2048], 0x11);  // the fourth byte of each pixel stays as it was
}

// Random saved states and random register writes, drawn in every mode: loading brings every field
// into its range, and the sanitizer build checks that no line reads or writes outside the record.
TEST_F(PpuTest, RandomStatesAndRegistersStayInBounds) {
  uint32_t seed = 987654321;
  auto next = [&] { return seed = seed * 1664525 + 1013904223, seed >> 24; };
  std::vector<uint8_t> state(saveState(ppu).size());
  for (int round = 0; round < 24; round++) {
    SCOPED_TRACE(round);
    for (uint8_t& b : state) b = (uint8_t)next();
    loadState(ppu, state);
    EXPECT_LT(ppu->mode, 8);
    EXPECT_LT(ppu->objSize, 8);
    EXPECT_LT(ppu->vramRemapMode, 4);
    EXPECT_LE(ppu->brightness, 15);
    EXPECT_GE(ppu->mosaicSize, 1);
    EXPECT_LE(ppu->mosaicSize, 16);
    EXPECT_LT(ppu->clipMode, 4);
    EXPECT_LT(ppu->preventMathMode, 4);
    for (const WindowLayer& wl : ppu->windowLayer) EXPECT_LT(wl.maskLogic, 4);
    for (int i = 0; i < 64; i++) {
      uint8_t adr = (uint8_t)(next() & 0x3F);
      if (next() & 1) {
        w(adr, (uint8_t)next());
      } else {
        r(adr);
      }
    }
    ppu->mode = round & 7;
    for (int line = 1; line <= 239; line += 3) ppu_runLine(ppu, line);
    EXPECT_EQ(ppu->pixelOutputFormat, ppu_pixelOutputFormatBGRX);
  }
}

}  // namespace
