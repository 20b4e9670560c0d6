// The sound unit: the boot overlay, the I/O registers, the timers, the ports, the catch-up runner,
// the saved state, and the boot program itself driven through its upload protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apu.h"
#include "dsp.h"
#include "snes.h"
#include "spc.h"

extern const unsigned char asm_apu_upload[];
extern const int asm_apu_upload_size;

namespace {

struct ApuRig {
  Apu* apu;
  ApuRig() {
    apu = apu_init(nullptr);
    apu_reset(apu);
  }
  ~ApuRig() { apu_free(apu); }

  // Idle cycles through the processor's handler; the timer fields are then read directly.
  void idle(int cycles) {
    for (int k = 0; k < cycles; k++) apu_spcIdle(apu, false);
    apu_syncTimers(apu);
  }

  // Puts a program at $0200 and lets the processor start there, past its reset sequence.
  void loadProgram(const std::vector<uint8_t>& bytes) {
    for (size_t k = 0; k < bytes.size(); k++) apu->ram[0x0200 + k] = bytes[k];
    apu->spc->resetWanted = false;
    apu->spc->pc = 0x0200;
    apu->spc->sp = 0xEF;
  }
};

TEST(Apu, BootOverlayCoversTheTopOfRamUntilF1ClearsBit7) {
  ApuRig rig;
  Apu* apu = rig.apu;
  EXPECT_EQ(apu_read(apu, 0xFFC0), 0xCD);
  EXPECT_EQ(apu_read(apu, 0xFFFE), 0xC0);
  EXPECT_EQ(apu_read(apu, 0xFFFF), 0xFF);

  apu_write(apu, 0xFFFE, 0x12);
  apu_write(apu, 0xFFBF, 0x34);
  EXPECT_EQ(apu->ram[0xFFFE], 0x12) << "a write under the overlay still reaches RAM";
  struct Row {
    uint8_t f1;
    uint8_t atFFFE, atFFBF;
  };
  static const Row rows[] = {{0x80, 0xC0, 0x34}, {0x00, 0x12, 0x34}, {0x80, 0xC0, 0x34}, {0x7F, 0x12, 0x34}};
  for (const Row& r : rows) {
    apu_write(apu, 0xF1, r.f1);
    EXPECT_EQ(apu_read(apu, 0xFFFE), r.atFFFE) << std::hex << +r.f1;
    EXPECT_EQ(apu_read(apu, 0xFFBF), r.atFFBF) << std::hex << +r.f1;
    EXPECT_EQ(apu->romReadable, (r.f1 & 0x80) != 0);
  }
  apu_reset(apu);
  EXPECT_EQ(apu_read(apu, 0xFFFE), 0xC0) << "reset brings the overlay back";
  apu_write(apu, 0xF1, 0x00);
  EXPECT_EQ(apu_read(apu, 0xFFFE), 0x00) << "reset cleared the RAM beneath";
}

TEST(Apu, IoRegistersReadTheirOwnValuesNotRam) {
  struct Row {
    uint16_t adr;
    uint8_t written;
    uint8_t read;
  };
  // $F1 is written with timers and overlay bits that change nothing read here.
  static const Row rows[] = {
      {0xF0, 0x5A, 0x00}, {0xF1, 0x80, 0x00}, {0xF2, 0x5A, 0x5A}, {0xFA, 0x5A, 0x00},
      {0xFB, 0x5A, 0x00}, {0xFC, 0x5A, 0x00}, {0xF8, 0x5A, 0x5A}, {0xF9, 0xA5, 0xA5},
      {0xFD, 0x5A, 0x00}, {0xEF, 0x5A, 0x5A}, {0x0100, 0x5A, 0x5A},
  };
  for (const Row& r : rows) {
    ApuRig rig;
    apu_write(rig.apu, r.adr, r.written);
    EXPECT_EQ(rig.apu->ram[r.adr], r.written) << "every write stores RAM, " << std::hex << r.adr;
    EXPECT_EQ(apu_read(rig.apu, r.adr), r.read) << std::hex << r.adr;
  }
}

TEST(Apu, PortsEachWay) {
  ApuRig rig;
  Apu* apu = rig.apu;
  for (int k = 0; k < 4; k++) apu->inPorts[k] = 0x10 + k;
  for (int k = 0; k < 4; k++) apu_write(apu, 0xF4 + k, 0x20 + k);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(apu_read(apu, 0xF4 + k), 0x10 + k) << "the sound processor reads what the main one wrote";
    EXPECT_EQ(apu->outPorts[k], 0x20 + k) << "and writes the other direction";
    EXPECT_EQ(apu->inPorts[k], 0x10 + k);
  }
  apu_write(apu, 0xF8, 0x77);
  EXPECT_EQ(apu->inPorts[4], 0x77);
}

TEST(Apu, F1ClearsInPortPairs) {
  struct Row {
    uint8_t f1;
    uint8_t in[4];
  };
  static const Row rows[] = {
      {0x00, {1, 2, 3, 4}}, {0x10, {0, 0, 3, 4}}, {0x20, {1, 2, 0, 0}}, {0x30, {0, 0, 0, 0}}, {0xC8, {1, 2, 3, 4}},
  };
  for (const Row& r : rows) {
    ApuRig rig;
    Apu* apu = rig.apu;
    uint8_t initial[6] = {1, 2, 3, 4, 5, 6};
    memcpy(apu->inPorts, initial, 6);
    for (int k = 0; k < 4; k++) apu->outPorts[k] = 9;
    apu_write(apu, 0xF1, r.f1);
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(apu->inPorts[k], r.in[k]) << std::hex << +r.f1 << " port " << k;
      EXPECT_EQ(apu->outPorts[k], 9) << "out-ports are never cleared";
    }
    EXPECT_EQ(apu->inPorts[4], 5);
    EXPECT_EQ(apu->inPorts[5], 6);
  }
}

// Counts after the given number of sound cycles from reset: the prescaler steps on cycles 0, period,
// 2 * period, ..., and the counter once per target steps (256 for target 0).
TEST(Apu, TimerTargets) {
  struct Row {
    int timer;
    uint8_t target;
    int cycles;
    uint8_t counter;
  };
  static const Row rows[] = {
      {0, 1, 1, 1},         {0, 1, 128, 1},      {0, 1, 129, 2},        {0, 1, 16 * 128, 0},
      {0, 1, 17 * 128, 1},  {0, 2, 256, 1},      {0, 2, 3 * 128 + 1, 2},        {0, 3, 3 * 128, 1},
      {1, 4, 4 * 128, 1},   {1, 4, 4 * 128 + 1, 1}, {2, 1, 16, 1},     {2, 1, 17, 2},
      {2, 5, 80, 1},        {2, 5, 81, 1},       {0, 0, 255 * 128, 0},  {0, 0, 255 * 128 + 1, 1},
      {2, 0, 256 * 16, 1},  {2, 0, 255 * 16, 0}, {0, 5, 0, 0},
  };
  for (const Row& r : rows) {
    ApuRig rig;
    Apu* apu = rig.apu;
    apu_write(apu, 0xFA + r.timer, r.target);
    apu_write(apu, 0xF1, 1 << r.timer);
    rig.idle(r.cycles);
    EXPECT_EQ(apu->timer[r.timer].counter, r.counter)
        << "timer " << r.timer << " target " << +r.target << " after " << r.cycles;
    for (int other = 0; other < 3; other++) {
      if (other == r.timer) continue;
      EXPECT_EQ(apu->timer[other].counter, 0) << "a disabled timer does not count";
    }
  }
}

// A target written below the divider is met only after the divider wraps at 256; the timers run
// lazily, so the count must come out the same whether looked at often or once.
TEST(Apu, TargetBelowTheDividerWrapsAround) {
  for (bool often : {false, true}) {
    ApuRig rig;
    Apu* apu = rig.apu;
    apu_write(apu, 0xFC, 10);
    apu_write(apu, 0xF1, 0x04);
    rig.idle(5 * 16);  // timer 2 stepped on cycles 0, 16, ..., 64: divider 5
    ASSERT_EQ(apu->timer[2].divider, 5);
    apu_write(apu, 0xFC, 3);
    int counted = 0;
    if (often) {
      for (int step = 0; step < 256; step++) {
        rig.idle(16);
        counted += apu_read(apu, 0xFF);
      }
    } else {
      rig.idle(256 * 16);
      counted = apu_read(apu, 0xFF);
    }
    // 256 steps in all: 254 to meet 3 through the wrap, then 2 more (divider 2).
    EXPECT_EQ(counted, 1) << often;
    EXPECT_EQ(apu->timer[2].divider, 2) << often;
  }
}

// Timer 2 steps on cycles 0, 16, 32, ...; MOV A,$FF makes its read on its third cycle.
TEST(Apu, AReadSeesTheTimersAfterItsOwnCycle) {
  struct Row {
    int idleBefore;
    uint8_t count;
  };
  static const Row rows[] = {{13, 1}, {14, 2}, {15, 2}, {29, 2}, {30, 3}};
  for (const Row& r : rows) {
    ApuRig rig;
    apu_write(rig.apu, 0xFC, 1);
    apu_write(rig.apu, 0xF1, 0x04);
    rig.loadProgram({0xE4, 0xFF});
    rig.idle(r.idleBefore);
    spc_runOpcode(rig.apu->spc);
    EXPECT_EQ(rig.apu->spc->a, r.count) << r.idleBefore;
  }
}

TEST(Apu, TimerOutputClearsWhenReadAndWrapsAt16) {
  ApuRig rig;
  Apu* apu = rig.apu;
  apu_write(apu, 0xFC, 1);
  apu_write(apu, 0xF1, 0x04);
  rig.idle(3 * 16);
  EXPECT_EQ(apu_read(apu, 0xFF), 3);
  EXPECT_EQ(apu_read(apu, 0xFF), 0);
  rig.idle(16 * 16);
  EXPECT_EQ(apu_read(apu, 0xFF), 0) << "sixteen steps wrap to 0";
  rig.idle(16);
  EXPECT_EQ(apu_read(apu, 0xFF), 1);
}

TEST(Apu, F1StartsATimerFromZeroOnlyWhenItWasStopped) {
  struct Row {
    bool wasEnabled;
    uint8_t f1;
    uint8_t divider, counter;
    bool enabled;
  };
  static const Row rows[] = {
      {true, 0x01, 7, 3, true},
      {false, 0x01, 0, 0, true},
      {true, 0x00, 7, 3, false},
      {false, 0x00, 7, 3, false},
  };
  for (const Row& r : rows) {
    ApuRig rig;
    Timer* t = &rig.apu->timer[0];
    t->enabled = r.wasEnabled;
    t->divider = 7;
    t->counter = 3;
    t->cycles = 55;
    rig.apu->romReadable = false;
    apu_write(rig.apu, 0xF1, r.f1);
    EXPECT_EQ(t->divider, r.divider);
    EXPECT_EQ(t->counter, r.counter);
    EXPECT_EQ(t->enabled, r.enabled);
    EXPECT_EQ(t->cycles, 55) << "the prescaler is not touched";
  }
}

TEST(Apu, DspWindowMasksReadsAndDropsHighWrites) {
  ApuRig rig;
  Apu* apu = rig.apu;
  apu_write(apu, 0xF2, 0x05);
  apu_write(apu, 0xF3, 0x3C);
  apu_write(apu, 0xF2, 0x85);
  EXPECT_EQ(apu_read(apu, 0xF2), 0x85);
  EXPECT_EQ(apu_read(apu, 0xF3), 0x3C) << "$85 reads register $05";
  apu_write(apu, 0xF3, 0x99);
  EXPECT_EQ(apu->ram[0xF3], 0x99);
  EXPECT_EQ(dsp_read(apu->dsp, 0x05), 0x3C) << "a write through $85 changes no register";
}

TEST(Apu, RunCyclesRunsWholeInstructions) {
  ApuRig rig;
  Apu* apu = rig.apu;
  EXPECT_EQ(apu_runCycles(apu, 0), 0);
  EXPECT_EQ(apu_runCycles(apu, -5), 0);
  EXPECT_EQ(apu->cycles, 0u);
  EXPECT_TRUE(apu->spc->resetWanted);
  EXPECT_EQ(apu_runCycles(apu, 1), 8) << "the reset sequence";
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu_runCycles(apu, 1), 2) << "MOV X,#$EF";
  EXPECT_EQ(apu_runCycles(apu, 3), 4) << "MOV SP,X then MOV A,#0";
  EXPECT_EQ(apu->cycles, 14u);
}

TEST(Apu, DspMakesASampleEvery32Cycles) {
  struct Row {
    int cycles;
    uint16_t samples;
  };
  static const Row rows[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}, {32 * 1000, 1000}};
  for (const Row& r : rows) {
    ApuRig rig;
    rig.idle(r.cycles);
    EXPECT_EQ(rig.apu->dsp->sampleOffset, r.samples) << r.cycles;
  }
}

// A store reads its target first, and on $FD-$FF that read takes the count away.
TEST(Apu, StoreToATimerOutputClearsItThroughItsRead) {
  struct Row {
    std::vector<uint8_t> program;
    uint8_t counterAfter;
  };
  const Row rows[] = {
      {{0xC4, 0xFD}, 0},              // MOV $FD,A
      {{0xC5, 0xFD, 0x00}, 0},        // MOV !$00FD,A
      {{0x8F, 0x00, 0xFD}, 0},        // MOV $FD,#0
      {{0xFA, 0x10, 0xFD}, 5},        // MOV $FD,$10 writes without reading
      {{0xE4, 0x10}, 5},              // MOV A,$10 leaves it
  };
  for (const Row& r : rows) {
    ApuRig rig;
    rig.loadProgram(r.program);
    rig.apu->timer[0].counter = 5;
    spc_runOpcode(rig.apu->spc);
    EXPECT_EQ(rig.apu->timer[0].counter, r.counterAfter) << std::hex << +r.program[0];
  }
}

TEST(Apu, StateRoundTripAndOutOfRangeTimers) {
  ApuRig rig;
  Apu* apu = rig.apu;
  apu->ram[0x1234] = 0x56;
  apu->dspAdr = 0x4C;
  apu->inPorts[5] = 0x66;
  apu->outPorts[3] = 0x77;
  apu->cycles = 0x12345678;
  apu->timer[1] = {100, 200, 3, 9, true};
  apu->romReadable = false;
  StateHandler* w = sh_init(true, nullptr, 0);
  apu_handleState(apu, w);

  ApuRig other;
  StateHandler* r = sh_init(false, w->data, w->offset);
  apu_handleState(other.apu, r);
  EXPECT_EQ(r->offset, w->offset);
  EXPECT_EQ(other.apu->ram[0x1234], 0x56);
  EXPECT_EQ(other.apu->dspAdr, 0x4C);
  EXPECT_EQ(other.apu->inPorts[5], 0x66);
  EXPECT_EQ(other.apu->outPorts[3], 0x77);
  EXPECT_EQ(other.apu->cycles, 0x12345678u);
  EXPECT_FALSE(other.apu->romReadable);
  const Timer& t = other.apu->timer[1];
  EXPECT_EQ(t.cycles, 100);
  EXPECT_EQ(t.divider, 200);
  EXPECT_EQ(t.target, 3);
  EXPECT_EQ(t.counter, 9);
  EXPECT_TRUE(t.enabled);

  // The fixed head: 1 bool, 11 bytes, 1 int, then 5 bytes per timer: enabled, cycles, divider,
  // target, counter. A countdown past its period and a count past 4 bits are brought into range.
  const int timerAt = 1 + 11 + 4;
  w->data[timerAt + 1] = 0xFF;       // timer 0 countdown
  w->data[timerAt + 4] = 0xFF;       // timer 0 counter
  w->data[timerAt + 10 + 1] = 0xFF;  // timer 2 countdown
  StateHandler* bad = sh_init(false, w->data, w->offset);
  apu_handleState(other.apu, bad);
  EXPECT_LT(other.apu->timer[0].cycles, 128);
  EXPECT_LT(other.apu->timer[0].counter, 16);
  EXPECT_LT(other.apu->timer[2].cycles, 16);
  sh_free(w);
  sh_free(r);
  sh_free(bad);
}

// --- the boot program ---

// Runs the unit in short slices until out-port 0 shows the value; false when it never comes.
bool waitPort0(Apu* apu, uint8_t val) {
  for (int k = 0; k < 2000; k++) {
    if (apu->outPorts[0] == val) return true;
    apu_runCycles(apu, 16);
  }
  return apu->outPorts[0] == val;
}

TEST(Apu, BootProgramSignalsReadyAfterReset) {
  ApuRig rig;
  Apu* apu = rig.apu;
  apu->ram[0x0020] = 0x55;
  apu->ram[0x00EF] = 0x55;
  int ran = 0;
  while (!(apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB) && ran < 20000) ran += apu_runCycles(apu, 1);
  ASSERT_EQ(apu->outPorts[0], 0xAA);
  ASSERT_EQ(apu->outPorts[1], 0xBB);
  EXPECT_EQ(apu->ram[0x0020], 0) << "the boot program clears the direct page";
  EXPECT_EQ(apu->ram[0x00EF], 0);
  EXPECT_EQ(apu->spc->sp, 0xEF);
  EXPECT_GT(ran, 2000) << "clearing 239 bytes takes time";
  EXPECT_LT(ran, 3000);
}

// Plays the main processor's side of the boot protocol; returns the start value of the next block.
uint8_t uploadBlock(Apu* apu, uint16_t dest, const std::vector<uint8_t>& bytes, uint8_t start) {
  apu->inPorts[2] = dest & 0xFF;
  apu->inPorts[3] = dest >> 8;
  apu->inPorts[1] = 1;
  apu->inPorts[0] = start;
  EXPECT_TRUE(waitPort0(apu, start)) << "block start " << +start;
  for (size_t i = 0; i < bytes.size(); i++) {
    apu->inPorts[1] = bytes[i];
    apu->inPorts[0] = i & 0xFF;
    EXPECT_TRUE(waitPort0(apu, i & 0xFF)) << "byte " << i;
  }
  return ((bytes.size() + 1) & 0xFF) | 1;
}

// The program reads two bytes of a second block, multiplies them and answers on ports 2-3, then
// raises $C3 on port 0.
const std::vector<uint8_t> answerProgram = {
    0xE5, 0x10, 0x02,  // MOV A,!$0210
    0xEC, 0x11, 0x02,  // MOV Y,!$0211
    0xCF,              // MUL YA
    0xDA, 0xF6,        // MOVW $F6,YA
    0x8F, 0xC3, 0xF4,  // MOV $F4,#$C3
    0x2F, 0xFE,        // BRA $020C
};

TEST(Apu, BootProgramTakesBlocksAndStartsTheProgram) {
  ApuRig rig;
  Apu* apu = rig.apu;
  apu_runCycles(apu, 4000);
  ASSERT_EQ(apu->outPorts[0], 0xAA);
  uint8_t next = uploadBlock(apu, 0x0200, answerProgram, 0xCC);
  next = uploadBlock(apu, 0x0210, {0x5A, 0x07}, next);

  apu->inPorts[2] = 0x00;
  apu->inPorts[3] = 0x02;
  apu->inPorts[1] = 0;
  apu->inPorts[0] = next;
  ASSERT_TRUE(waitPort0(apu, next));
  ASSERT_TRUE(waitPort0(apu, 0xC3));
  // Checked only now: the boot program acknowledges each byte before it stores it.
  for (size_t k = 0; k < answerProgram.size(); k++) EXPECT_EQ(apu->ram[0x0200 + k], answerProgram[k]);
  EXPECT_EQ(apu->ram[0x0210], 0x5A);
  EXPECT_EQ(apu->ram[0x0211], 0x07);
  EXPECT_EQ(apu->outPorts[2], 0x76) << "0x5A * 7 = 0x0276";
  EXPECT_EQ(apu->outPorts[3], 0x02);
  EXPECT_GE(apu->spc->pc, 0x020C);
  EXPECT_LE(apu->spc->pc, 0x020E);
}

// The 65816 program of tests/asm/apu_upload.s does the same upload through $2140-$2143 on the
// machine, where the sound unit runs only in the catch-up before each port access and at frame end.
TEST(Apu, MainProcessorUploadsAndStartsASoundProgram) {
  Snes* snes = snes_init();
  ASSERT_TRUE(snes_loadRom(snes, asm_apu_upload, asm_apu_upload_size));
  int frames = 0;
  while (snes->ram[2] != 1 && frames < 30) {
    snes_runFrame(snes);
    frames++;
  }
  ASSERT_EQ(snes->ram[2], 1) << "no answer after " << frames << " frames";
  EXPECT_EQ(snes->ram[0], 0x76);
  EXPECT_EQ(snes->ram[1], 0x02);
  Apu* apu = snes->apu;
  EXPECT_EQ(apu->outPorts[0], 0xC3);
  EXPECT_EQ(apu->ram[0x0210], 0x5A);
  EXPECT_EQ(apu->ram[0x0211], 0x07);
  EXPECT_EQ(apu->spc->pc, 0x020C) << "the sound program spins in its last loop";
  snes_free(snes);
}

}  // namespace
