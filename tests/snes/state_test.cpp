// A machine state is untrusted input (online play receives one from a peer). This table is the
// contract: a damaged state is refused with the machine unchanged, or loaded with every field back
// in its range so that the following frames run normally.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "apu.h"
#include "cpu.h"
#include "dma.h"
#include "dsp.h"
#include "ppu.h"
#include "snes.h"
#include "snes/machine_fixture.h"

// Saves a running machine, damages the saved bytes, loads them back and checks that the machine
// refuses them or ends up with its fields in range. The tests start from a machine that has
// already run and treat its saved state as the baseline. The table test finds a field's bytes by
// changing the field in memory and comparing a new save with that baseline, so no body offsets are
// written down. That comparison only works while the machine still equals the baseline, which is
// why the baseline is loaded again after each row. The last test runs two machines side by side
// from one state.
extern const unsigned char asm_machine_prog[];
extern const int asm_machine_prog_size;

namespace {

// The first call, with a null buffer, only reports the size, and the second fills a vector of that
// size. The machine must not run in between.
std::vector<uint8_t> save(Snes* snes) {
  std::vector<uint8_t> state(snes_saveState(snes, nullptr));
  snes_saveState(snes, state.data());
  return state;
}

// The caller owns the machine and must release it with snes_free. What loading prints is captured
// and dropped. The five frames move the machine away from its starting values before a state is
// taken.
Snes* runningMachine() {
  testing::internal::CaptureStdout();
  Snes* snes = loadedMachine(asm_machine_prog, asm_machine_prog_size);
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < 5; i++) snes_runFrame(snes);
  return snes;
}

// Where a field lies in the saved state: flip the bits `flip` in each of its bytes, save, and see
// which bytes moved.
std::vector<size_t> offsetsOf(Snes* snes, void* field, size_t size, uint8_t flip, const std::vector<uint8_t>& base) {
  // The original bytes are put back after the save, so the search leaves the machine as it found
  // it.
  std::vector<uint8_t> keep((uint8_t*)field, (uint8_t*)field + size);
  // XOR changes a byte whatever it holds, for example 0x00 to 0xFF or 0xFF to 0x00. Writing a
  // constant would miss a byte that already had that value.
  for (size_t i = 0; i < size; i++) ((uint8_t*)field)[i] ^= flip;
  std::vector<uint8_t> moved = save(snes);
  memcpy(field, keep.data(), size);
  std::vector<size_t> at;
  // The offsets come out in ascending order, so for a little-endian field at[0] is the low byte.
  for (size_t i = 0; i < base.size() && i < moved.size(); i++) {
    if (base[i] != moved[i]) at.push_back(i);
  }
  return at;
}

struct Damage {
  const char* what;
  // Gives the field's address inside the machine passed in. Returning void* lets one table hold
  // fields of different types.
  std::function<void*(Snes*)> field;
  // Must be the field's width both in memory and in the saved state, since the test expects
  // exactly this many bytes to move. It can be at most 8, the width of bad.
  size_t size;
  uint64_t bad;  // written little-endian over the field's bytes
  // Evaluated straight after the load, before a frame can bring the field back into range by
  // itself.
  std::function<bool(const Snes*)> inRange;
  uint8_t flip = 0xFF;  // to find the field; a bool holds only 0 and 1, so it flips with 0x01
};

// Values are picked to break one rule at a time. 0x0101 is 257, inside the line but odd, while
// 0x7FFE is 32766, even but far past 1364. The sound debt has three rows because a finite check
// alone would let 1e20 through. A mosaic size of 0 is the case below a range rather than above it.
// The accumulator row clears only mf, and its check constrains mf and xf only while e is set.
const Damage damages[] = {
    {"odd hPos", [](Snes* s) { return &s->hPos; }, 2, 0x0101, [](const Snes* s) { return s->hPos % 2 == 0; }},
    {"hPos past the line", [](Snes* s) { return &s->hPos; }, 2, 0x7FFE, [](const Snes* s) { return s->hPos < 1364; }},
    {"vPos past the frame", [](Snes* s) { return &s->vPos; }, 2, 0xFFFF, [](const Snes* s) { return s->vPos <= 262; }},
    {"huge ramAdr", [](Snes* s) { return &s->ramAdr; }, 4, 0xFFFFFFFF, [](const Snes* s) { return s->ramAdr < 0x20000; }},
    {"NaN sound debt", [](Snes* s) { return &s->apuCatchupCycles; }, 8, 0x7FF8000000000000ull,
     [](const Snes* s) { return std::isfinite(s->apuCatchupCycles); }},
    {"infinite sound debt", [](Snes* s) { return &s->apuCatchupCycles; }, 8, 0x7FF0000000000000ull,
     [](const Snes* s) { return std::isfinite(s->apuCatchupCycles); }},
    {"huge sound debt", [](Snes* s) { return &s->apuCatchupCycles; }, 8, 0x4415AF1D78B58C40ull,  // 1e20
     [](const Snes* s) { return s->apuCatchupCycles < 1e6; }},
    {"H timer", [](Snes* s) { return &s->hTimer; }, 2, 0xFFFF, [](const Snes* s) { return s->hTimer < 512; }},
    {"V timer", [](Snes* s) { return &s->vTimer; }, 2, 0xFFFF, [](const Snes* s) { return s->vTimer < 512; }},
    {"odd joypad busy time", [](Snes* s) { return &s->autoJoyTimer; }, 2, 0x0001,
     [](const Snes* s) { return s->autoJoyTimer % 2 == 0; }},
    {"joypad busy longer than a read", [](Snes* s) { return &s->autoJoyTimer; }, 2, 0xFFFE,
     [](const Snes* s) { return s->autoJoyTimer <= 4224; }},
    {"emulation mode with a 16-bit accumulator", [](Snes* s) { return &s->cpu->mf; }, 1, 0,
     [](const Snes* s) { return !s->cpu->e || (s->cpu->mf && s->cpu->xf); }, 0x01},
    {"DMA pattern", [](Snes* s) { return &s->dma->channel[3].mode; }, 1, 0xFC,
     [](const Snes* s) { return s->dma->channel[3].mode < 8; }},
    {"DMA state", [](Snes* s) { return &s->dma->dmaState; }, 1, 0xFF, [](const Snes* s) { return s->dma->dmaState <= 2; }},
    {"background mode", [](Snes* s) { return &s->ppu->mode; }, 1, 0xFF, [](const Snes* s) { return s->ppu->mode < 8; }},
    {"sprite size", [](Snes* s) { return &s->ppu->objSize; }, 1, 0xFF, [](const Snes* s) { return s->ppu->objSize < 8; }},
    {"VRAM remap", [](Snes* s) { return &s->ppu->vramRemapMode; }, 1, 0xFF,
     [](const Snes* s) { return s->ppu->vramRemapMode < 4; }},
    {"VRAM step", [](Snes* s) { return &s->ppu->vramIncrement; }, 2, 0x5555,
     [](const Snes* s) { return s->ppu->vramIncrement == 1 || s->ppu->vramIncrement == 32 || s->ppu->vramIncrement == 128; }},
    {"brightness", [](Snes* s) { return &s->ppu->brightness; }, 1, 0xFF, [](const Snes* s) { return s->ppu->brightness < 16; }},
    {"mosaic size 0", [](Snes* s) { return &s->ppu->mosaicSize; }, 1, 0,
     [](const Snes* s) { return s->ppu->mosaicSize >= 1 && s->ppu->mosaicSize <= 16; }},
    {"window logic", [](Snes* s) { return &s->ppu->windowLayer[5].maskLogic; }, 1, 0xFF,
     [](const Snes* s) { return s->ppu->windowLayer[5].maskLogic < 4; }},
    {"clip mode", [](Snes* s) { return &s->ppu->clipMode; }, 1, 0xFF, [](const Snes* s) { return s->ppu->clipMode < 4; }},
    {"sound timer counter", [](Snes* s) { return &s->apu->timer[2].counter; }, 1, 0xFF,
     [](const Snes* s) { return s->apu->timer[2].counter < 16; }},
    {"sound timer prescaler", [](Snes* s) { return &s->apu->timer[0].cycles; }, 1, 0xFF,
     [](const Snes* s) { return s->apu->timer[0].cycles < 128; }},
    {"voice buffer offset", [](Snes* s) { return &s->apu->dsp->channel[5].bufferOffset; }, 1, 0xFF,
     [](const Snes* s) { return s->apu->dsp->channel[5].bufferOffset % 4 == 0 && s->apu->dsp->channel[5].bufferOffset < 12; }},
    {"envelope state", [](Snes* s) { return &s->apu->dsp->channel[1].adsrState; }, 1, 0xFF,
     [](const Snes* s) { return s->apu->dsp->channel[1].adsrState < 4; }},
    {"gain mode", [](Snes* s) { return &s->apu->dsp->channel[2].gainMode; }, 1, 0xFF,
     [](const Snes* s) { return s->apu->dsp->channel[2].gainMode < 4; }},
    {"envelope rate", [](Snes* s) { return &s->apu->dsp->channel[0].adsrRates[1]; }, 1, 0xFF,
     [](const Snes* s) { return s->apu->dsp->channel[0].adsrRates[1] < 32; }},
    {"noise rate", [](Snes* s) { return &s->apu->dsp->noiseRate; }, 1, 0xFF, [](const Snes* s) { return s->apu->dsp->noiseRate < 32; }},
    {"echo index", [](Snes* s) { return &s->apu->dsp->echoBufferIndex; }, 2, 0xFFFF,
     [](const Snes* s) { return s->apu->dsp->echoBufferIndex % 4 == 0; }},
    {"filter history index", [](Snes* s) { return &s->apu->dsp->firBufferIndex; }, 1, 0xFF,
     [](const Snes* s) { return s->apu->dsp->firBufferIndex < 8; }},
    {"rate counter", [](Snes* s) { return &s->apu->dsp->counter; }, 2, 0xFFFF, [](const Snes* s) { return s->apu->dsp->counter <= 30720; }},
};

TEST(DamagedState, FieldsAreBroughtBackIntoRangeAndFramesRun) {
  Snes* snes = runningMachine();
  const std::vector<uint8_t> base = save(snes);
  for (const Damage& d : damages) {
    // Compares against base, so the machine must match base here. The first row has it from the
    // save above, later rows from the reload at the end of the loop.
    std::vector<size_t> at = offsetsOf(snes, d.field(snes), d.size, d.flip, base);
    // A field that isn't saved would give no offsets, and the writes below would then index past
    // the end of at.
    ASSERT_EQ(at.size(), d.size) << d.what << ": field not found in the state";
    std::vector<uint8_t> damaged = base;
    // Byte i of the field takes bits 8*i and up of bad: 0x7FFE puts 0xFE at at[0] and 0x7F at
    // at[1].
    for (size_t i = 0; i < d.size; i++) damaged[at[i]] = (uint8_t)(d.bad >> (8 * i));
    ASSERT_TRUE(snes_loadState(snes, damaged.data(), (int)damaged.size())) << d.what;
    EXPECT_TRUE(d.inRange(snes)) << d.what;
    // Read after the load, because loading may itself set the counter. Three calls must then count
    // at least two frames, so one of them may leave it unchanged.
    uint32_t frame = snes->frames;
    for (int i = 0; i < 3; i++) snes_runFrame(snes);
    EXPECT_GE(snes->frames, frame + 2) << d.what << ": frames no longer end";
    // Removes both the damage and the three frames just run. Without it the next search would also
    // report bytes that differ for those reasons.
    ASSERT_TRUE(snes_loadState(snes, (uint8_t*)base.data(), (int)base.size()));
  }
  snes_free(snes);
}

TEST(DamagedState, HeaderAndLengthDamageIsRefusedWithTheMachineUnchanged) {
  Snes* snes = runningMachine();
  const std::vector<uint8_t> base = save(snes);
  const int size = (int)base.size();
  struct {
    const char* what;
    int offset;  // -1: no byte changed
    uint8_t value;
    // The length told to the loader, not the length of the vector. The shortened cases still pass
    // a full buffer, and only this number shrinks, so it disagrees with the length stored in the
    // header.
    int size;
  } cases[] = {
      {"bad magic", 3, 'X', size},          {"bad version", 4, 1, size},       {"length too small", 8, 0x00, size},
      {"length too large", 11, 0x7F, size}, {"other cartridge type", 12, 2, size}, {"other ROM size", 16, 1, size},
      {"other RAM size", 17, 0x20, size},   {"truncated body", -1, 0, size - 1000}, {"only the header", -1, 0, 21},
      {"nothing", -1, 0, 0},
  };
  // Offsets 8 to 11 hold the stored length, low byte first, so 0x7F at offset 11 claims more than
  // two billion bytes.
  for (auto c : cases) {
    std::vector<uint8_t> damaged = base;
    if (c.offset >= 0) damaged[c.offset] = c.value;
    EXPECT_FALSE(snes_loadState(snes, damaged.data(), c.size)) << c.what;
    // Comparing whole saves also catches a loader that changes some fields before it refuses. As
    // nothing may change, the next case needs no reload.
    EXPECT_EQ(save(snes), base) << c.what << ": the machine changed";
  }
  snes_free(snes);
}

TEST(DamagedState, ShortBodyWithAMatchingLengthLoadsZerosAndRuns) {
  Snes* snes = runningMachine();
  std::vector<uint8_t> cut = save(snes);
  cut.resize(21 + 5000);  // the machine's fields, then part of work RAM; every later part reads zeros
  // The stored length has to agree with the size passed in, or the state is refused like the
  // truncated one above. Here it is 5021, or 0x139D, stored as 9D 13 00 00.
  uint32_t length = (uint32_t)cut.size();
  memcpy(cut.data() + 8, &length, 4);
  ASSERT_TRUE(snes_loadState(snes, cut.data(), (int)cut.size()));
  for (int i = 0; i < 3; i++) snes_runFrame(snes);
  // The same upper limit as in the damage table, checked here after frames have run from the
  // zeros.
  EXPECT_LE(snes->vPos, 262);
  snes_free(snes);
}

// The scratch machine that online play tries a peer's state on: it takes the model's states and,
// from one, runs exactly as the model does, on a copy of the image of its own.
TEST(MachineLike, TakesTheModelsStatesAndRunsTheSame) {
  Snes* model = runningMachine();
  Snes* like = snes_initLike(model);
  EXPECT_EQ(like->frames, 0u) << "a fresh machine, not a copy of the running one";
  std::vector<uint8_t> state = save(model);
  // Equal sizes are needed before the model's state can be loaded into the other machine.
  ASSERT_EQ(snes_saveState(like, nullptr), (int)state.size());
  ASSERT_TRUE(snes_loadState(like, state.data(), (int)state.size()));
  // Saving right after loading must give the same bytes, so the range repairs leave an undamaged
  // state alone.
  EXPECT_EQ(save(like), state);
  for (int i = 0; i < 20; i++) {
    snes_runFrame(model);
    snes_runFrame(like);
  }
  // After 20 frames each, a difference in the image or in anything the state fails to carry can
  // show up here as differing bytes.
  EXPECT_EQ(save(like), save(model));
  // The model goes first on purpose: the frames below would read freed memory if the other machine
  // still used the model's image.
  snes_free(model);
  for (int i = 0; i < 3; i++) snes_runFrame(like);
  EXPECT_GT(like->frames, 20u);
  snes_free(like);
}

}  // namespace
