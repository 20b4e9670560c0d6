/*
 * Checks a whole console model from outside: tests drive its clock or call its bus functions and
 * then read its public fields. The processor executes no instruction, so what changes in a test
 * comes from the clock or from an access the test made itself. A typical test builds a machine
 * with the helper, puts registers and counters into a chosen state, advances to a line and dot,
 * and compares flags, cycle counts or bus values. The timer flag stays up until $4211 is read, so
 * tests acknowledge one edge before they wait for the next. The last group saves the machine to
 * bytes, checks their layout and loads altered copies.
 */
#include <gtest/gtest.h>

#include <string>

#include "apu.h"
#include "cart.h"
#include "cpu.h"
#include "input.h"
#include "ppu.h"
#include "snes.h"
#include "snes/machine_fixture.h"

namespace {

// A machine with a small LoROM image whose processor never runs: the clock is driven by hand.
Snes* idleMachine(bool pal = false) {
  // The image is 32 KiB with its header at 0x7FC0, the LoROM position. The caller owns the
  // returned machine and ends it with snes_free; a refused image gives null.
  std::vector<uint8_t> image = blankImage(0x8000);
  HeaderFields f;
  // The region byte alone picks the timing: 2 gives the 312-line PAL frame that the frame-length
  // test measures, 1 the 262-line NTSC frame.
  f.region = pal ? 2 : 1;
  writeHeader(image, 0x7FC0, f);
  Snes* snes = snes_init();
  // Whatever the load prints is captured and dropped, so the test log stays readable.
  testing::internal::CaptureStdout();
  bool ok = snes_loadRom(snes, image.data(), (int)image.size());
  testing::internal::GetCapturedStdout();
  return ok ? snes : nullptr;
}

// Two master cycles are the finest advance used here, so hPos stays even. A step that meets the
// refresh takes 42 cycles instead of 2, which means n steps can cover more than 2n cycles.
void step(Snes* snes, int n = 1) {
  for (int i = 0; i < n; i++) snes_runCycles(snes, 2);
}

// Runs the clock until it stands at (vPos, hPos). The refresh makes every line skip the dots 536 to
// 574 in a two-cycle run, so targets lie outside that span.
void stepTo(Snes* snes, uint16_t vPos, uint16_t hPos) {
  while (snes->vPos != vPos || snes->hPos != hPos) step(snes);
}

// --- reset ---

TEST(Machine, ResetValues) {
  // Fields are dirtied first, because a reset that did nothing would otherwise pass on a machine
  // fresh from loading.
  Snes* snes = idleMachine();
  snes->ram[10] = 5;
  snes->multiplyA = 1;
  snes->hTimer = 3;
  snes->frames = 9;
  snes->inIrq = true;
  cpu_setIrq(snes->cpu, true);
  snes_reset(snes, false);
  EXPECT_EQ(snes->ram[10], 5);  // a soft reset keeps work RAM
  EXPECT_EQ(snes->multiplyA, 0xFF);
  // The product belongs to the operands after reset: 0xFF times 0xFF is 65025, or 0xFE01. The
  // quotient below fits its dividend in the same way, since 0xFFFF divided by 0xFF is 257, or
  // 0x0101.
  EXPECT_EQ(snes->multiplyResult, 0xFE01);
  EXPECT_EQ(snes->divideA, 0xFFFF);
  EXPECT_EQ(snes->divideResult, 0x0101);
  EXPECT_EQ(snes->hTimer, 0x1FF);
  EXPECT_EQ(snes->vTimer, 0x1FF);
  EXPECT_EQ(snes->frames, 0u);
  EXPECT_FALSE(snes->inIrq);
  EXPECT_FALSE(snes->cpu->irqWanted);  // the line falls with the flag
  EXPECT_TRUE(snes->cpu->resetWanted);
  // The hard reset is told apart by work RAM: the 5 that survived the soft reset is now gone.
  snes_reset(snes, true);
  EXPECT_EQ(snes->ram[10], 0);
  snes_free(snes);
}

// --- clock ---

struct RefreshCase {
  // The dot at which the access starts; the row's result depends on whether start plus duration
  // reaches 536.
  uint16_t hPos;
  int kind;  // 0 read, 1 write, 2 idle, 3 runCycles
  // A bus address for kinds 0 and 1, the number of cycles to run for kind 3, and unused for kind
  // 2.
  uint32_t adr;
  int expect;
};

// An access that starts before dot 536 and ends at 536 or later pays 40 extra cycles. From 530 a
// 6-cycle read ends exactly at 536 and costs 46, while from 528 it ends at 534 and costs 6. A
// 12-cycle read from 524 costs 52, but from 522 it ends at 534 and stays at 12.
TEST(Clock, RefreshRule) {
  const RefreshCase cases[] = {
      {530, 0, 0x005000, 46},  // 6-cycle access reaching 536
      {528, 0, 0x000000, 48},  // 8-cycle access from 528
      {528, 0, 0x005000, 6},   // ends at 534: no refresh
      {534, 0, 0x005000, 46},
      {535 - 1, 1, 0x000010, 48},
      {536, 0, 0x000000, 8},  // starts after 535: plain time
      {524, 0, 0x004000, 52},
      {522, 0, 0x004000, 12},
      {530, 2, 0, 46},
      {528, 2, 0, 6},
      {530, 3, 8, 48},
      {100, 3, 8, 8},
  };
  for (const RefreshCase& c : cases) {
    Snes* snes = idleMachine();
    snes->vPos = 10;
    snes->hPos = c.hPos;
    uint64_t before = snes->cycles;
    switch (c.kind) {
      case 0: snes_cpuRead(snes, c.adr); break;
      case 1: snes_cpuWrite(snes, c.adr, 0); break;
      case 2: snes_cpuIdle(snes, false); break;
      case 3: snes_runCycles(snes, (int)c.adr); break;
    }
    EXPECT_EQ((int)(snes->cycles - before), c.expect) << "hPos " << c.hPos << " kind " << c.kind;
    snes_free(snes);
  }
}

// The time depends on the offset inside the bank and on the fast flag. In the system banks
// $0000-$1FFF takes 8 cycles, $2000-$3FFF 6, $4000-$41FF 12, $4200-$5FFF 6 and the rest 8. The
// flag shortens 8 to 6 in the upper half of the map alone: 0x808000 and 0xC00000 gain, while
// 0x008000, 0x400000 and the work RAM mirror at 0x800000 do not.
TEST(Clock, AccessTimes) {
  struct {
    uint32_t adr;
    bool fast;
    int time;
  } cases[] = {
      {0x000000, false, 8}, {0x001FFF, false, 8}, {0x002000, false, 6}, {0x003FFF, false, 6},
      {0x004000, false, 12}, {0x0041FF, false, 12}, {0x004200, false, 6}, {0x005FFF, false, 6},
      {0x006000, false, 8}, {0x007FFF, false, 8}, {0x008000, false, 8}, {0x008000, true, 8},
      {0x808000, false, 8}, {0x808000, true, 6}, {0x800000, true, 8}, {0x802100, true, 6},
      {0x7E0000, true, 8}, {0x7F8000, true, 8}, {0x400000, true, 8}, {0xC00000, false, 8},
      {0xC00000, true, 6}, {0xFFFFFF, true, 6}, {0xBF4100, true, 12},
  };
  Snes* snes = idleMachine();
  for (auto c : cases) {
    snes->fastMem = c.fast;
    EXPECT_EQ(snes_getAccessTime(snes, c.adr), c.time) << std::hex << c.adr << " fast " << c.fast;
  }
  snes_free(snes);
}

// Master cycles of the next `count` frames, measured at each change of `frames`.
std::vector<uint64_t> frameLengths(Snes* snes, int count) {
  // The first length runs from wherever the clock stands at the call, so it is a full frame only
  // if the caller starts at a frame start, as a fresh machine does.
  std::vector<uint64_t> lengths;
  uint64_t start = snes->cycles;
  uint32_t frame = snes->frames;
  while ((int)lengths.size() < count) {
    step(snes);
    // Polling after each step places the change of `frames` exactly; a longer advance would add
    // the cycles run beyond it to the wrong frame.
    if (snes->frames != frame) {
      lengths.push_back(snes->cycles - start);
      start = snes->cycles;
      frame = snes->frames;
    }
  }
  return lengths;
}

// Interlace takes effect for the frame at its next vertical blank, before the line lengths matter.
void setInterlace(Snes* snes) { snes_write(snes, 0x002133, 0x01); }

// Lengths are compared over consecutive frames because they alternate. A plain NTSC frame has 262
// lines of 1364 cycles, or 357368, and the second and fourth are 4 cycles shorter, 357364.
TEST(Clock, FrameLengths) {
  Snes* snes = idleMachine();
  EXPECT_EQ(frameLengths(snes, 4), (std::vector<uint64_t>{357368, 357364, 357368, 357364}));
  snes_free(snes);

  snes = idleMachine();
  setInterlace(snes);
  // Interlace changes the line count instead of a line's length: 263 and 262 lines take turns, and
  // the 4-cycle cut is gone.
  EXPECT_EQ(frameLengths(snes, 4), (std::vector<uint64_t>{263 * 1364, 262 * 1364, 263 * 1364, 262 * 1364}));
  snes_free(snes);

  snes = idleMachine(true);
  EXPECT_EQ(frameLengths(snes, 2), (std::vector<uint64_t>{312 * 1364, 312 * 1364}));
  snes_free(snes);

  snes = idleMachine(true);
  setInterlace(snes);
  // In PAL interlace the field of 313 lines has plain lines, and the field of 312 carries one line
  // of 1368 cycles, hence the 4 added here.
  EXPECT_EQ(frameLengths(snes, 2), (std::vector<uint64_t>{313 * 1364, 312 * 1364 + 4}));
  snes_free(snes);
}

TEST(Clock, FramesCountOneStepBeforeTheFrameStart) {
  Snes* snes = idleMachine();
  stepTo(snes, 261, 1362);
  snes->inVblank = true;
  step(snes);
  EXPECT_EQ(snes->frames, 1u);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_TRUE(snes->inVblank);
  step(snes);
  EXPECT_FALSE(snes->inVblank);
  snes_free(snes);
}

// Steps until the timer flag rises and returns the position after that step.
std::pair<int, int> nextIrq(Snes* snes, int maxSteps) {
  // The flag must be clear on entry, since a flag left up would be reported after the first step.
  // If no edge comes within maxSteps the pair is (-1, -1), which no real position equals.
  for (int i = 0; i < maxSteps; i++) {
    step(snes);
    if (snes->inIrq) return {snes->vPos, snes->hPos};
  }
  return {-1, -1};
}

// The H timer counts units of 4 cycles, so 50 matches at dot 200, and the step that starts there
// ends at 202. With V alone the match is at dot 0 of the line, seen at dot 2. With both, line and
// dot must agree, which gives (100, 202).
TEST(Clock, TimerIrqEdges) {
  struct {
    const char* what;
    uint8_t enable;
    uint16_t hTimer, vTimer;
    int line, dot;  // position after the step that raised it
  } cases[] = {
      {"V only", 0x20, 0x1FF, 100, 100, 2},
      {"H only", 0x10, 50, 0x1FF, 0, 202},
      {"H and V", 0x30, 50, 100, 100, 202},
      {"H at dot 0", 0x10, 0, 0x1FF, 1, 2},
  };
  for (auto c : cases) {
    Snes* snes = idleMachine();
    step(snes);  // leave (0, 0): an H timer of 0 then first matches on line 1
    // Each nine-bit timer takes two writes, low byte first and then bit 8.
    snes_write(snes, 0x004207, c.hTimer & 0xFF);
    snes_write(snes, 0x004208, c.hTimer >> 8);
    snes_write(snes, 0x004209, c.vTimer & 0xFF);
    snes_write(snes, 0x00420A, c.vTimer >> 8);
    // Enabling comes last so that the comparison starts with both timers set, not with
    // half-written values. The limit of 400000 steps, 800000 cycles, spans more than two NTSC
    // frames.
    snes_write(snes, 0x004200, c.enable);
    auto at = nextIrq(snes, 400000);
    EXPECT_EQ(at.first, c.line) << c.what;
    EXPECT_EQ(at.second, c.dot) << c.what;
    EXPECT_TRUE(snes->cpu->irqWanted) << c.what;
    // Reading $4211 shows the flag in bit 7 and acknowledges it: the flag and the processor's IRQ
    // line fall together, so the second read finds bit 7 clear.
    EXPECT_EQ(snes_read(snes, 0x004211) & 0x80, 0x80) << c.what;
    EXPECT_FALSE(snes->cpu->irqWanted) << c.what;
    EXPECT_EQ(snes_read(snes, 0x004211) & 0x80, 0) << c.what;
    snes_free(snes);
  }
}

// The V condition holds for the whole of its line, and the interrupt comes from its change from
// false to true. That gives one edge per frame, and also an edge when the timer is enabled while
// the clock is already on the matching line.
TEST(Clock, VIrqOncePerFrameAndWhenEnabledMidLine) {
  Snes* snes = idleMachine();
  snes_write(snes, 0x004209, 100);
  snes_write(snes, 0x00420A, 0);
  snes_write(snes, 0x004200, 0x20);
  stepTo(snes, 100, 2);
  ASSERT_TRUE(snes->inIrq);
  // Without this read the first flag would stay up and hide whether a second edge came.
  snes_read(snes, 0x004211);
  stepTo(snes, 101, 0);
  EXPECT_FALSE(snes->inIrq);  // no second edge later in the line
  stepTo(snes, 100, 2);
  EXPECT_TRUE(snes->inIrq);  // the next frame's
  snes_read(snes, 0x004211);

  snes_write(snes, 0x004200, 0x00);
  // Dot 600 is long past dot 0, where the ordinary match would have happened, so the edge seen
  // after this comes from the enabling write.
  stepTo(snes, 100, 600);
  snes_write(snes, 0x004200, 0x20);
  step(snes);
  EXPECT_TRUE(snes->inIrq);
  snes_free(snes);
}

TEST(Clock, HTimerBeyondTheLine) {
  // 341 * 4 = 1364 exists only on PAL's long line 311 (interlace, odd field); 400 never matches.
  struct {
    bool pal, interlace;
    uint16_t hTimer;
    int irqs;
  } cases[] = {{false, false, 341, 0}, {true, false, 341, 0}, {true, true, 341, 1}, {true, true, 400, 0}};
  for (auto c : cases) {
    Snes* snes = idleMachine(c.pal);
    if (c.interlace) setInterlace(snes);
    snes_write(snes, 0x004207, c.hTimer & 0xFF);
    snes_write(snes, 0x004208, c.hTimer >> 8);
    snes_write(snes, 0x004200, 0x10);
    int irqs = 0;
    // Two frames cover both interlace fields, one of which holds the long line, so a timer of 341
    // can match exactly once.
    while (snes->frames < 2) {
      step(snes);
      if (snes->inIrq) {
        irqs++;
        EXPECT_EQ(snes->vPos, 311);
        // Acknowledging makes the counter count edges; a flag left up would be counted again at
        // each following step.
        snes_read(snes, 0x004211);
      }
    }
    EXPECT_EQ(irqs, c.irqs) << c.pal << c.interlace << c.hTimer;
    snes_free(snes);
  }
}

// Button number b lands in bit 15 - b of the automatic read: B is 0 and sets bit 15, Start is 3
// and sets bit 12, R is 11 and sets bit 4, and numbers 12 and 15 set bits 3 and 0. On the second
// pad A is 8, so bit 7 gives 0x80.
TEST(Clock, VblankStartReadsJoypadsAndRequestsNmi) {
  Snes* snes = idleMachine();
  const int pad1[] = {0, 3, 11, 12, 15};  // B, Start, R and two of the bits above the buttons
  for (int b : pad1) snes_setButtonState(snes, 1, b, true);
  snes_setButtonState(snes, 2, 8, true);  // A
  // Bit 7 enables the NMI and bit 0 the automatic joypad read; the second half of the test drops
  // bit 0.
  snes_write(snes, 0x004200, 0x81);
  stepTo(snes, 224, 1000);
  EXPECT_FALSE(snes->inVblank);
  EXPECT_FALSE(snes->cpu->nmiWanted);
  stepTo(snes, 225, 2);
  EXPECT_TRUE(snes->inVblank);
  EXPECT_TRUE(snes->inNmi);
  EXPECT_TRUE(snes->cpu->nmiWanted);
  EXPECT_EQ(snes->portAutoRead[0], (1 << 15) | (1 << 12) | (1 << 4) | (1 << 3) | (1 << 0));
  EXPECT_EQ(snes->portAutoRead[1], 1 << 7);
  EXPECT_EQ(snes->portAutoRead[2], 0);
  EXPECT_EQ(snes->portAutoRead[3], 0);
  EXPECT_EQ(snes_read(snes, 0x00421A), 0x80);
  // The busy time is set to 4224 cycles at the start of the blank, and the step just made has used
  // 2 of them.
  EXPECT_EQ(snes->autoJoyTimer, 4224 - 2);
  EXPECT_EQ(snes_read(snes, 0x004212) & 0x01, 1);
  // 2112 steps of two cycles run out the remaining 4222, and the busy bit in $4212 falls.
  step(snes, 4224 / 2);
  EXPECT_EQ(snes_read(snes, 0x004212) & 0x01, 0);

  // Without the automatic read the next blank leaves the results alone.
  snes_write(snes, 0x004200, 0x80);
  // B is released so that a fresh read would clear bit 15; finding the old word at the next blank
  // proves that none took place.
  snes_setButtonState(snes, 1, 0, false);
  stepTo(snes, 225, 2);
  EXPECT_EQ(snes->portAutoRead[0], (1 << 15) | (1 << 12) | (1 << 4) | (1 << 3) | (1 << 0));
  snes_free(snes);
}

// A state loaded in the middle of a line brings its own timer settings: the span the clock noted
// before the load must not carry the machine past the loaded timer's IRQ.
TEST(Clock, LoadedStateEndsThePlainSpanNotedBefore) {
  // The state is taken at dot 250, 50 cycles before the timer's dot 300. It is then loaded into
  // two machines: one that has already noted a longer plain span on the same line, and one that
  // has noted nothing there.
  Snes* timed = idleMachine();
  snes_write(timed, 0x004207, 75);  // dot 300 of line 100
  snes_write(timed, 0x004208, 0);
  snes_write(timed, 0x004209, 100);
  snes_write(timed, 0x00420A, 0);
  snes_write(timed, 0x004200, 0x30);
  stepTo(timed, 100, 250);
  // Called with null, the save returns the size it needs, so it runs twice: once to size the
  // buffer and once to fill it.
  std::vector<uint8_t> state(snes_saveState(timed, nullptr));
  snes_saveState(timed, state.data());

  Snes* untimed = idleMachine();  // no timer: its span on line 100 reaches the refresh
  stepTo(untimed, 100, 200);
  snes_runCycles(untimed, 6);
  Snes* fresh = idleMachine();
  for (Snes* s : {untimed, fresh}) {
    ASSERT_TRUE(snes_loadState(s, state.data(), (int)state.size()));
    // From dot 250 this ends at 498, past the IRQ at 300 and short of the refresh at 536, so no
    // refresh blurs the comparison.
    snes_runCycles(s, 248);
  }
  // The fresh machine is the reference. It must be seen to raise the IRQ first, or the equality
  // below could hold with neither flag up.
  EXPECT_TRUE(fresh->inIrq);
  EXPECT_EQ(untimed->inIrq, fresh->inIrq);
  EXPECT_EQ(untimed->hPos, fresh->hPos);
  for (Snes* s : {timed, untimed, fresh}) snes_free(s);
}

// The clock runs spans in which nothing acts in one piece: long advances must leave the machine
// exactly where two-cycle steps leave it, timer IRQs, blanks, joypad reads and the sound debt alike.
TEST(Clock, LongAdvancesEqualTwoCycleSteps) {
  struct {
    const char* what;
    uint8_t enable;  // $4200
    uint16_t hTimer, vTimer;
    bool pal;
    bool retime;  // new timer settings now and then, in the middle of a line
    bool catchUp;  // the sound unit catches up now and then, which drops the debt below 1
  } cases[] = {
      {"no timer", 0x81, 0x1FF, 0x1FF, false, false, false},
      {"V only", 0xA1, 0x1FF, 100, false, false, false},
      {"H only", 0x91, 50, 0x1FF, false, false, false},
      {"H and V", 0xB1, 300, 230, false, false, false},
      {"H at dot 0", 0x10, 0, 0x1FF, true, false, false},
      {"V only, PAL", 0x21, 0x1FF, 300, true, false, false},
      {"H retimed", 0x91, 50, 0x1FF, false, true, false},
      {"V retimed", 0xA1, 0x1FF, 100, false, true, false},
      {"sound caught up", 0x81, 0x1FF, 0x1FF, false, false, true},
  };
  // Below 500 cycles, so that no advance runs from one line into the next one's refresh.
  const int chunks[] = {6, 8, 12, 46, 2, 130, 498, 6, 18, 470, 8, 14, 398};
  // Machine a takes each chunk in one call and b takes it in pairs, with the same register writes
  // at the same moments. One round is 1616 cycles before refreshes, so 900 rounds pass several
  // frames on either timing.
  for (auto c : cases) {
    Snes* a = idleMachine(c.pal);
    Snes* b = idleMachine(c.pal);
    for (Snes* s : {a, b}) {
      snes_write(s, 0x004207, c.hTimer & 0xFF);
      snes_write(s, 0x004208, c.hTimer >> 8);
      snes_write(s, 0x004209, c.vTimer & 0xFF);
      snes_write(s, 0x00420A, c.vTimer >> 8);
      snes_write(s, 0x004200, c.enable);
    }
    for (int round = 0; round < 900; round++) {
      if (c.retime && round % 7 == 3) {
        for (Snes* s : {a, b}) {
          // The H timer is put a few units ahead of the clock. At dot 400 in round 10 it becomes
          // 100 + 2 + 1 = 103, dot 412, so a span noted earlier has to be cut short. The cast
          // keeps the low byte, so late in a line the value can fall behind the clock instead.
          if (c.enable & 0x10) snes_write(s, 0x004207, (uint8_t)(s->hPos / 4 + 2 + round % 3));
          // Setting the V timer to the current line makes the condition come true in mid-line, the
          // case an edge taken only at dot 0 would miss.
          if (c.enable & 0x20) snes_write(s, 0x004209, (uint8_t)s->vPos);
          snes_write(s, 0x004200, c.enable);
        }
      }
      if (c.catchUp && round % 5 == 2) {
        snes_catchupApu(a);
        snes_catchupApu(b);
      }
      for (int n : chunks) {
        snes_runCycles(a, n);
        for (int i = 0; i < n / 2; i++) snes_runCycles(b, 2);
        // Taking the IRQ lets the next edge show.
        if (a->inIrq != b->inIrq) break;
        if (a->inIrq) {
          snes_read(a, 0x004211);
          snes_read(b, 0x004211);
        }
      }
    }
    // Guards the comparison itself: two machines that barely moved would also be equal, so the run
    // must have crossed frame starts and blanks.
    EXPECT_GE(a->frames, 2u) << c.what;
    // The saved bytes stand for the whole machine, so a difference in a field the test never names
    // still shows.
    std::vector<uint8_t> sa(snes_saveState(a, nullptr)), sb(sa.size());
    snes_saveState(a, sa.data());
    ASSERT_EQ(snes_saveState(b, sb.data()), (int)sa.size());
    EXPECT_TRUE(sa == sb) << c.what;
    // Compared with no tolerance. The debt is part of the saved bytes too, but this check names it
    // when it is what differs.
    EXPECT_EQ(a->apuCatchupCycles, b->apuCatchupCycles) << c.what;
    snes_free(a);
    snes_free(b);
  }
}

// Repeated addition of a double rounds at each step, and one multiplication by n would round
// differently. The batch function must give the same bits as the loop, or long advances and
// two-cycle steps would drift apart.
TEST(Clock, SoundDebtOfManyStepsEqualsOneAdditionAtATime) {
  const double perStep[] = {0.09547580964504865, 0.09635469896909832};
  // Several starts lie just under a power of two, such as 1.9999 and 16383.99, where the spacing
  // of doubles changes on the way; the negative ones pass through zero.
  const double starts[] = {-11.3, -0.25, 0.0, 1.9999, 2.0, 3.999, 1023.95, 16383.99, 30000.5, 999999.0};
  const int counts[] = {1, 3, 16, 17, 250, 4000, 60000};
  for (double c : perStep) {
    for (double start : starts) {
      for (int n : counts) {
        double sequential = start;
        for (int i = 0; i < n; i++) sequential += c;
        EXPECT_EQ(snes_addSoundSteps(start, c, n), sequential) << start << " + " << n << " x " << c;
      }
    }
  }
}

// --- memory map and registers ---

TEST(MemoryMap, WorkRamAndMirrors) {
  // The first 8 KiB of work RAM also appear at the bottom of the system banks, so 0x7E0000,
  // 0x000000 and 0x800000 reach one byte. Bank 0x7F is the second 64 KiB, which puts 0x7F0001 at
  // index 0x10001.
  Snes* snes = idleMachine();
  snes_write(snes, 0x7E0000, 0x12);
  EXPECT_EQ(snes_read(snes, 0x000000), 0x12);
  EXPECT_EQ(snes_read(snes, 0x801000 - 0x1000), 0x12);
  snes_write(snes, 0x3F1FFF, 0x34);
  EXPECT_EQ(snes_read(snes, 0x7E1FFF), 0x34);
  snes_write(snes, 0x7F0001, 0x56);
  EXPECT_EQ(snes->ram[0x10001], 0x56);
  snes->openBus = 0x99;
  EXPECT_EQ(snes_read(snes, 0x002000), 0x99);  // not work RAM: the cartridge maps nothing there
  // A write nobody decodes changes only the open bus.
  std::vector<uint8_t> before(snes->ram, snes->ram + sizeof(snes->ram));
  snes_write(snes, 0x005000, 0xAB);
  EXPECT_EQ(snes->openBus, 0xAB);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), snes->ram));
  snes_free(snes);
}

// The port holds a 17-bit address that moves on by one after each access to $2180 and wraps from
// 0x1FFFF to 0, so three reads leave it at 2.
TEST(MemoryMap, WorkRamPort) {
  Snes* snes = idleMachine();
  snes->ram[0x1FFFF] = 1;
  snes->ram[0] = 2;
  snes->ram[1] = 3;
  snes_write(snes, 0x002181, 0xFF);
  snes_write(snes, 0x002182, 0xFF);
  snes_write(snes, 0x002183, 0xFF);  // only bit 0 counts
  EXPECT_EQ(snes->ramAdr, 0x1FFFFu);
  EXPECT_EQ(snes_read(snes, 0x002180), 1);
  EXPECT_EQ(snes_read(snes, 0x002180), 2);
  EXPECT_EQ(snes_read(snes, 0x002180), 3);
  EXPECT_EQ(snes->ramAdr, 2u);  // wrapped from 0x1FFFF
  // This write replaces bit 16 and leaves the lower bits alone, so 2 becomes 0x10002.
  snes_write(snes, 0x002183, 0x01);
  EXPECT_EQ(snes->ramAdr, 0x10002u);
  snes_write(snes, 0x002180, 0x77);
  EXPECT_EQ(snes->ram[0x10002], 0x77);
  EXPECT_EQ(snes->ramAdr, 0x10003u);
  snes->openBus = 0x5A;
  EXPECT_EQ(snes_read(snes, 0x002181), 0x5A);
  EXPECT_EQ(snes_read(snes, 0x0021FF), 0x5A);
  snes_free(snes);
}

TEST(MemoryMap, StatusRegisters) {
  Snes* snes = idleMachine();
  snes->inNmi = true;
  snes->openBus = 0xFF;
  // Bit 7 is the NMI flag and the low four bits read 2; bits 4 to 6 come from the open bus, which
  // makes 0x80 + 0x70 + 0x02. The read clears the flag, so with the bus at 0 the next one gives
  // 0x02.
  EXPECT_EQ(snes_read(snes, 0x004210), 0xF2);
  snes->openBus = 0x00;
  EXPECT_EQ(snes_read(snes, 0x004210), 0x02);

  struct {
    uint16_t hPos;
    bool hblank;
  } hblank[] = {{0, true}, {2, true}, {4, false}, {1094, false}, {1096, true}, {1362, true}};
  // Bit 6 is up below dot 4 and from dot 1096 on, so the rows stand on both sides of each border.
  for (auto c : hblank) {
    snes->hPos = c.hPos;
    snes->openBus = 0;
    EXPECT_EQ((snes_read(snes, 0x004212) & 0x40) != 0, c.hblank) << c.hPos;
  }
  snes->hPos = 100;
  snes->inVblank = true;
  snes->openBus = 0xFF;
  // At dot 100 the horizontal bit is clear. Bit 7 is the vertical blank, bits 1 to 5 are open bus
  // (0x3E), and bit 0 is clear because no joypad read is running.
  EXPECT_EQ(snes_read(snes, 0x004212), 0x80 | 0x3E);

  snes->ppuLatch = true;
  EXPECT_EQ(snes_read(snes, 0x004213), 0x80);
  snes->openBus = 0x6C;
  EXPECT_EQ(snes_read(snes, 0x004200), 0x6C);
  EXPECT_EQ(snes_read(snes, 0x00420F), 0x6C);
  snes_free(snes);
}

// The second operand must be written last, as that write starts the calculation. The remainder
// appears in $4216 and $4217, the pair that also holds the product. Dividing by 0 gives the
// quotient 0xFFFF and leaves the dividend as remainder.
TEST(MemoryMap, MultiplyAndDivide) {
  struct {
    uint8_t a, b;
    uint16_t product;
  } mul[] = {{0xFF, 0xFF, 0xFE01}, {0, 0x12, 0}, {12, 11, 132}, {0x80, 2, 0x100}};
  Snes* snes = idleMachine();
  for (auto c : mul) {
    snes_write(snes, 0x004202, c.a);
    snes_write(snes, 0x004203, c.b);
    EXPECT_EQ(snes_read(snes, 0x004216) | (snes_read(snes, 0x004217) << 8), c.product);
  }
  struct {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  } div[] = {{0x1234, 0, 0xFFFF, 0x1234}, {100, 7, 14, 2}, {0xFFFF, 1, 0xFFFF, 0}, {5, 10, 0, 5}, {0xFFFF, 0xFF, 257, 0}};
  for (auto c : div) {
    snes_write(snes, 0x004204, c.dividend & 0xFF);
    snes_write(snes, 0x004205, c.dividend >> 8);
    snes_write(snes, 0x004206, c.divisor);
    EXPECT_EQ(snes_read(snes, 0x004214) | (snes_read(snes, 0x004215) << 8), c.quotient) << c.dividend;
    EXPECT_EQ(snes_read(snes, 0x004216) | (snes_read(snes, 0x004217) << 8), c.remainder) << c.dividend;
  }
  snes_free(snes);
}

// The request needs the enable bit to rise while the flag is up. Writing 1 over 1 asks for
// nothing, and neither does a rise after the flag has gone.
TEST(MemoryMap, NmiEnableEdge) {
  Snes* snes = idleMachine();
  snes->inNmi = true;
  snes_write(snes, 0x004200, 0x80);
  EXPECT_TRUE(snes->cpu->nmiWanted);
  // The pending request is taken back by hand, as no processor runs to serve it.
  snes->cpu->nmiWanted = false;
  snes_write(snes, 0x004200, 0x80);  // 1 to 1
  EXPECT_FALSE(snes->cpu->nmiWanted);
  snes_write(snes, 0x004200, 0x00);
  snes->inNmi = false;
  snes_write(snes, 0x004200, 0x80);  // flag already read
  EXPECT_FALSE(snes->cpu->nmiWanted);
  snes_free(snes);
}

TEST(MemoryMap, IrqDisableClearsTheLine) {
  Snes* snes = idleMachine();
  snes->inIrq = true;
  cpu_setIrq(snes->cpu, true);
  // 0x01 has neither timer bit set, so the write drops a flag already up together with the
  // processor's line.
  snes_write(snes, 0x004200, 0x01);
  EXPECT_FALSE(snes->inIrq);
  EXPECT_FALSE(snes->cpu->irqWanted);
  snes_free(snes);
}

TEST(MemoryMap, TimerAndJoypadPorts) {
  Snes* snes = idleMachine();
  snes_write(snes, 0x004207, 0x34);
  // One bit of each high byte counts: 0xFF over 0x34 gives 0x134, and 0x02 over 0x56 gives 0x056.
  snes_write(snes, 0x004208, 0xFF);
  snes_write(snes, 0x004209, 0x56);
  snes_write(snes, 0x00420A, 0x02);
  EXPECT_EQ(snes->hTimer, 0x134);
  EXPECT_EQ(snes->vTimer, 0x056);
  snes_write(snes, 0x00420D, 0x03);
  EXPECT_TRUE(snes->fastMem);

  snes_setButtonState(snes, 1, 0, true);
  // Writing 1 and then 0 latches the buttons; each read of $4016 then delivers the next one in bit
  // 0. B comes first and is held, so 0xFC from the open bus becomes 0xFD, and the second read
  // gives 0xFC.
  snes_write(snes, 0x004016, 1);
  snes_write(snes, 0x004016, 0);
  snes->openBus = 0xFF;
  EXPECT_EQ(snes_read(snes, 0x004016), 0xFD);  // B held
  snes->openBus = 0xFF;
  EXPECT_EQ(snes_read(snes, 0x004016), 0xFC);
  snes->openBus = 0x00;
  // Bits 2 to 4 of $4017 read as 1 whatever the open bus holds, hence 0x1C over a bus of 0.
  EXPECT_EQ(snes_read(snes, 0x004017), 0x1C);
  snes->openBus = 0xFF;
  EXPECT_EQ(snes_read(snes, 0x004017) & 0x1C, 0x1C);
  snes_free(snes);
}

// The clock only notes what the sound unit owes. Access to a port must run that debt off first, or
// the unit would see the new value too early. At about 0.095 per step, 1000 steps owe some 95, and
// less than one cycle may be left after the write.
TEST(MemoryMap, SoundPortsCatchUpFirst) {
  Snes* snes = idleMachine();
  step(snes, 1000);
  EXPECT_GT(snes->apuCatchupCycles, 90.0);
  snes_write(snes, 0x002141, 0x42);
  EXPECT_LT(snes->apuCatchupCycles, 1.0);
  EXPECT_EQ(snes->apu->inPorts[1], 0x42);
  snes_write(snes, 0x00217F, 0x43);  // mirrors every 4 bytes
  EXPECT_EQ(snes->apu->inPorts[3], 0x43);
  snes->apu->outPorts[2] = 0x99;
  EXPECT_EQ(snes_read(snes, 0x002146), 0x99);
  snes_free(snes);
}

// --- state ---

TEST(MachineState, FieldOrderOfTheMachine) {
  // The fields get values whose bytes differ, so a swapped pair or a wrong byte order would show
  // up at a fixed offset.
  Snes* snes = idleMachine();
  snes->palTiming = true;
  snes->fastMem = true;
  snes->multiplyA = 0xA1;
  snes->openBus = 0xB2;
  snes->hPos = 0x1234;
  snes->divideResult = 0xC3D4;
  snes->ramAdr = 0x1ABCD;
  snes->frames = 0x01020304;
  snes->cycles = 0x1122334455667788ull;
  snes->syncCycle = 0x99;
  snes->apuCatchupCycles = 2.0;
  snes->ram[0] = 0xE5;
  snes->ram[0x1FFFF] = 0xF6;
  std::vector<uint8_t> state(snes_saveState(snes, nullptr));
  snes_saveState(snes, state.data());
  // The machine's fields begin after 21 bytes of container header. From m[13] twelve 16-bit words
  // follow, so ramAdr starts at 13 + 24 = 37, and work RAM starts at 69.
  const uint8_t* m = state.data() + 21;
  EXPECT_EQ(m[0], 1);    // palTiming
  EXPECT_EQ(m[10], 1);   // fastMem
  EXPECT_EQ(m[11], 0xA1);
  EXPECT_EQ(m[12], 0xB2);
  EXPECT_EQ(m[13], 0x34);  // hPos, little-endian
  EXPECT_EQ(m[14], 0x12);
  EXPECT_EQ(m[13 + 22], 0xD4);  // divideResult, the twelfth word
  EXPECT_EQ(m[13 + 23], 0xC3);
  EXPECT_EQ(m[37], 0xCD);  // ramAdr
  EXPECT_EQ(m[39], 0x01);
  EXPECT_EQ(m[41], 0x04);  // frames
  EXPECT_EQ(m[45], 0x88);  // cycles
  EXPECT_EQ(m[52], 0x11);
  EXPECT_EQ(m[53], 0x99);  // syncCycle
  EXPECT_EQ(m[61 + 7], 0x40);  // 2.0 is 0x4000000000000000
  EXPECT_EQ(m[69], 0xE5);  // work RAM
  EXPECT_EQ(m[69 + 0x1FFFF], 0xF6);
  EXPECT_EQ(m[69 + 0x20000 + 14], 1);  // the processor follows: its last bool, resetWanted, is set
  snes_free(snes);
}

// The header is the magic, a version at 4, the total length at 8, the cartridge type at 12, the
// ROM size at 13 and the RAM size at 17. A state that disagrees with the running cartridge in
// these, or whose given size is wrong, has to be refused.
TEST(MachineState, ContainerHeaderAndRefusals) {
  Snes* snes = idleMachine();
  int size = snes_saveState(snes, nullptr);
  std::vector<uint8_t> state(size);
  EXPECT_EQ(snes_saveState(snes, state.data()), size);
  EXPECT_EQ(0, memcmp(state.data(), "QVST", 4));
  EXPECT_EQ(state[4], 2);
  EXPECT_EQ(state[8] | (state[9] << 8) | (state[10] << 16) | (state[11] << 24), size);
  EXPECT_EQ(state[12], 1);     // LoROM
  EXPECT_EQ(state[14], 0x80);  // ROM size 0x8000, little-endian from offset 13

  struct {
    const char* what;
    int offset;
    uint8_t value;
    int size;
  } bad[] = {
      {"magic", 0, 'X', size},        {"version", 4, 3, size},      {"length", 8, 0, size},
      {"ROM size", 14, 1, size},      {"type", 12, 2, size},        {"RAM size", 17, 1, size},
      {"cut short", -1, 0, size - 1}, {"empty", -1, 0, 0},          {"three bytes", -1, 0, 3},
  };
  // Set after the save, so the byte tells which contents are in RAM: a refused load keeps 0x77,
  // and the accepted one at the end brings back 0.
  snes->ram[77] = 0x77;
  for (auto b : bad) {
    std::vector<uint8_t> copy = state;
    // An offset of -1 leaves the bytes intact, so those rows test the passed size alone.
    if (b.offset >= 0) copy[b.offset] = b.value;
    std::vector<uint8_t> ramBefore(snes->ram, snes->ram + sizeof(snes->ram));
    EXPECT_FALSE(snes_loadState(snes, copy.data(), b.size)) << b.what;
    EXPECT_EQ(snes->ram[77], 0x77) << b.what;
  }
  EXPECT_TRUE(snes_loadState(snes, state.data(), size));
  EXPECT_EQ(snes->ram[77], 0);
  snes_free(snes);
}

TEST(MachineState, OutOfRangeFieldsAreBroughtBack) {
  Snes* snes = idleMachine();
  std::vector<uint8_t> state(snes_saveState(snes, nullptr));
  snes_saveState(snes, state.data());
  uint8_t* m = state.data() + 21;
  m[13] = 0x01;  // hPos odd and beyond every line
  m[14] = 0x40;
  m[15] = 0xFF;  // vPos 0xFFFF
  m[16] = 0xFF;
  for (int i = 37; i < 41; i++) m[i] = 0xFF;  // ramAdr
  for (int i = 61; i < 69; i++) m[i] = 0xFF;  // a NaN sound debt
  // Such a state is accepted and its fields are pulled into range. An odd dot would never meet the
  // even positions at which the clock acts, and a NaN debt would stay NaN through each addition.
  ASSERT_TRUE(snes_loadState(snes, state.data(), (int)state.size()));
  EXPECT_EQ(snes->hPos & 1, 0);
  EXPECT_LT(snes->hPos, 1364);
  EXPECT_LE(snes->vPos, 261);
  EXPECT_LT(snes->ramAdr, 0x20000u);
  EXPECT_EQ(snes->apuCatchupCycles, 0.0);
  uint32_t frame = snes->frames;
  // These steps are worth two NTSC frames, enough to show that the clock still reaches a frame end
  // from the corrected position.
  step(snes, 2 * 357368 / 2);
  EXPECT_GE(snes->frames, frame + 1);
  snes_free(snes);
}

}  // namespace
