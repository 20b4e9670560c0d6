/*
 * Runs an assembled test program on the whole machine and checks what it leaves in work RAM, where
 * frames stop, when joypads are read, and how saved states and resets behave. Each test loads its
 * own machine, steps it with snes_runFrame and reads results from fixed RAM addresses. A call
 * stops just after the vertical blank begins, so the effects of that blank's interrupt show only
 * after the next call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"
#include "snes.h"
#include "snes/machine_fixture.h"

extern const unsigned char asm_machine_prog[];
extern const int asm_machine_prog_size;

namespace {

Snes* programMachine() {
  // Loading may print, so its output is captured and dropped. The result is null if the image is
  // refused; otherwise the caller frees it.
  testing::internal::CaptureStdout();
  Snes* snes = loadedMachine(asm_machine_prog, asm_machine_prog_size);
  testing::internal::GetCapturedStdout();
  return snes;
}

uint16_t word(const Snes* snes, int adr) { return snes->ram[adr] | (snes->ram[adr + 1] << 8); }

std::vector<uint8_t> saveState(Snes* snes) {
  // With a null buffer the call only returns the size, which makes room for the second call.
  std::vector<uint8_t> state(snes_saveState(snes, nullptr));
  snes_saveState(snes, state.data());
  return state;
}

TEST(MachineRun, ProgramLeavesItsResultsInWorkRam) {
  Snes* snes = programMachine();
  ASSERT_NE(snes, nullptr);
  for (int i = 0; i < 3; i++) snes_runFrame(snes);
  // F(23) = 28657 is the last term compared and fits in 16 bits; the final c, F(25), wraps but is
  // never checked.
  uint16_t a = 0, b = 1;
  for (int n = 0; n < 24; n++) {
    EXPECT_EQ(word(snes, 0x100 + 2 * n), a) << "F(" << n << ")";
    uint16_t c = a + b;
    a = b;
    b = c;
  }
  struct {
    int adr;
    uint16_t value;
    const char* what;
  } results[] = {
      {0x200, 0xFE01, "0xFF * 0xFF"},   {0x202, 0x0299, "0x1234 / 7"},  {0x204, 0x0005, "0x1234 mod 7"},
      {0x206, 0x2000, "BCD 1999 + 1"},  {0x208, 0x9999, "BCD 0 - 1"},   {0x20A, 0x5555, "stacked arguments"},
  };
  for (auto r : results) EXPECT_EQ(word(snes, r.adr), r.value) << r.what;
  EXPECT_EQ(0, memcmp(snes->ram + 0x300, "machine test ok!", 16));
  snes_free(snes);
}

TEST(MachineRun, FrameStopsAfterReset) {
  Snes* snes = programMachine();
  ASSERT_NE(snes, nullptr);
  snes_runFrame(snes);
  EXPECT_EQ(snes->frames, 0u);
  EXPECT_EQ(snes->vPos, 225);
  EXPECT_LT(snes->hPos, 100);  // the first step boundary after the blank began
  EXPECT_TRUE(snes->inVblank);
  snes_runFrame(snes);
  EXPECT_EQ(snes->frames, 1u);
  EXPECT_EQ(snes->vPos, 225);
  EXPECT_LT(snes->hPos, 100);
  snes_free(snes);
}

TEST(MachineRun, NmiEachFrameAndJoypadsLatchedAtTheBlank) {
  Snes* snes = programMachine();
  ASSERT_NE(snes, nullptr);
  for (int i = 0; i < 5; i++) snes_runFrame(snes);
  // Each call ends at a blank's start; its NMI handler runs at the start of the next call.
  EXPECT_EQ(word(snes, 0x402), 4);
  snes_setButtonState(snes, 1, 0, true);  // B
  snes_setButtonState(snes, 2, 8, true);  // A
  snes_runFrame(snes);
  EXPECT_EQ(word(snes, 0x404), 0);
  // The release comes too late for the blank that ended the last call: the pads were latched
  // there, so the next call still stores the press. Button n lands in bit 15 - n: button 0 gives
  // 0x8000, button 8 gives 0x0080.
  snes_setButtonState(snes, 1, 0, false);
  snes_runFrame(snes);
  EXPECT_EQ(word(snes, 0x404), 0x8000);
  EXPECT_EQ(word(snes, 0x406), 0x0080);
  snes_runFrame(snes);
  EXPECT_EQ(word(snes, 0x404), 0x0000);
  EXPECT_EQ(word(snes, 0x402), 7);
  EXPECT_GE(word(snes, 0x400), 7);
  snes_free(snes);
}

TEST(MachineRun, SavedStateRunsIdenticalFramesInASecondMachine) {
  for (int warmup : {0, 10}) {
    Snes* a = programMachine();
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < warmup; i++) snes_runFrame(a);
    std::vector<uint8_t> state = saveState(a);
    Snes* b = programMachine();
    ASSERT_TRUE(snes_loadState(b, state.data(), (int)state.size()));
    EXPECT_EQ(saveState(b), state) << "loading changes nothing";
    // Both machines get the same input, and comparing whole states after every frame names the
    // first frame that differs.
    for (int frame = 0; frame < 30; frame++) {
      bool pressed = (frame / 3) % 2;
      snes_setButtonState(a, 1, frame % 12, pressed);
      snes_setButtonState(b, 1, frame % 12, pressed);
      snes_runFrame(a);
      snes_runFrame(b);
      ASSERT_EQ(saveState(a), saveState(b)) << "warmup " << warmup << " frame " << frame;
    }
    snes_free(a);
    snes_free(b);
  }
}

TEST(MachineRun, SoftResetRestartsTheProgramAndKeepsRam) {
  Snes* snes = programMachine();
  ASSERT_NE(snes, nullptr);
  for (int i = 0; i < 4; i++) snes_runFrame(snes);
  // The mark is set after the program has run, so it shows whether the reset or the restarted
  // program clears this RAM.
  snes->ram[0x1000] = 0x5A;
  snes_reset(snes, false);
  EXPECT_EQ(snes->frames, 0u);
  snes_runFrame(snes);
  EXPECT_EQ(snes->ram[0x1000], 0x5A);
  EXPECT_EQ(word(snes, 0x20A), 0x5555);
  EXPECT_FALSE(snes->cpu->resetWanted);
  snes_free(snes);
}

}  // namespace
