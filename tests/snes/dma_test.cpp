// DMA and HDMA on the whole machine. The picture processor is kept out of every check: transfers are
// observed through the work-RAM port $2180-$2183 as B-bus target, the clock `Snes.cycles`, open
// bus and the $43xx registers. Expected values are worked out by hand from the controller's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dma.h"
#include "snes.h"

extern const unsigned char asm_dma_block[];
extern const int asm_dma_block_size;

namespace {

// The 32 KiB LoROM test image: every byte a function of its offset, so any source address can be
// checked; banks $00 ($8000 up), $40 and $C0 all show it, $40 and $C0 over the whole 64 KiB.
uint8_t pattern(uint32_t i) { return (uint8_t)(i * 7 + (i >> 8) * 13 + 0x21); }

// The work-RAM port as the machine documents it, to predict what a sequence of B writes leaves.
struct WramPort {
  std::vector<uint8_t> ram;
  uint32_t adr;
  void write(uint8_t reg, uint8_t val) {
    switch (reg) {
      case 0x80: ram[adr] = val; adr = (adr + 1) & 0x1FFFF; break;
      case 0x81: adr = (adr & 0x1FF00) | val; break;
      case 0x82: adr = (adr & 0x100FF) | val << 8; break;
      case 0x83: adr = (adr & 0x0FFFF) | (val & 1) << 16; break;
    }
  }
};

// Cycles from a start at master cycle c0 for `body` cycles of work, aligned to 8 before and to the
// processor's access time t after (a whole period when already aligned), with no refresh between.
uint64_t alignedCost(uint64_t c0, uint64_t body, int t) {
  uint64_t start = 8 - c0 % 8;
  return start + body + (t - (start + body) % t);
}

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image.resize(0x8000);
    for (uint32_t i = 0; i < image.size(); i++) image[i] = pattern(i);
    image[0x7FD6] = 0x00;  // no cartridge RAM
    image[0x7FD9] = 0x01;  // NTSC region
    snes = snes_init();
  }
  void TearDown() override { snes_free(snes); }

  // Puts bytes into the image at an offset; takes effect at the next boot().
  void place(uint16_t offset, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) image[offset++ & 0x7FFF] = b;
  }
  void boot() {
    ASSERT_TRUE(snes_loadRom(snes, image.data(), (int)image.size()));
    dma = snes->dma;
  }
  uint8_t rom(uint16_t adr) const { return image[adr & 0x7FFF]; }

  void reg(uint16_t adr, uint8_t val) { snes_write(snes, adr, val); }
  void channel(int c, uint8_t control, uint8_t bAdr, uint8_t bank, uint16_t adr, uint16_t size) {
    uint16_t base = 0x4300 + 0x10 * c;
    reg(base + 0, control);
    reg(base + 1, bAdr);
    reg(base + 2, adr & 0xFF);
    reg(base + 3, adr >> 8);
    reg(base + 4, bank);
    reg(base + 5, size & 0xFF);
    reg(base + 6, size >> 8);
  }
  // An HDMA channel whose table and indirect data lie in bank $40; returns its $420C bit.
  uint8_t hdmaChannel(int c, uint8_t control, uint8_t bAdr, uint16_t table) {
    channel(c, control, bAdr, 0x40, table, 0);
    reg(0x4307 + 0x10 * c, 0x40);
    return 1 << c;
  }
  void setRamAdr(uint32_t adr) {
    snes_writeBBus(snes, 0x81, adr & 0xFF);
    snes_writeBBus(snes, 0x82, (adr >> 8) & 0xFF);
    snes_writeBBus(snes, 0x83, adr >> 16);
  }
  // 0x00:5000 decodes to nothing in LoROM: the write only sets open bus.
  void setOpenBus(uint8_t val) { snes_write(snes, 0x005000, val); }
  uint16_t word(uint16_t adr) { return snes_read(snes, adr) | snes_read(snes, adr + 1) << 8; }

  std::vector<uint8_t> ramAt(uint32_t adr, size_t n) { return {snes->ram + adr, snes->ram + adr + n}; }

  // Starts a general DMA as a $420B write and serves it as two processor cycles of length t do:
  // the first only arms it, the second runs it. Returns the cycles the second call spent.
  // openBus >= 0: the open-bus value the transfer starts with (the $420B write leaves `mask`).
  uint64_t runDma(uint8_t mask, int t, int openBus = -1) {
    reg(0x420B, mask);
    if (openBus >= 0) setOpenBus((uint8_t)openBus);
    uint64_t before = snes->cycles;
    dma_handleDma(dma, t);
    EXPECT_EQ(snes->cycles, before) << "arming a DMA takes no time";
    EXPECT_EQ(dma->dmaState, 2);
    dma_handleDma(dma, t);
    EXPECT_EQ(dma->dmaState, 0);
    return snes->cycles - before;
  }
  // Lets the processor idle until line `line` begins, so every HDMA step before it has run.
  void idleToLine(int line) {
    while (snes->vPos != line) snes_cpuIdle(snes, false);
  }

  std::vector<uint8_t> image;
  Snes* snes = nullptr;
  Dma* dma = nullptr;
};

// --- registers ---

TEST_F(DmaTest, ResetValuesReadBackAsAllOnesAndUnusedRegistersAsOpenBus) {
  boot();
  setOpenBus(0x3C);
  for (int c = 0; c < 8; c++) {
    for (int n = 0; n < 16; n++) {
      uint16_t adr = 0x4300 + 0x10 * c + n;
      bool unmapped = n >= 0xC && n <= 0xE;
      setOpenBus(0x3C);
      EXPECT_EQ(snes_read(snes, adr), unmapped ? 0x3C : 0xFF) << std::hex << adr;
    }
  }
  EXPECT_EQ(dma->dmaState, 0);
  EXPECT_FALSE(dma->hdmaInitRequested);
  EXPECT_FALSE(dma->hdmaRunRequested);
}

TEST_F(DmaTest, RegistersReadBackWhatWasWritten) {
  struct Case {
    uint8_t n, val, read;  // read: expected, with open bus at 0x3C
  };
  static const Case cases[] = {
      {0x0, 0x00, 0x00}, {0x0, 0xA5, 0xA5}, {0x0, 0x5A, 0x5A}, {0x1, 0x18, 0x18}, {0x2, 0x34, 0x34},
      {0x3, 0x12, 0x12}, {0x4, 0x7E, 0x7E}, {0x5, 0x01, 0x01}, {0x6, 0x80, 0x80}, {0x7, 0x9F, 0x9F},
      {0x8, 0x55, 0x55}, {0x9, 0xAA, 0xAA}, {0xA, 0x83, 0x83}, {0xB, 0x42, 0x42}, {0xF, 0x24, 0x24},
      {0xC, 0x11, 0x3C}, {0xD, 0x22, 0x3C}, {0xE, 0x33, 0x3C},
  };
  boot();
  for (const Case& k : cases) {
    uint16_t adr = 0x4350 + k.n;
    reg(adr, k.val);
    setOpenBus(0x3C);
    EXPECT_EQ(snes_read(snes, adr), k.read) << "register $435" << std::hex << (int)k.n;
  }
  // $435B and $435F are one byte.
  reg(0x435B, 0x66);
  EXPECT_EQ(snes_read(snes, 0x435F), 0x66);
}

TEST_F(DmaTest, ControlRegisterBitsDecode) {
  struct Case {
    uint8_t val, mode;
    bool fixed, decrement, unusedBit, indirect, fromB;
  };
  static const Case cases[] = {
      {0x00, 0, false, false, false, false, false}, {0x07, 7, false, false, false, false, false},
      {0x08, 0, true, false, false, false, false},  {0x10, 0, false, true, false, false, false},
      {0x20, 0, false, false, true, false, false},  {0x40, 0, false, false, false, true, false},
      {0x80, 0, false, false, false, false, true},  {0xA5, 5, false, false, true, false, true},
  };
  boot();
  for (const Case& k : cases) {
    reg(0x4320, k.val);
    const DmaChannel& ch = dma->channel[2];
    EXPECT_EQ(ch.mode, k.mode) << std::hex << (int)k.val;
    EXPECT_EQ(ch.fixed, k.fixed) << std::hex << (int)k.val;
    EXPECT_EQ(ch.decrement, k.decrement) << std::hex << (int)k.val;
    EXPECT_EQ(ch.unusedBit, k.unusedBit) << std::hex << (int)k.val;
    EXPECT_EQ(ch.indirect, k.indirect) << std::hex << (int)k.val;
    EXPECT_EQ(ch.fromB, k.fromB) << std::hex << (int)k.val;
  }
}

TEST_F(DmaTest, EachChannelHasItsOwnRegisters) {
  boot();
  for (int c = 0; c < 8; c++) channel(c, c, 0x10 + c, 0x20 + c, 0x1000 * c + c, 0x0100 + c);
  for (int c = 0; c < 8; c++) {
    const DmaChannel& ch = dma->channel[c];
    EXPECT_EQ(ch.mode, c);
    EXPECT_EQ(ch.bAdr, 0x10 + c);
    EXPECT_EQ(ch.aBank, 0x20 + c);
    EXPECT_EQ(ch.aAdr, 0x1000 * c + c);
    EXPECT_EQ(ch.size, 0x0100 + c);
  }
}

TEST_F(DmaTest, StartRegistersSetTheChannelFlags) {
  boot();
  reg(0x420C, 0x81);
  reg(0x420B, 0x24);
  for (int c = 0; c < 8; c++) {
    EXPECT_EQ(dma->channel[c].hdmaActive, c == 0 || c == 7) << c;
    EXPECT_EQ(dma->channel[c].dmaActive, c == 2 || c == 5) << c;
  }
  EXPECT_EQ(dma->dmaState, 1);
  reg(0x420B, 0x00);
  EXPECT_EQ(dma->dmaState, 0);
  for (int c = 0; c < 8; c++) EXPECT_FALSE(dma->channel[c].dmaActive) << c;
  EXPECT_TRUE(dma->channel[7].hdmaActive);
}

// --- general DMA ---

TEST_F(DmaTest, TransferCostsAlignmentPlusEightPerChannelAndPerByte) {
  struct Case {
    uint16_t start;  // master cycle of line 0 at which the DMA runs
    uint16_t size0;  // bytes on channel 0 (0: channel off)
    uint16_t size2;  // bytes on channel 2 (0: channel off)
    int t;           // access time of the processor cycle it runs before
    uint64_t cost;
  };
  static const Case cases[] = {
      // aligned start takes a whole period: 8 + 8 + 8 + 8 = 32, then 8 to the next multiple of 8
      {0, 1, 0, 8, 40},
      // 6 to align + 24 = 30 since the start; 2 more make 32
      {2, 1, 0, 8, 32},
      {4, 3, 0, 6, 48},      // 4 + 8 + 8 + 24 = 44, 44 mod 6 = 2: +4
      {6, 2, 0, 12, 36},     // 2 + 8 + 8 + 16 = 34, 34 mod 12 = 10: +2
      {100, 5, 0, 8, 64},    // 4 + 56 = 60: +4
      {100, 4, 0, 6, 54},    // 4 + 48 = 52: +2
      {0, 2, 0, 6, 42},      // 8 + 32 = 40: +2
      {0, 1, 2, 8, 64},      // 8 + 8 + (8 + 8) + (8 + 16) = 56: +8
      // the byte slot from 528 reaches 536 and carries the line's 40-cycle refresh:
      // 4 + 8 + 8 + 8 + 48 + 8 + 8 = 92 since the start, 92 mod 6 = 2: +4
      {500, 4, 0, 6, 96},
      {500, 3, 0, 6, 90},    // 4 + 8 + 8 + 8 + 48 + 8 = 84, 84 mod 6 = 0: +6
      // the start alignment itself, 530 to 536, carries the refresh: 46 + 8 + 8 + 8 = 70, +2
      {530, 1, 0, 8, 72},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "start " << k.start << " sizes " << k.size0 << "," << k.size2 << " t "
                                    << k.t);
    boot();
    snes_runCycles(snes, k.start);
    ASSERT_EQ(snes->cycles, k.start);
    uint8_t mask = 0;
    if (k.size0) {
      channel(0, 0x00, 0x80, 0x40, 0x1000, k.size0);
      mask |= 0x01;
    }
    if (k.size2) {
      channel(2, 0x00, 0x80, 0x40, 0x1200, k.size2);
      mask |= 0x04;
    }
    setRamAdr(0x10000);
    EXPECT_EQ(runDma(mask, k.t), k.cost);
    std::vector<uint8_t> expect;
    for (int i = 0; i < k.size0; i++) expect.push_back(rom(0x1000 + i));
    for (int i = 0; i < k.size2; i++) expect.push_back(rom(0x1200 + i));
    EXPECT_EQ(snes->ramAdr, 0x10000u + expect.size());
    EXPECT_EQ(ramAt(0x10000, expect.size()), expect);
  }
}

TEST_F(DmaTest, SizeZeroMoves65536Bytes) {
  boot();
  channel(0, 0x00, 0x80, 0x40, 0x0000, 0);
  setRamAdr(0);
  runDma(0x01, 8);
  EXPECT_EQ(snes->ramAdr, 0x10000u);
  for (uint32_t i = 0; i < 0x10000; i++) ASSERT_EQ(snes->ram[i], rom(i)) << i;
  for (uint32_t i = 0x10000; i < 0x20000; i++) ASSERT_EQ(snes->ram[i], 0) << i;
  EXPECT_EQ(word(0x4305), 0);
  EXPECT_EQ(word(0x4302), 0) << "the address went once round its bank";
  EXPECT_EQ(snes_read(snes, 0x4304), 0x40);
  EXPECT_FALSE(dma->channel[0].dmaActive);
}

// Byte j of a transfer goes to $2180 plus these offsets; a unit of HDMA is the first `unit` of them.
struct ModeCase {
  uint8_t mode;
  uint8_t dmaOffsets[8];
  uint8_t unit;
};
static const ModeCase modeCases[] = {
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 1}, {1, {0, 1, 0, 1, 0, 1, 0, 1}, 2}, {2, {0, 0, 0, 0, 0, 0, 0, 0}, 2},
    {3, {0, 0, 1, 1, 0, 0, 1, 1}, 4}, {4, {0, 1, 2, 3, 0, 1, 2, 3}, 4}, {5, {0, 1, 0, 1, 0, 1, 0, 1}, 4},
    {6, {0, 0, 0, 0, 0, 0, 0, 0}, 2}, {7, {0, 0, 1, 1, 0, 0, 1, 1}, 4},
};
// Source bytes: as $2181-$2183 values they move the port around work RAM; 0x47 at $2183 into the
// upper 64 KiB.
static const std::vector<uint8_t> modeData = {0x11, 0x23, 0x35, 0x47, 0x57, 0x69, 0x7B, 0x8C};

TEST_F(DmaTest, EveryTransferModeWalksItsBAddresses) {
  place(0x0100, modeData);
  for (const ModeCase& k : modeCases) {
    SCOPED_TRACE(testing::Message() << "mode " << (int)k.mode);
    boot();
    channel(0, k.mode, 0x80, 0x40, 0x0100, 8);
    setRamAdr(0x01000);
    WramPort port{std::vector<uint8_t>(snes->ram, snes->ram + 0x20000), snes->ramAdr};
    for (int j = 0; j < 8; j++) port.write(0x80 + k.dmaOffsets[j], modeData[j]);
    runDma(0x01, 8);
    EXPECT_EQ(snes->ramAdr, port.adr);
    EXPECT_EQ(0, memcmp(snes->ram, port.ram.data(), 0x20000));
  }
}

TEST_F(DmaTest, HdmaUnitOfEveryModeWalksItsBAddresses) {
  for (const ModeCase& k : modeCases) {
    SCOPED_TRACE(testing::Message() << "mode " << (int)k.mode);
    // one line of one unit, then the end of the table
    std::vector<uint8_t> table = {0x01};
    table.insert(table.end(), modeData.begin(), modeData.begin() + k.unit);
    table.push_back(0x00);
    place(0x0300, table);
    boot();
    channel(1, k.mode, 0x80, 0x40, 0x0300, 0);
    setRamAdr(0x01000);
    WramPort port{std::vector<uint8_t>(snes->ram, snes->ram + 0x20000), snes->ramAdr};
    for (int j = 0; j < k.unit; j++) port.write(0x80 + k.dmaOffsets[j], modeData[j]);
    reg(0x420C, 0x02);
    idleToLine(3);
    EXPECT_EQ(snes->ramAdr, port.adr);
    EXPECT_EQ(0, memcmp(snes->ram, port.ram.data(), 0x20000));
    EXPECT_TRUE(dma->channel[1].terminated);
    EXPECT_EQ(dma->channel[1].tableAdr, 0x0302 + k.unit);
  }
}

TEST_F(DmaTest, AddressStepsUpDownOrStaysWithinItsBank) {
  struct Case {
    uint8_t control;
    uint16_t start;
    std::vector<uint16_t> sources;
    uint16_t end;
  };
  const Case cases[] = {
      {0x00, 0x1000, {0x1000, 0x1001, 0x1002, 0x1003}, 0x1004},
      {0x10, 0x1000, {0x1000, 0x0FFF, 0x0FFE, 0x0FFD}, 0x0FFC},
      {0x08, 0x1000, {0x1000, 0x1000, 0x1000, 0x1000}, 0x1000},
      {0x18, 0x1000, {0x1000, 0x1000, 0x1000, 0x1000}, 0x1000},
      {0x00, 0xFFFE, {0xFFFE, 0xFFFF, 0x0000}, 0x0001},
      {0x10, 0x0001, {0x0001, 0x0000, 0xFFFF}, 0xFFFE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "control " << (int)k.control << " start " << k.start);
    boot();
    channel(3, k.control, 0x80, 0x40, k.start, (uint16_t)k.sources.size());
    setRamAdr(0x02000);
    runDma(0x08, 8);
    for (size_t i = 0; i < k.sources.size(); i++) EXPECT_EQ(snes->ram[0x02000 + i], rom(k.sources[i])) << i;
    EXPECT_EQ(snes->ramAdr, 0x02000u + k.sources.size());
    EXPECT_EQ(word(0x4332), k.end);
    EXPECT_EQ(snes_read(snes, 0x4334), 0x40);
    EXPECT_EQ(word(0x4335), 0);
  }
}

// One byte between A address `bank:adr` and B $80, with the port at R holding 0xC3, the work-RAM
// bytes the A side can see holding 0x3C and open bus 0x5A when the DMA starts.
TEST_F(DmaTest, RefusedSidesAreSkippedAndOpenBusStandsIn) {
  const uint32_t R = 0x1F000;
  struct Case {
    bool fromB;
    uint8_t bank;
    uint16_t adr;
    uint32_t ramAdr;   // the port's address after the byte
    int portByte;      // ram[R] after
    uint8_t openBus;   // after
    int32_t wramAt;    // a work-RAM byte to check, -1 none
    uint8_t wramVal;
  };
  const Case cases[] = {
      // A to B: a work-RAM source feeds nothing into the port but is still read
      {false, 0x40, 0x1000, R + 1, pattern(0x1000), pattern(0x1000), -1, 0},
      {false, 0xC0, 0x1000, R + 1, pattern(0x1000), pattern(0x1000), -1, 0},
      {false, 0x40, 0x2180, R + 1, pattern(0x2180), pattern(0x2180), -1, 0},
      {false, 0x40, 0x4300, R + 1, pattern(0x4300), pattern(0x4300), -1, 0},
      {false, 0x7E, 0x1000, R, 0xC3, 0x3C, -1, 0},
      {false, 0x7F, 0x1000, R, 0xC3, 0x3C, -1, 0},
      {false, 0x00, 0x0800, R, 0xC3, 0x3C, -1, 0},
      {false, 0x3F, 0x1000, R, 0xC3, 0x3C, -1, 0},
      {false, 0x80, 0x1FFF, R, 0xC3, 0x3C, -1, 0},
      {false, 0x00, 0x2000, R + 1, 0x5A, 0x5A, -1, 0},  // valid; nothing there answers but open bus
      // A to B: the B-bus window and the DMA registers are not read through the A-bus
      {false, 0x00, 0x2180, R + 1, 0x5A, 0x5A, R + 1, 0x00},
      {false, 0x00, 0x2118, R + 1, 0x5A, 0x5A, -1, 0},
      {false, 0x00, 0x2100, R + 1, 0x5A, 0x5A, -1, 0},
      {false, 0x00, 0x21FF, R + 1, 0x5A, 0x5A, -1, 0},
      {false, 0x00, 0x4300, R + 1, 0x5A, 0x5A, -1, 0},
      {false, 0x00, 0x437F, R + 1, 0x5A, 0x5A, -1, 0},
      // B to A: the port is not read into work RAM; open bus is written instead
      {true, 0x7E, 0x1000, R, 0xC3, 0x5A, 0x01000, 0x5A},
      {true, 0x7F, 0x1000, R, 0xC3, 0x5A, 0x11000, 0x5A},
      {true, 0x00, 0x0800, R, 0xC3, 0x5A, 0x00800, 0x5A},
      // B to A: the port is read; the write lands (open bus follows it) unless the A side is refused
      {true, 0x40, 0x1000, R + 1, 0xC3, 0xC3, -1, 0},
      {true, 0x40, 0x2180, R + 1, 0xC3, 0xC3, -1, 0},
      {true, 0x00, 0x2000, R + 1, 0xC3, 0xC3, -1, 0},
      {true, 0x00, 0x20FF, R + 1, 0xC3, 0xC3, -1, 0},
      {true, 0x00, 0x2100, R + 1, 0xC3, 0x5A, -1, 0},
      {true, 0x00, 0x2180, R + 1, 0xC3, 0x5A, R + 1, 0x00},
      {true, 0x00, 0x2181, R + 1, 0xC3, 0x5A, -1, 0},
      {true, 0x00, 0x21FF, R + 1, 0xC3, 0x5A, -1, 0},
      {true, 0x00, 0x2200, R + 1, 0xC3, 0xC3, -1, 0},
      {true, 0x00, 0x420A, R + 1, 0xC3, 0xC3, -1, 0},
      {true, 0x00, 0x420B, R + 1, 0xC3, 0x5A, -1, 0},
      {true, 0x00, 0x420C, R + 1, 0xC3, 0x5A, -1, 0},
      {true, 0x00, 0x420D, R + 1, 0xC3, 0xC3, -1, 0},
      {true, 0x00, 0x42FF, R + 1, 0xC3, 0xC3, -1, 0},
      {true, 0x00, 0x4300, R + 1, 0xC3, 0x5A, -1, 0},
      {true, 0x00, 0x437F, R + 1, 0xC3, 0x5A, -1, 0},
      {true, 0x00, 0x4380, R + 1, 0xC3, 0xC3, -1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.fromB ? "B to " : "to B from ") << std::hex << (int)k.bank << ":"
                                    << k.adr);
    boot();
    for (uint32_t a : {0x7E1000u, 0x7E0800u, 0x7E1FFFu, 0x7F1000u}) snes_write(snes, a, 0x3C);
    snes_write(snes, 0x7E0000 + R, 0xC3);
    setRamAdr(R);
    channel(0, k.fromB ? 0x80 : 0x00, 0x80, k.bank, k.adr, 1);
    runDma(0x01, 8, 0x5A);
    EXPECT_EQ(snes->ramAdr, k.ramAdr);
    EXPECT_EQ(snes->ram[R], k.portByte);
    EXPECT_EQ(snes->openBus, k.openBus);
    if (k.wramAt >= 0) {
      EXPECT_EQ(snes->ram[k.wramAt], k.wramVal);
    }
    for (int c = 0; c < 8; c++) {
      EXPECT_FALSE(dma->channel[c].dmaActive) << c;
      EXPECT_FALSE(dma->channel[c].hdmaActive) << c;
    }
    EXPECT_EQ(dma->channel[0].mode, 0);
    EXPECT_EQ(dma->channel[0].bAdr, 0x80);
  }
}

// The machine's processor cycles arm and run the DMA: the $420B write itself, then one cycle that
// arms it, then the cycle before which it runs.
TEST_F(DmaTest, StartRunsBeforeTheSecondCycleAfterTheWriteAndAZeroWriteCancels) {
  enum Kind { W, I, R };  // write $420B, idle cycle, read of 0x7E:0000
  struct Op {
    Kind kind;
    uint8_t val;
    uint8_t stateAfter;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    uint32_t moved;
  };
  const Case cases[] = {
      {"write, idle, idle", {{W, 1, 1}, {I, 0, 2}, {I, 0, 0}}, 3},
      {"write, read, read", {{W, 1, 1}, {R, 0, 2}, {R, 0, 0}}, 3},
      {"zero write next", {{W, 1, 1}, {W, 0, 0}, {I, 0, 0}, {I, 0, 0}}, 0},
      {"zero write alone", {{W, 0, 0}, {I, 0, 0}, {I, 0, 0}}, 0},
      {"start again after a cancel", {{W, 1, 1}, {W, 0, 0}, {W, 1, 1}, {I, 0, 2}, {I, 0, 0}}, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    boot();
    channel(0, 0x00, 0x80, 0x40, 0x1000, 3);
    setRamAdr(0x10000);
    for (size_t i = 0; i < k.ops.size(); i++) {
      const Op& op = k.ops[i];
      if (op.kind == W) snes_cpuWrite(snes, 0x00420B, op.val);
      if (op.kind == I) snes_cpuIdle(snes, false);
      if (op.kind == R) snes_cpuRead(snes, 0x7E0000);
      EXPECT_EQ(dma->dmaState, op.stateAfter) << "after op " << i;
      if (op.stateAfter == 2) {
        EXPECT_EQ(snes->ramAdr, 0x10000u) << "nothing moves before the run";
      }
    }
    EXPECT_EQ(snes->ramAdr, 0x10000u + k.moved);
  }
}

TEST_F(DmaTest, DmaEndsAlignedToTheProcessorCycleItRunsBefore) {
  struct Case {
    bool idle;  // an idle cycle (6) or a read of work RAM (8)
    int t;
  };
  for (const Case& k : {Case{true, 6}, Case{false, 8}}) {
    SCOPED_TRACE(k.idle ? "idle" : "read");
    boot();
    snes_runCycles(snes, 100);
    channel(0, 0x00, 0x80, 0x40, 0x1000, 3);
    reg(0x420B, 0x01);
    dma_handleDma(dma, k.t);
    uint64_t c0 = snes->cycles;
    if (k.idle) snes_cpuIdle(snes, false);
    else snes_cpuRead(snes, 0x7E0000);
    // the DMA's 8 + 8 + 3 * 8, aligned, then the processor cycle itself
    EXPECT_EQ(snes->cycles - c0, alignedCost(c0, 40, k.t) + k.t);
  }
}

// --- HDMA ---

TEST_F(DmaTest, DirectTablesCountLinesRepeatAndTerminate) {
  struct Line {
    uint8_t repCount;
    uint16_t tableAdr;
    std::vector<uint8_t> written;  // every byte the port has received so far
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> table;
    Line after[4];  // after lines 0 to 3
  };
  const Case cases[] = {
      {"3 lines, one transfer",
       {0x03, 0xAA, 0x00},
       {{0x02, 0x0402, {0xAA}}, {0x01, 0x0402, {0xAA}}, {0x00, 0x0403, {0xAA}}, {0x00, 0x0403, {0xAA}}}},
      {"repeat 3 lines",
       {0x83, 0xB1, 0xB2, 0xB3, 0x00},
       {{0x82, 0x0402, {0xB1}},
        {0x81, 0x0403, {0xB1, 0xB2}},
        {0x00, 0x0405, {0xB1, 0xB2, 0xB3}},
        {0x00, 0x0405, {0xB1, 0xB2, 0xB3}}}},
      {"2 lines, then a repeated line",
       {0x02, 0xC1, 0x81, 0xC2, 0x00},
       {{0x01, 0x0402, {0xC1}}, {0x81, 0x0403, {0xC1}}, {0x00, 0x0405, {0xC1, 0xC2}}, {0x00, 0x0405, {0xC1, 0xC2}}}},
      {"empty table", {0x00, 0xDD}, {{0x00, 0x0401, {}}, {0x00, 0x0401, {}}, {0x00, 0x0401, {}}, {0x00, 0x0401, {}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    place(0x0400, k.table);
    boot();
    channel(2, 0x00, 0x80, 0x40, 0x0400, 0);
    setRamAdr(0x18000);
    reg(0x420C, 0x04);
    for (int line = 0; line < 4; line++) {
      idleToLine(line + 1);
      const Line& e = k.after[line];
      EXPECT_EQ(snes_read(snes, 0x432A), e.repCount) << "line " << line;
      EXPECT_EQ(word(0x4328), e.tableAdr) << "line " << line;
      EXPECT_EQ(snes->ramAdr, 0x18000u + e.written.size()) << "line " << line;
      EXPECT_EQ(ramAt(0x18000, e.written.size()), e.written) << "line " << line;
    }
    EXPECT_TRUE(dma->channel[2].terminated);
  }
}

TEST_F(DmaTest, IndirectTablesFetchDataAddressesAndTheLastChannelEndsOnOneByte) {
  struct Chan {
    int index;
    uint8_t control;
    uint16_t table;
    uint16_t tableAdr;  // after line 1
    uint16_t size;      // data address after line 1
  };
  struct Case {
    const char* name;
    std::vector<Chan> channels;
    std::vector<uint8_t> written;  // after line 2
  };
  // $40:0500: 2 lines repeated from $0600, end; $40:0510: 1 line from $0610, end, then 0x77 0x88;
  // $40:0520: 1 line from $0620, end, then 0x55 0x66.
  place(0x0500, {0x82, 0x00, 0x06, 0x00, 0x99});
  place(0x0510, {0x01, 0x10, 0x06, 0x00, 0x77, 0x88});
  place(0x0520, {0x01, 0x20, 0x06, 0x00, 0x55, 0x66});
  place(0x0600, {0xE1, 0xE2, 0xE3});
  place(0x0610, {0xF1, 0xF2, 0xF3});
  place(0x0620, {0xA1, 0xA2, 0xA3});
  const Case cases[] = {
      // alone, the channel is the last one: its end fetches only the high byte, 0x99
      {"repeat, then end", {{3, 0x40, 0x0500, 0x0505, 0x9900}}, {0xE1, 0xE2}},
      // the lower channel fetches both address bytes at its end, the highest only one
      {"two channels end together",
       {{1, 0x40, 0x0520, 0x0526, 0x6655}, {3, 0x40, 0x0510, 0x0515, 0x7700}},
       {0xA1, 0xF1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    boot();
    uint8_t mask = 0;
    for (const Chan& c : k.channels) mask |= hdmaChannel(c.index, c.control, 0x80, c.table);
    setRamAdr(0x18000);
    reg(0x420C, mask);
    idleToLine(2);
    for (const Chan& c : k.channels) {
      SCOPED_TRACE(testing::Message() << "channel " << c.index);
      EXPECT_EQ(word(0x4308 + 0x10 * c.index), c.tableAdr);
      EXPECT_EQ(word(0x4305 + 0x10 * c.index), c.size);
      EXPECT_TRUE(dma->channel[c.index].terminated);
    }
    idleToLine(3);
    EXPECT_EQ(snes->ramAdr, 0x18000u + k.written.size());
    EXPECT_EQ(ramAt(0x18000, k.written.size()), k.written);
  }
}

TEST_F(DmaTest, HdmaStepsCostEightPlusEightPerByteAndTableRead) {
  struct Chan {
    int index;
    uint8_t control;
    uint16_t table;
  };
  struct Case {
    const char* name;
    std::vector<Chan> channels;
    uint64_t initBody;  // 0: no time passes at all
    int shift;          // cycles between the set-up and the line step
    int t;
    uint64_t runBody;
  };
  // $0700: direct, 1 line of 0x99, end.  $0710: direct, 5 lines of 4 bytes.  $0720: indirect, 5 lines
  // from $0600.  $0730: indirect, 1 line from $0600, end.  $0740: direct, empty.  $0750: direct
  // repeat 3 lines.  $0760: indirect, 1 line from $0610, end.
  place(0x0700, {0x01, 0x99, 0x00});
  place(0x0710, {0x05, 0x01, 0x02, 0x03, 0x04});
  place(0x0720, {0x05, 0x00, 0x06});
  place(0x0730, {0x01, 0x00, 0x06, 0x00, 0x44});
  place(0x0740, {0x00});
  place(0x0750, {0x83, 0x10, 0x20});
  place(0x0760, {0x01, 0x10, 0x06, 0x00, 0x55, 0x66});
  const Case cases[] = {
      // init: 8 + 8 per channel (+ 16 for an indirect address); line: 8 + bytes + table reads
      {"direct, 1 byte, ends", {{0, 0x00, 0x0700}}, 16, 0, 8, 8 + 8 + 8},
      {"direct, 4 bytes", {{0, 0x03, 0x0710}}, 16, 2, 6, 8 + 32 + 8},
      {"indirect, counting", {{0, 0x40, 0x0720}}, 32, 4, 12, 8 + 8 + 8},
      {"indirect, last channel ends", {{0, 0x40, 0x0730}}, 32, 6, 6, 8 + 8 + 8 + 8},
      {"empty table", {{0, 0x00, 0x0740}}, 16, 0, 8, 8},
      {"two direct channels", {{0, 0x00, 0x0700}, {5, 0x01, 0x0750}}, 24, 2, 8, 8 + 8 + 16 + 8 + 8},
      {"two indirect channels end", {{1, 0x40, 0x0760}, {3, 0x40, 0x0730}}, 56, 4, 6, 8 + 16 + 24 + 16},
      {"no channel", {}, 0, 0, 8, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    boot();
    uint8_t mask = 0;
    for (const Chan& c : k.channels) mask |= hdmaChannel(c.index, c.control, 0x84, c.table);
    reg(0x420C, mask);
    // Past the refresh and the frame's HDMA set-up request, well before the line step.
    snes_runCycles(snes, 600);
    ASSERT_EQ(snes->cycles, 640u);
    ASSERT_TRUE(dma->hdmaInitRequested);
    dma_handleDma(dma, 8);
    EXPECT_FALSE(dma->hdmaInitRequested);
    EXPECT_EQ(snes->cycles - 640, k.initBody ? alignedCost(640, k.initBody, 8) : 0) << "set-up";
    snes_runCycles(snes, k.shift);
    uint64_t c1 = snes->cycles;
    dma->hdmaRunRequested = true;
    dma_handleDma(dma, k.t);
    EXPECT_FALSE(dma->hdmaRunRequested);
    EXPECT_EQ(snes->cycles - c1, k.runBody ? alignedCost(c1, k.runBody, k.t) : 0) << "line";
  }
}

TEST_F(DmaTest, HdmaStepStopsAGeneralDmaOnItsChannelOnly) {
  struct Case {
    int dmaChannel;
    uint32_t moved;
  };
  // HDMA on channel 0 with an empty table at $40:0400; a 1000-byte DMA starts at cycle 44 of line 0.
  // Its byte slots start at 64 + 8k, the one at 528 takes the refresh and ends at 576; the slot of
  // byte 125 runs from 1104 and raises the line's HDMA request, which the slot of byte 126 serves:
  // channel 0 stops after that byte, 127 in all. Another channel is not touched.
  const Case cases[] = {{0, 127}, {1, 1000}};
  place(0x0400, {0x00});
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "DMA on channel " << k.dmaChannel);
    boot();
    channel(0, 0x00, 0x80, 0x40, 0x0400, 0);
    reg(0x420C, 0x01);
    snes_runCycles(snes, 20);
    // set-up: 4 to align, 8, 8 for the table byte, 4 to align with 8 again
    dma_handleDma(dma, 8);
    ASSERT_EQ(snes->cycles, 44u);
    ASSERT_TRUE(dma->channel[0].terminated);
    channel(k.dmaChannel, 0x00, 0x80, 0x40, 0x1000, 1000);
    setRamAdr(0x10000);
    runDma(1 << k.dmaChannel, 8);
    EXPECT_EQ(snes->ramAdr, 0x10000u + k.moved);
    for (uint32_t i = 0; i < k.moved; i++) ASSERT_EQ(snes->ram[0x10000 + i], rom(0x1000 + i)) << i;
    uint16_t base = 0x4300 + 0x10 * k.dmaChannel;
    EXPECT_EQ(word(base + 5), 1000 - k.moved);
    EXPECT_EQ(word(base + 2), 0x1000 + k.moved);
    EXPECT_FALSE(dma->channel[k.dmaChannel].dmaActive);
  }
}

// A line step that comes due once the DMA is armed runs in the DMA's first byte slot, unaligned:
// that slot costs the step's 8 + 8 (byte) + 8 (table read) and its own 8.
TEST_F(DmaTest, HdmaDueWhileADmaIsArmedRunsInsideIt) {
  struct Case {
    int dmaChannel;
    uint16_t size;
    int t;
    uint64_t body;
    uint16_t moved;      // DMA bytes
    uint32_t portBytes;  // bytes the port received
  };
  const Case cases[] = {
      {1, 2, 8, 32 + 8 + 16, 2, 2},
      {1, 3, 6, 32 + 8 + 24, 3, 3},
      // the step takes the channel off before its DMA begins; its own byte now goes to $2180
      {0, 2, 8, 32, 0, 1},
  };
  place(0x0400, {0x05, 0x99, 0x00});
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "DMA on channel " << k.dmaChannel);
    boot();
    channel(0, 0x00, 0x84, 0x40, 0x0400, 0);
    reg(0x420C, 0x01);
    snes_runCycles(snes, 600);
    dma_handleDma(dma, 8);
    ASSERT_TRUE(dma->channel[0].doTransfer);
    channel(k.dmaChannel, 0x00, 0x80, 0x40, 0x1000, k.size);
    setRamAdr(0x10000);
    reg(0x420B, 1 << k.dmaChannel);
    dma_handleDma(dma, k.t);
    ASSERT_EQ(dma->dmaState, 2);
    dma->hdmaRunRequested = true;
    uint64_t c0 = snes->cycles;
    dma_handleDma(dma, k.t);
    EXPECT_EQ(snes->cycles - c0, alignedCost(c0, k.body, k.t));
    EXPECT_EQ(snes->ramAdr, 0x10000u + k.portBytes);
    EXPECT_EQ(word(0x4305 + 0x10 * k.dmaChannel), k.size - k.moved);
    EXPECT_EQ(snes_read(snes, 0x430A), 0x04);
    EXPECT_EQ(dma->dmaState, 0);
  }
}

TEST_F(DmaTest, HdmaSetUpRestartsTheTablesEveryFrame) {
  place(0x0400, {0x81, 0x11, 0x00});
  boot();
  channel(2, 0x00, 0x80, 0x40, 0x0400, 0);
  setRamAdr(0x18000);
  reg(0x420C, 0x04);
  while (snes->frames == 0) snes_cpuIdle(snes, false);
  idleToLine(1);
  // one byte per frame, each from the start of the table
  EXPECT_EQ(snes->ramAdr, 0x18002u);
  EXPECT_EQ(snes->ram[0x18000], 0x11);
  EXPECT_EQ(snes->ram[0x18001], 0x11);
  EXPECT_TRUE(dma->channel[2].terminated);
}

// --- from the processor ---

// tests/asm/dma_block.s: STA $420B moves eight ROM bytes through $2180 to 7E:2000; then a DMA from
// $2180 into 7E:3000, which may not read the port and writes open bus instead. That DMA runs before
// the second access after its $420B write: after the opcode fetch of the LDA #$42 that follows, so
// open bus holds that opcode, 0xA9.
TEST_F(DmaTest, ProgramStartsDmaThroughTheProcessorBus) {
  ASSERT_TRUE(snes_loadRom(snes, asm_dma_block, asm_dma_block_size));
  snes_runFrame(snes);
  EXPECT_EQ(snes->ram[0x0100], 0x42) << "the program went on after both transfers";
  const std::vector<uint8_t> block = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8};
  EXPECT_EQ(std::vector<uint8_t>(snes->ram + 0x2000, snes->ram + 0x2008), block);
  EXPECT_EQ(std::vector<uint8_t>(snes->ram + 0x3000, snes->ram + 0x3005),
            (std::vector<uint8_t>{0xA9, 0xA9, 0xA9, 0xA9, 0x00}));
  EXPECT_EQ(snes->ramAdr, 0x2008u);
}

// --- saved state ---

TEST_F(DmaTest, StateLayoutHoldsEveryFieldAtItsOffset) {
  boot();
  reg(0x4320, 0x6D);  // mode 5, fixed, bit 5, indirect
  reg(0x4321, 0x12);
  reg(0x4322, 0xDE);
  reg(0x4323, 0xBC);
  reg(0x4324, 0x34);
  reg(0x4325, 0x57);
  reg(0x4326, 0x13);
  reg(0x4327, 0x56);
  reg(0x4328, 0x68);
  reg(0x4329, 0x24);
  reg(0x432A, 0x78);
  reg(0x432B, 0x9A);
  reg(0x420B, 0x04);
  dma->channel[2].terminated = true;
  dma->hdmaInitRequested = true;
  StateHandler* sh = sh_init(true, nullptr, 0);
  dma_handleState(dma, sh);
  ASSERT_EQ(sh->offset, 171);
  const uint8_t head[] = {1, 0, 1};
  EXPECT_EQ(0, memcmp(sh->data, head, 3));
  const uint8_t ch2[21] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0x12, 0x34, 0x56, 0x78, 0x9A, 5,
                           0xDE, 0xBC, 0x57, 0x13, 0x68, 0x24};
  EXPECT_EQ(0, memcmp(sh->data + 3 + 21 * 2, ch2, 21));
  // channel 1 as reset left it
  const uint8_t ch1[21] = {0, 0, 1, 1, 1, 1, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 7,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, memcmp(sh->data + 3 + 21 * 1, ch1, 21));
  sh_free(sh);
}

TEST_F(DmaTest, StateRoundTripsAndKeepsTableIndicesInRange) {
  struct Case {
    int offset;  // into the controller's section
    uint8_t byte;
    int channel;  // -1: check dmaState
    uint8_t expect;
  };
  static const Case cases[] = {
      {3 + 21 * 0 + 14, 0x05, 0, 5},   {3 + 21 * 0 + 14, 0x08, 0, 0}, {3 + 21 * 7 + 14, 0xFF, 7, 7},
      {3 + 21 * 4 + 14, 0x8B, 4, 3},   {2, 0x02, -1, 2},              {2, 0x03, -1, 0},
      {2, 0xFF, -1, 0},
  };
  boot();
  channel(4, 0x43, 0x18, 0x7E, 0x8000, 0x0200);
  reg(0x420C, 0x10);
  StateHandler* w = sh_init(true, nullptr, 0);
  dma_handleState(dma, w);
  std::vector<uint8_t> saved(w->data, w->data + w->offset);
  sh_free(w);

  Dma* other = dma_init(snes);
  dma_reset(other);
  StateHandler* r = sh_init(false, saved.data(), (int)saved.size());
  dma_handleState(other, r);
  EXPECT_EQ(r->offset, 171);
  sh_free(r);
  StateHandler* again = sh_init(true, nullptr, 0);
  dma_handleState(other, again);
  EXPECT_EQ(std::vector<uint8_t>(again->data, again->data + again->offset), saved);
  sh_free(again);

  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << k.offset << " byte " << (int)k.byte);
    std::vector<uint8_t> bad = saved;
    bad[k.offset] = k.byte;
    StateHandler* sh = sh_init(false, bad.data(), (int)bad.size());
    dma_handleState(other, sh);
    sh_free(sh);
    EXPECT_EQ(k.channel < 0 ? other->dmaState : other->channel[k.channel].mode, k.expect);
  }
  dma_free(other);
}

TEST_F(DmaTest, LoadedOutOfRangeModeRunsSafely) {
  boot();
  channel(0, 0x00, 0x80, 0x40, 0x1000, 4);
  setRamAdr(0x10000);
  StateHandler* w = sh_init(true, nullptr, 0);
  dma_handleState(dma, w);
  std::vector<uint8_t> bad(w->data, w->data + w->offset);
  sh_free(w);
  bad[3 + 14] = 0xFC;  // mode of channel 0: 0xFC keeps pattern 4 in its low bits
  StateHandler* r = sh_init(false, bad.data(), (int)bad.size());
  dma_handleState(dma, r);
  sh_free(r);
  runDma(0x01, 8);
  // pattern 4: $2180, $2181, $2182, $2183 in turn
  WramPort port{std::vector<uint8_t>(0x20000, 0), 0x10000};
  for (int j = 0; j < 4; j++) port.write(0x80 + j, rom(0x1000 + j));
  EXPECT_EQ(snes->ramAdr, port.adr);
}

}  // namespace
