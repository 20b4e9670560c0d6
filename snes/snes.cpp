// The machine and its master clock. The clock advances only through the processor's three bus
// callbacks and DMA's clock operations, in steps of two master cycles (21.477 MHz NTSC, 21.281 MHz
// PAL). Entry points: snes_init/snes_reset, snes_runFrame, the bus callbacks snes_cpuRead/Write/Idle,
// the untimed bus snes_read/snes_write/snes_readBBus/snes_writeBBus, and snes_handleState.
#include "snes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "cart.h"
#include "cpu.h"
#include "dma.h"
#include "dsp.h"
#include "input.h"
#include "ppu.h"

// Two master cycles counted in sound-unit cycles: 2 * 32,040 * 32 / master clock.
static const double apuCyclesPerStepNtsc = 0.09547580964504865;
static const double apuCyclesPerStepPal = 0.09635469896909832;

static const int shortestLine = 1360;  // master cycles of the shortest line (NTSC line 240)
static const int refreshStart = 536;  // the access whose span reaches this cycle takes 40 more
static const int refreshCycles = 40;
static const int autoJoyCycles = 4224;  // master cycles the automatic joypad read reads as busy

// The fixed points of a line: at a dot (the position before the step's advance), on a range of
// lines, some only outside the vertical blank. The step-by-step clock runs them and the plain span
// stops short of every one that acts, both from this one table.
enum LineEventKind { LE_FRAME_START, LE_OVERSCAN_BLANK, LE_BLANK, LE_HDMA_INIT, LE_RENDER, LE_HDMA_RUN };
struct LineEvent {
  int16_t dot;
  uint16_t firstLine, lastLine;
  bool outsideBlank;
  LineEventKind kind;
};
static constexpr LineEvent lineEvents[] = {
    {0, 0, 0, false, LE_FRAME_START},         // the blank ends, a frame begins
    {0, 225, 225, false, LE_OVERSCAN_BLANK},  // the blank begins unless the picture has 239 lines
    {0, 240, 240, true, LE_BLANK},            // ... or here
    {16, 0, 0, false, LE_HDMA_INIT},
    {512, 1, 0xFFFF, true, LE_RENDER},        // the line is rendered whole
    {1104, 0, 0xFFFF, true, LE_HDMA_RUN},
};

// What the clock assumes of them: the step-by-step clock looks for them only at multiples of 16
// (steps are 2), the plain span, which ends two cycles before the shortest line does, reaches every
// one of them and looks for them in dot order.
static constexpr bool snes_lineEventsFit(void) {
  int last = 0;
  for (const LineEvent& e : lineEvents) {
    if (e.dot < last || e.dot % 16 != 0 || e.dot >= shortestLine - 2 || e.firstLine > e.lastLine) return false;
    last = e.dot;
  }
  return true;
}
static_assert(snes_lineEventsFit(), "a line event that the clock's steps or its plain span would miss");


static void snes_checkIrq(Snes* snes);
static void snes_handleLineEvents(Snes* snes);
static void snes_startVblank(Snes* snes);
static void snes_doAutoJoypad(Snes* snes);
static uint8_t snes_rread(Snes* snes, uint32_t adr);
static uint8_t snes_readReg(Snes* snes, uint16_t adr);
static void snes_writeReg(Snes* snes, uint16_t adr, uint8_t val);
static void snes_clampLoadedState(Snes* snes);
static void snes_buildMap(Snes* snes);
static inline int snes_plainSteps(const Snes* snes);
static inline void snes_forgetPlainSpan(Snes* snes);
static inline void snes_runPlain(Snes* snes, int steps);
static inline double snes_soundDebt(double debt, double perStep, int steps);

Snes* snes_init(void) {
  Snes* snes = (Snes*)calloc(1, sizeof(Snes));
  snes->cpu = cpu_init(snes, snes_cpuRead, snes_cpuWrite, snes_cpuIdle);
  snes->apu = apu_init(snes);
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init(snes);
  snes->cart = cart_init(snes);
  snes->input1 = input_init(snes);
  snes->input2 = input_init(snes);
  snes->palTiming = false;
  return snes;
}

void snes_free(Snes* snes) {
  cpu_free(snes->cpu);
  apu_free(snes->apu);
  dma_free(snes->dma);
  ppu_free(snes->ppu);
  cart_free(snes->cart);
  input_free(snes->input1);
  input_free(snes->input2);
  free(snes);
}

void snes_reset(Snes* snes, bool hard) {
  cpu_reset(snes->cpu, hard);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  input_reset(snes->input1);
  input_reset(snes->input2);
  cart_reset(snes->cart);
  if (hard) memset(snes->ram, 0, sizeof(snes->ram));
  snes->ramAdr = 0;
  snes->hPos = 0;
  snes->vPos = 0;
  snes->frames = 0;
  snes->cycles = 0;
  snes->syncCycle = 0;
  snes->apuCatchupCycles = 0.0;
  snes->hIrqEnabled = false;
  snes->vIrqEnabled = false;
  snes->nmiEnabled = false;
  snes->inNmi = false;
  snes->irqCondition = false;
  snes->inIrq = false;
  snes->inVblank = false;
  snes->autoJoyRead = false;
  snes->ppuLatch = false;
  snes->fastMem = false;
  snes->hTimer = 0x1FF;
  snes->vTimer = 0x1FF;
  memset(snes->portAutoRead, 0, sizeof(snes->portAutoRead));
  snes->autoJoyTimer = 0;
  snes->openBus = 0;
  snes->multiplyA = 0xFF;
  snes->multiplyResult = 0xFE01;
  snes->divideA = 0xFFFF;
  snes->divideResult = 0x0101;
  // The timer flag is cleared here, so the line it drove must fall too, or a soft reset would
  // leave an IRQ pending that nothing can acknowledge.
  cpu_setIrq(snes->cpu, false);
  snes_buildMap(snes);
  snes_forgetPlainSpan(snes);
}

// The bus's map: work RAM and whatever the cartridge maps as ROM throughout an 8 KiB stretch are
// plain memory; registers, cartridge RAM and open bus keep the decode per address.
static void snes_buildMap(Snes* snes) {
  for (int i = 0; i < 0x800; i++) {
    const uint8_t bank = i >> 3;
    const uint16_t start = (i & 7) << 13;
    SnesRegion* r = &snes->map[i];
    *r = SnesRegion{};
    if (bank == 0x7E || bank == 0x7F) {
      *r = {snes->ram + ((bank & 1) << 16) + start, 8, false, true};
    } else if (!(bank & 0x40) && start == 0) {
      *r = {snes->ram, 8, false, true};
    } else if ((bank & 0x40) || start >= 0x8000) {
      uint8_t* first = cart_romAt(snes->cart, bank, start);
      if (first && cart_romAt(snes->cart, bank, start + 0x1FFF) == first + 0x1FFF) *r = {first, 8, bank >= 0x80, false};
    }
  }
}

// A processor whose next steps are idles only: stopped, or waiting with no interrupt line raised.
static inline bool snes_cpuAsleep(const Cpu* cpu) {
  return !cpu->resetWanted && (cpu->stopped || (cpu->waiting && !cpu->irqWanted && !cpu->nmiWanted));
}

// Whether the frame runner stops stepping: in the blank, when it ends; after it, when the next one
// starts or the frame count moves.
static inline bool snes_frameDone(const Snes* snes, bool blank, uint32_t frame) {
  return blank ? !snes->inVblank : (snes->inVblank || snes->frames != frame);
}

// The steps of a sleeping processor, each one idle as cpu_runOpcode makes it, until it wakes or the
// frame runner would stop. Idles that meet no DMA, no refresh and no step that acts go in one piece.
static void snes_sleep(Snes* snes, bool blank, uint32_t frame) {
  const double perStep = snes->palTiming ? apuCyclesPerStepPal : apuCyclesPerStepNtsc;
  do {
    int idles = 0;
    if (!dma_pending(snes->dma)) {
      idles = snes_plainSteps(snes) / 3;
      if (snes->hPos < refreshStart) {
        // The idle that starts at 530 or later reaches the refresh.
        const int beforeRefresh = snes->hPos < refreshStart - 6 ? (refreshStart - 7 - snes->hPos) / 6 + 1 : 0;
        if (idles > beforeRefresh) idles = beforeRefresh;
      }
    }
    if (idles > 1) {
      snes->apuCatchupCycles = snes_soundDebt(snes->apuCatchupCycles, perStep, 3 * idles);
      snes_runPlain(snes, 3 * idles);
      snes->cycles += 6 * (uint64_t)idles;
    } else {
      snes_cpuIdle(snes, true);
    }
  } while (snes_cpuAsleep(snes->cpu) && !snes_frameDone(snes, blank, frame));
}

static inline void snes_step(Snes* snes, bool blank, uint32_t frame) {
  if (snes_cpuAsleep(snes->cpu)) {
    snes_sleep(snes, blank, frame);
  } else {
    cpu_runOpcode(snes->cpu);
  }
}

void snes_runFrame(Snes* snes) {
  while (snes->inVblank) snes_step(snes, true, 0);
  uint32_t frame = snes->frames;
  while (!snes->inVblank && snes->frames == frame) snes_step(snes, false, frame);
  snes_catchupApu(snes);
}

void snes_catchupApu(Snes* snes) {
  int owed = (int)snes->apuCatchupCycles;
  int ran = apu_runCycles(snes->apu, owed);
  snes->apuCatchupCycles -= ran;
}

void snes_runCpuCycle(Snes* snes) { cpu_runOpcode(snes->cpu); }

void snes_runSpcCycle(Snes* snes) { apu_runCycles(snes->apu, 1); }

// --- clock ---

// Master cycles of the current line: the short NTSC line 240 outside interlace, the long PAL line 311.
static inline int snes_lineLength(const Snes* snes) {
  bool even = snes->ppu->evenFrame, interlace = snes->ppu->frameInterlace;
  if (!snes->palTiming) return (snes->vPos == 240 && !even && !interlace) ? 1360 : 1364;
  return (snes->vPos == 311 && interlace && !even) ? 1368 : 1364;
}

// The last line of the current frame; interlaced even frames have one more.
static inline uint16_t snes_lastLine(const Snes* snes) {
  bool extra = snes->ppu->frameInterlace && snes->ppu->evenFrame;
  return (snes->palTiming ? 311 : 261) + extra;
}

// The timer IRQ fires on the rising edge of its condition, judged at the position before the step.
static void snes_checkIrq(Snes* snes) {
  bool condition = (snes->hIrqEnabled || snes->vIrqEnabled) &&
                   (!snes->vIrqEnabled || snes->vPos == snes->vTimer) &&
                   (!snes->hIrqEnabled || snes->hPos == 4 * snes->hTimer);
  if (condition && !snes->irqCondition) {
    snes->inIrq = true;
    cpu_setIrq(snes->cpu, true);
  }
  snes->irqCondition = condition;
}

// One step of two master cycles, apart from the clock count and the sound debt, which the caller
// keeps (nothing a step calls out to reads them). `timers`: an H or V timer IRQ is enabled.
static inline void snes_runCycle(Snes* snes, bool timers) {
  // With both timers off the condition is false and stays so once it has fallen.
  if (timers || snes->irqCondition) snes_checkIrq(snes);
  // Every line event lies at a multiple of 16 (checked with the table).
  if ((snes->hPos & 15) == 0) snes_handleLineEvents(snes);
  if (snes->autoJoyTimer) snes->autoJoyTimer -= 2;
  snes->hPos += 2;
  if (snes->hPos >= shortestLine && snes->hPos == snes_lineLength(snes)) {
    snes->hPos = 0;
    if (snes->vPos >= snes_lastLine(snes)) {
      snes->vPos = 0;
      snes->frames++;
    } else {
      snes->vPos++;
    }
  }
}

// Whether a line event acts on the current line.
static inline bool snes_lineEventActs(const Snes* snes, const LineEvent& e) {
  return snes->vPos >= e.firstLine && snes->vPos <= e.lastLine && !(e.outsideBlank && snes->inVblank);
}

static void snes_runLineEvent(Snes* snes, LineEventKind kind) {
  switch (kind) {
    case LE_FRAME_START:
      snes->inVblank = false;
      snes->inNmi = false;
      ppu_handleFrameStart(snes->ppu);
      break;
    case LE_OVERSCAN_BLANK:
      if (!ppu_checkOverscan(snes->ppu)) snes_startVblank(snes);
      break;
    case LE_BLANK:
      snes_startVblank(snes);
      break;
    case LE_HDMA_INIT:
      snes->dma->hdmaInitRequested = true;
      break;
    case LE_RENDER:
      ppu_runLine(snes->ppu, snes->vPos);
      break;
    case LE_HDMA_RUN:
      snes->dma->hdmaRunRequested = true;
      break;
  }
}

static void snes_handleLineEvents(Snes* snes) {
  for (const LineEvent& e : lineEvents) {
    if (e.dot == snes->hPos && snes_lineEventActs(snes, e)) snes_runLineEvent(snes, e.kind);
  }
}

static void snes_startVblank(Snes* snes) {
  ppu_handleVblank(snes->ppu);
  snes->inVblank = true;
  snes->inNmi = true;
  if (snes->autoJoyRead) snes_doAutoJoypad(snes);
  if (snes->nmiEnabled) cpu_nmi(snes->cpu);
}

static void snes_doAutoJoypad(Snes* snes) {
  memset(snes->portAutoRead, 0, sizeof(snes->portAutoRead));
  snes->autoJoyTimer = autoJoyCycles;
  input_latch(snes->input1, true);
  input_latch(snes->input2, true);
  input_latch(snes->input1, false);
  input_latch(snes->input2, false);
  for (int bit = 15; bit >= 0; bit--) {
    uint8_t v = input_read(snes->input1);
    snes->portAutoRead[0] |= (v & 1) << bit;
    snes->portAutoRead[2] |= ((v >> 1) & 1) << bit;
    uint8_t w = input_read(snes->input2);
    snes->portAutoRead[1] |= (w & 1) << bit;
    snes->portAutoRead[3] |= ((w >> 1) & 1) << bit;
  }
}

// How many steps from the current position do nothing but move the beam: no line event that acts,
// no rising edge of the timer IRQ, no end of the line. 0 when the current step is one that acts.
static inline int snes_plainSteps(const Snes* snes) {
  const int h = snes->hPos;
  const uint16_t v = snes->vPos;
  // Every line is at least shortestLine cycles long; its last few steps go one at a time.
  int next = shortestLine - 2;
  if (h >= next) return 0;
  // The table is in dot order: the first event ahead that acts ends the span.
  for (const LineEvent& e : lineEvents) {
    if (e.dot < h) continue;
    if (e.dot >= next) break;
    if (snes_lineEventActs(snes, e)) {
      next = e.dot;
      break;
    }
  }
  if (snes->hIrqEnabled) {
    const int at = 4 * snes->hTimer;
    if ((!snes->vIrqEnabled || v == snes->vTimer) && at >= h && at < next) next = at;
  } else if (snes->vIrqEnabled && v == snes->vTimer && !snes->irqCondition) {
    return 0;
  }
  return (next - h) >> 1;
}

// `steps` steps that snes_plainSteps allows: the beam moves, the joypad-read busy time runs down,
// and the IRQ condition takes the one value it has all along (true only on a V-only timer's line).
static inline void snes_runPlain(Snes* snes, int steps) {
  snes->hPos += 2 * steps;
  if (snes->autoJoyTimer) snes->autoJoyTimer = snes->autoJoyTimer > 2 * steps ? snes->autoJoyTimer - 2 * steps : 0;
  snes->irqCondition = !snes->hIrqEnabled && snes->vIrqEnabled && snes->vPos == snes->vTimer;
}

// `steps` steps: spans in which nothing acts in one piece, the others one by one. A single step
// always goes the step-by-step way, which the two-cycle advances of the tests compare with.
static inline void snes_runSteps(Snes* snes, int steps) {
  const bool timers = snes->hIrqEnabled || snes->vIrqEnabled;
  if (steps == 1) {
    snes_runCycle(snes, timers);
    return;
  }
  while (steps > 0) {
    int plain = snes_plainSteps(snes);
    if (plain > 0) {
      if (plain > steps) plain = steps;
      snes_runPlain(snes, plain);
      steps -= plain;
    } else {
      snes_runCycle(snes, timers);
      steps--;
    }
  }
}

// Whether the debt lies in a binade where every addition of a step adds the same rounded amount.
static inline bool snes_debtInSteadyBinade(double debt) { return debt >= 2.0 && debt < 0x1p30; }

// The sound debt after `steps` more additions of `perStep`, each rounded as one double addition.
// Between two powers of two from 2 upwards every sum is a multiple of the same unit and each
// addition adds the same rounded amount, so a run of them is one exact product; below 2 (where the
// rounding of halves alternates) and at each power of two the additions go one at a time.
double snes_addSoundSteps(double debt, double perStep, int steps) {
  while (steps > 0) {
    if (snes_debtInSteadyBinade(debt)) {
      int e;
      frexp(debt, &e);
      const double top = ldexp(1.0, e);
      int run = (int)((top - debt) / perStep) - 2;
      if (run > 0) {
        if (run > steps) run = steps;
        const double inc = (debt + perStep) - debt;
        debt += run * inc;
        steps -= run;
        continue;
      }
    }
    debt += perStep;
    steps--;
  }
  return debt;
}

// snes_addSoundSteps for the common case, a few steps well inside one power of two, in line.
// The power of two above a positive finite debt.
static inline double snes_binadeTop(double debt) {
  uint64_t bits;
  memcpy(&bits, &debt, sizeof(bits));
  bits = (bits & 0x7FF0000000000000ull) + 0x0010000000000000ull;
  double top;
  memcpy(&top, &bits, sizeof(top));
  return top;
}

// The common case: a few steps well inside the debt's binade, as one product. False when not.
static inline bool snes_soundDebtInBinade(double debt, double perStep, int steps, double* sum) {
  if (!snes_debtInSteadyBinade(debt) || !(debt + (steps + 2) * perStep < snes_binadeTop(debt))) return false;
  *sum = debt + steps * ((debt + perStep) - debt);
  return true;
}

static inline double snes_soundDebt(double debt, double perStep, int steps) {
  double sum;
  return snes_soundDebtInBinade(debt, perStep, steps, &sum) ? sum : snes_addSoundSteps(debt, perStep, steps);
}

// The line and blank that the clock's plain span belongs to.
static inline uint32_t snes_plainKey(const Snes* snes) { return snes->vPos | (uint32_t)snes->inVblank << 16; }

// Notes the plain span from the current position: below plainLimit an advance needs no step of its
// own and reaches no refresh (plainLimit is one past the span's end, so an odd count's last cycle,
// which makes no step, never counts against it).
static void snes_notePlainSpan(Snes* snes) {
  const int h = snes->hPos;
  int limit = h + 2 * snes_plainSteps(snes) + 1;
  if (h < refreshStart && limit > refreshStart) limit = refreshStart;
  snes->plainFrom = h;
  snes->plainLimit = limit;
  snes->plainKey = snes_plainKey(snes);
  // Every step inside one binade from 2 up adds the same rounded amount (see snes_addSoundSteps);
  // two steps' margin below its top, as snes_soundDebtInBinade keeps.
  const double debt = snes->apuCatchupCycles;
  if (snes_debtInSteadyBinade(debt)) {
    const double perStep = snes->palTiming ? apuCyclesPerStepPal : apuCyclesPerStepNtsc;
    const double top = snes_binadeTop(debt), inc = (debt + perStep) - debt;
    snes->soundFrom = top / 2;
    snes->soundLimit = top - 2 * inc;
    snes->soundStep = inc;
  } else {
    snes->soundFrom = INFINITY;
  }
}

static inline void snes_forgetPlainSpan(Snes* snes) { snes->plainLimit = 0; }

// Runs `cycles` master cycles, stretched by the refresh when this span is the one that reaches it.
static __attribute__((noinline)) void snes_advanceSlow(Snes* snes, int cycles) {
  if (snes->hPos < refreshStart && snes->hPos + cycles >= refreshStart) cycles += refreshCycles;
  const double perStep = snes->palTiming ? apuCyclesPerStepPal : apuCyclesPerStepNtsc;
  const int steps = cycles / 2;
  snes->apuCatchupCycles = snes_soundDebt(snes->apuCatchupCycles, perStep, steps);
  snes->cycles += 2 * (uint64_t)steps;
  if (steps > 1 && steps <= snes_plainSteps(snes)) {
    snes_runPlain(snes, steps);
  } else {
    snes_runSteps(snes, steps);
  }
  snes_notePlainSpan(snes);
}

// Most advances lie wholly inside the plain span noted last, with the sound debt well inside its
// binade: the beam moves, nothing else. False, with nothing changed, for any other advance. Calls
// nothing, so that the bus callbacks' common case needs no frame of its own.
static inline bool snes_advancePlain(Snes* snes, int cycles) {
  const int h = snes->hPos;
  if (cycles < 4 || h + cycles >= snes->plainLimit || h < snes->plainFrom || snes_plainKey(snes) != snes->plainKey) {
    return false;
  }
  const int steps = cycles >> 1;
  const double debt = snes->apuCatchupCycles, sum = debt + steps * snes->soundStep;
  if (!(debt >= snes->soundFrom && sum < snes->soundLimit)) return false;
  snes->apuCatchupCycles = sum;
  snes->cycles += 2 * (uint64_t)steps;
  snes_runPlain(snes, steps);
  return true;
}

static inline void snes_advance(Snes* snes, int cycles) {
  if (!snes_advancePlain(snes, cycles)) snes_advanceSlow(snes, cycles);
}

void snes_runCycles(Snes* snes, int cycles) {
  if (cycles > 0) snes_advance(snes, cycles);
}

void snes_syncCycles(Snes* snes, bool start, int syncCycles) {
  if (syncCycles <= 0) return;
  uint64_t period = (uint64_t)syncCycles;
  uint64_t n;
  if (start) {
    snes->syncCycle = snes->cycles;
    n = period - (snes->cycles % period);
  } else {
    n = period - ((snes->cycles - snes->syncCycle) % period);
  }
  snes_advance(snes, (int)n);
}

// --- processor bus ---

// The access time of an address from its stretch of the map.
static inline int snes_accessTime(Snes* snes, const SnesRegion* r, uint32_t adr) {
  if (!r->time) return snes_getAccessTime(snes, adr);
  return r->fastRom && snes->fastMem ? 6 : r->time;
}

// The bus callbacks' general case: any address, DMA waiting, any advance.
static __attribute__((noinline)) uint8_t snes_cpuReadAny(Snes* snes, const SnesRegion* r, uint32_t adr) {
  int cycles = snes_accessTime(snes, r, adr);
  if (dma_pending(snes->dma)) dma_handleDma(snes->dma, cycles);
  snes_advance(snes, cycles);
  uint8_t val = r->mem ? r->mem[adr & 0x1FFF] : snes_rread(snes, adr);
  snes->openBus = val;
  return val;
}

static __attribute__((noinline)) void snes_cpuWriteAny(Snes* snes, const SnesRegion* r, uint32_t adr, uint8_t val) {
  int cycles = snes_accessTime(snes, r, adr);
  if (dma_pending(snes->dma)) dma_handleDma(snes->dma, cycles);
  snes_advance(snes, cycles);
  if (r->writable) {
    snes->openBus = val;
    r->mem[adr & 0x1FFF] = val;
  } else {
    snes_write(snes, adr, val);
  }
}

// Plain memory with no DMA waiting and a plain advance is the common case, done without a call.
uint8_t snes_cpuRead(void* mem, uint32_t adr) {
  Snes* snes = (Snes*)mem;
  const SnesRegion* r = &snes->map[adr >> 13];
  if (r->mem && !dma_pending(snes->dma) && snes_advancePlain(snes, r->fastRom && snes->fastMem ? 6 : r->time)) {
    const uint8_t val = r->mem[adr & 0x1FFF];
    snes->openBus = val;
    return val;
  }
  return snes_cpuReadAny(snes, r, adr);
}

void snes_cpuWrite(void* mem, uint32_t adr, uint8_t val) {
  Snes* snes = (Snes*)mem;
  const SnesRegion* r = &snes->map[adr >> 13];
  if (r->writable && !dma_pending(snes->dma) && snes_advancePlain(snes, r->time)) {
    snes->openBus = val;
    r->mem[adr & 0x1FFF] = val;
    return;
  }
  snes_cpuWriteAny(snes, r, adr, val);
}

void snes_cpuIdle(void* mem, bool waiting) {
  Snes* snes = (Snes*)mem;
  if (dma_pending(snes->dma)) dma_handleDma(snes->dma, 6);
  snes_advance(snes, 6);
}

int snes_getAccessTime(Snes* snes, uint32_t adr) {
  uint8_t bank = adr >> 16;
  uint16_t offset = adr & 0xFFFF;
  if ((bank & 0x40) || (offset & 0x8000)) return (snes->fastMem && bank >= 0x80) ? 6 : 8;
  if (offset < 0x2000) return 8;
  if (offset < 0x4000) return 6;
  if (offset < 0x4200) return 12;
  if (offset < 0x6000) return 6;
  return 8;
}

// --- memory map ---

uint8_t snes_read(Snes* snes, uint32_t adr) {
  uint8_t val = snes_rread(snes, adr);
  snes->openBus = val;
  return val;
}

static uint8_t snes_rread(Snes* snes, uint32_t adr) {
  const SnesRegion* r = &snes->map[adr >> 13];
  if (r->mem) return r->mem[adr & 0x1FFF];
  uint8_t bank = adr >> 16;
  uint16_t offset = adr & 0xFFFF;
  // $7E/$7F have bit 6 set too, so work RAM is caught before the cartridge test.
  if (bank == 0x7E || bank == 0x7F) return snes->ram[adr & 0x1FFFF];
  if (bank & 0x40) return cart_read(snes->cart, bank, offset);
  if (offset < 0x2000) return snes->ram[offset];
  if (offset >= 0x2100 && offset < 0x2200) return snes_readBBus(snes, offset & 0xFF);
  if (offset == 0x4016) return input_read(snes->input1) | (snes->openBus & 0xFC);
  if (offset == 0x4017) return input_read(snes->input2) | (snes->openBus & 0xE0) | 0x1C;
  if (offset >= 0x4200 && offset < 0x4220) return snes_readReg(snes, offset);
  if (offset >= 0x4300 && offset < 0x4380) return dma_read(snes->dma, offset);
  return cart_read(snes->cart, bank, offset);
}

void snes_write(Snes* snes, uint32_t adr, uint8_t val) {
  snes->openBus = val;
  uint8_t bank = adr >> 16;
  uint16_t offset = adr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) {
    snes->ram[adr & 0x1FFFF] = val;
  } else if (bank & 0x40) {
    // cartridge space only
  } else if (offset < 0x2000) {
    snes->ram[offset] = val;
  } else if (offset >= 0x2100 && offset < 0x2200) {
    snes_writeBBus(snes, offset & 0xFF, val);
  } else if (offset == 0x4016) {
    input_latch(snes->input1, val & 1);
    input_latch(snes->input2, val & 1);
  } else if (offset >= 0x4200 && offset < 0x4220) {
    snes_writeReg(snes, offset, val);
  } else if (offset >= 0x4300 && offset < 0x4380) {
    dma_write(snes->dma, offset, val);
  }
  // Cartridge RAM overlaps none of the targets above, so every write has exactly one effect.
  cart_write(snes->cart, bank, offset, val);
}

uint8_t snes_readBBus(Snes* snes, uint8_t adr) {
  if (adr < 0x40) return ppu_read(snes->ppu, adr);
  if (adr < 0x80) {
    snes_catchupApu(snes);
    return snes->apu->outPorts[adr & 3];
  }
  if (adr == 0x80) {
    uint8_t val = snes->ram[snes->ramAdr];
    snes->ramAdr = (snes->ramAdr + 1) & 0x1FFFF;
    return val;
  }
  return snes->openBus;
}

void snes_writeBBus(Snes* snes, uint8_t adr, uint8_t val) {
  if (adr < 0x40) {
    ppu_write(snes->ppu, adr, val);
    return;
  }
  if (adr < 0x80) {
    snes_catchupApu(snes);
    snes->apu->inPorts[adr & 3] = val;
    return;
  }
  switch (adr) {
    case 0x80:
      snes->ram[snes->ramAdr] = val;
      snes->ramAdr = (snes->ramAdr + 1) & 0x1FFFF;
      break;
    case 0x81: snes->ramAdr = (snes->ramAdr & 0x1FF00) | val; break;
    case 0x82: snes->ramAdr = (snes->ramAdr & 0x100FF) | (val << 8); break;
    case 0x83: snes->ramAdr = (snes->ramAdr & 0x0FFFF) | ((val & 1) << 16); break;
  }
}

static uint8_t snes_readReg(Snes* snes, uint16_t adr) {
  uint8_t val;
  switch (adr) {
    case 0x4210:
      val = (snes->inNmi << 7) | (snes->openBus & 0x70) | 0x02;
      snes->inNmi = false;
      return val;
    case 0x4211:
      val = (snes->inIrq << 7) | (snes->openBus & 0x7F);
      snes->inIrq = false;
      cpu_setIrq(snes->cpu, false);
      return val;
    case 0x4212:
      return (snes->inVblank << 7) | ((snes->hPos < 4 || snes->hPos >= 1096) << 6) | (snes->openBus & 0x3E) |
             (snes->autoJoyTimer != 0);
    case 0x4213: return snes->ppuLatch << 7;
    case 0x4214: return snes->divideResult & 0xFF;
    case 0x4215: return snes->divideResult >> 8;
    case 0x4216: return snes->multiplyResult & 0xFF;
    case 0x4217: return snes->multiplyResult >> 8;
    case 0x4218:
    case 0x421A:
    case 0x421C:
    case 0x421E: return snes->portAutoRead[(adr - 0x4218) / 2] & 0xFF;
    case 0x4219:
    case 0x421B:
    case 0x421D:
    case 0x421F: return snes->portAutoRead[(adr - 0x4219) / 2] >> 8;
  }
  return snes->openBus;
}

static void snes_writeReg(Snes* snes, uint16_t adr, uint8_t val) {
  // The timer IRQ's settings bound the plain span.
  if (adr == 0x4200 || (adr >= 0x4207 && adr <= 0x420A)) snes_forgetPlainSpan(snes);
  switch (adr) {
    case 0x4200:
      snes->autoJoyRead = val & 0x01;
      if (!snes->autoJoyRead) snes->autoJoyTimer = 0;
      snes->hIrqEnabled = val & 0x10;
      snes->vIrqEnabled = val & 0x20;
      if (!snes->hIrqEnabled && !snes->vIrqEnabled) {
        snes->inIrq = false;
        cpu_setIrq(snes->cpu, false);
      }
      // Enabling the NMI while the flag is still set requests it at once; only on the 0-to-1 change.
      if ((val & 0x80) && !snes->nmiEnabled && snes->inNmi) cpu_nmi(snes->cpu);
      snes->nmiEnabled = val & 0x80;
      break;
    case 0x4201:
      if (!(val & 0x80) && snes->ppuLatch) ppu_read(snes->ppu, 0x37);
      snes->ppuLatch = val & 0x80;
      break;
    case 0x4202: snes->multiplyA = val; break;
    case 0x4203: snes->multiplyResult = snes->multiplyA * val; break;
    case 0x4204: snes->divideA = (snes->divideA & 0xFF00) | val; break;
    case 0x4205: snes->divideA = (snes->divideA & 0x00FF) | (val << 8); break;
    case 0x4206:
      if (val == 0) {
        snes->divideResult = 0xFFFF;
        snes->multiplyResult = snes->divideA;
      } else {
        snes->divideResult = snes->divideA / val;
        snes->multiplyResult = snes->divideA % val;
      }
      break;
    case 0x4207: snes->hTimer = (snes->hTimer & 0x100) | val; break;
    case 0x4208: snes->hTimer = (snes->hTimer & 0x0FF) | ((val & 1) << 8); break;
    case 0x4209: snes->vTimer = (snes->vTimer & 0x100) | val; break;
    case 0x420A: snes->vTimer = (snes->vTimer & 0x0FF) | ((val & 1) << 8); break;
    case 0x420B: dma_startDma(snes->dma, val, false); break;
    case 0x420C: dma_startDma(snes->dma, val, true); break;
    case 0x420D: snes->fastMem = val & 0x01; break;
  }
}

// --- output ---

void snes_setPixelFormat(Snes* snes, int pixelFormat) {
  ppu_setPixelOutputFormat(snes->ppu,
                           pixelFormat == pixelFormatXRGB ? ppu_pixelOutputFormatXBGR : ppu_pixelOutputFormatBGRX);
}

void snes_setPixels(Snes* snes, uint8_t* pixelData) { ppu_putPixels(snes->ppu, pixelData); }

void snes_setSamples(Snes* snes, int16_t* sampleData, int samplesPerFrame) {
  dsp_getSamples(snes->apu->dsp, sampleData, samplesPerFrame);
}

// --- state ---

void snes_handleState(Snes* snes, StateHandler* sh) {
  sh_handleBools(sh, &snes->palTiming, &snes->hIrqEnabled, &snes->vIrqEnabled, &snes->nmiEnabled, &snes->inNmi,
                 &snes->irqCondition, &snes->inIrq, &snes->inVblank, &snes->autoJoyRead, &snes->ppuLatch,
                 &snes->fastMem, nullptr);
  sh_handleBytes(sh, &snes->multiplyA, &snes->openBus, nullptr);
  sh_handleWords(sh, &snes->hPos, &snes->vPos, &snes->hTimer, &snes->vTimer, &snes->portAutoRead[0],
                 &snes->portAutoRead[1], &snes->portAutoRead[2], &snes->portAutoRead[3], &snes->autoJoyTimer,
                 &snes->multiplyResult, &snes->divideA, &snes->divideResult, nullptr);
  sh_handleInts(sh, &snes->ramAdr, &snes->frames, nullptr);
  sh_handleLongLongs(sh, &snes->cycles, &snes->syncCycle, nullptr);
  sh_handleDoubles(sh, &snes->apuCatchupCycles, nullptr);
  sh_handleByteArray(sh, snes->ram, sizeof(snes->ram));
  cpu_handleState(snes->cpu, sh);
  dma_handleState(snes->dma, sh);
  ppu_handleState(snes->ppu, sh);
  apu_handleState(snes->apu, sh);
  input_handleState(snes->input1, sh);
  input_handleState(snes->input2, sh);
  cart_handleState(snes->cart, sh);
  if (!sh->saving) snes_clampLoadedState(snes);
  snes_forgetPlainSpan(snes);
}

// A state from elsewhere may break the clock's invariants; bring each field back into its range so
// that every line and frame still ends and no index leaves its buffer.
static void snes_clampLoadedState(Snes* snes) {
  snes->ramAdr &= 0x1FFFF;
  snes->hTimer &= 0x1FF;
  snes->vTimer &= 0x1FF;
  snes->autoJoyTimer &= ~1;
  if (snes->autoJoyTimer > autoJoyCycles) snes->autoJoyTimer = autoJoyCycles;
  if (snes->vPos > snes_lastLine(snes)) snes->vPos = snes_lastLine(snes);
  snes->hPos &= ~1;
  if (snes->hPos >= snes_lineLength(snes)) snes->hPos = snes_lineLength(snes) - 2;
  if (!std::isfinite(snes->apuCatchupCycles) || snes->apuCatchupCycles < -1000.0 ||
      snes->apuCatchupCycles > 1000000.0) {
    snes->apuCatchupCycles = 0.0;
  }
}
