// Sound unit. Clocked in sound cycles (1,025,280 a second of console time): every bus cycle of the
// sound processor passes through apu_cycle, which steps the timers and lets the DSP make one stereo
// sample every 32nd cycle. Entry points: apu_init, apu_free, apu_reset, apu_handleState,
// apu_runCycles (the machine's catch-up), apu_read and apu_write, and the processor's three handlers.
#include "apu.h"

#include <cstdlib>
#include <cstring>

#include "dsp.h"
#include "spc.h"

// The published IPL program: clears the direct page, signals $BBAA on ports 0-1, then takes blocks
// through the ports and jumps to the address given last. Its last word is the reset vector.
static const uint8_t bootRom[0x40] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};
static_assert(sizeof(bootRom) == 64, "the boot program fills $FFC0-$FFFF");

// Prescaler periods in sound cycles: 8,010 Hz for timers 0 and 1, 64,080 Hz for timer 2.
static const uint8_t timerPeriod[3] = {128, 128, 16};

Apu* apu_init(Snes* snes) {
  Apu* apu = (Apu*)calloc(1, sizeof(Apu));
  apu->snes = snes;
  apu->spc = spc_init(apu, apu_spcRead, apu_spcWrite, apu_spcIdle);
  apu->dsp = dsp_init(apu);
  return apu;
}

void apu_free(Apu* apu) {
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

void apu_reset(Apu* apu) {
  spc_reset(apu->spc, true);
  dsp_reset(apu->dsp);
  memset(apu->ram, 0, sizeof(apu->ram));
  apu->cycles = 0;
  apu->romReadable = true;
  apu->dspAdr = 0;
  memset(apu->inPorts, 0, sizeof(apu->inPorts));
  memset(apu->outPorts, 0, sizeof(apu->outPorts));
  memset(apu->timer, 0, sizeof(apu->timer));
  apu->timerCycles = 0;
}

void apu_handleState(Apu* apu, StateHandler* sh) {
  if (sh->saving) apu_syncTimers(apu);
  sh_handleBools(sh, &apu->romReadable, nullptr);
  uint8_t* p = apu->inPorts;
  uint8_t* o = apu->outPorts;
  sh_handleBytes(sh, &apu->dspAdr, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &o[0], &o[1], &o[2], &o[3], nullptr);
  sh_handleInts(sh, &apu->cycles, nullptr);
  for (int i = 0; i < 3; i++) {
    Timer* t = &apu->timer[i];
    sh_handleBools(sh, &t->enabled, nullptr);
    sh_handleBytes(sh, &t->cycles, &t->divider, &t->target, &t->counter, nullptr);
    if (!sh->saving) {
      // A running unit never holds more than a period's countdown or a 4-bit count.
      t->cycles %= timerPeriod[i];
      t->counter &= 15;
    }
  }
  if (!sh->saving) apu->timerCycles = 0;
  sh_handleByteArray(sh, apu->ram, sizeof(apu->ram));
  spc_handleState(apu->spc, sh);
  dsp_handleState(apu->dsp, sh);
}

// `n` sound cycles of one timer in one go, as `n` cycles of its own would leave it: each cycle the
// prescaler reloads when it stands at 0 (a step of the divider, if enabled) and then counts down.
static void apu_advanceTimer(Timer* t, uint32_t period, uint32_t n) {
  const uint32_t countdown = t->cycles;
  if (n <= countdown) {
    t->cycles = (uint8_t)(countdown - n);
    return;
  }
  const uint32_t sinceFirst = n - countdown - 1;  // cycles after the first reload
  const uint32_t steps = 1 + sinceFirst / period;
  t->cycles = (uint8_t)(period - 1 - sinceFirst % period);
  if (!t->enabled) return;
  // The divider meets the target (0 meaning after 256 steps) first after `first` steps, then every `every`.
  const uint32_t first = ((t->target - t->divider - 1) & 255) + 1;
  if (steps < first) {
    t->divider = (uint8_t)(t->divider + steps);
    return;
  }
  const uint32_t every = t->target ? t->target : 256;
  const uint32_t rest = steps - first;
  t->counter = (uint8_t)((t->counter + 1 + rest / every) & 15);
  t->divider = (uint8_t)(rest % every);
}

void apu_syncTimers(Apu* apu) {
  const uint32_t n = apu->timerCycles;
  if (n == 0) return;
  for (int i = 0; i < 3; i++) apu_advanceTimer(&apu->timer[i], timerPeriod[i], n);
  apu->timerCycles = 0;
}

static inline void apu_cycle(Apu* apu) {
  if ((apu->cycles & 31) == 0) dsp_cycle(apu->dsp);
  apu->timerCycles++;
  apu->cycles++;
}

int apu_runCycles(Apu* apu, int wantedCycles) {
  if (wantedCycles <= 0) return 0;
  uint32_t start = apu->cycles;
  uint32_t total = 0;
  while (total < (uint32_t)wantedCycles) {
    spc_runOpcode(apu->spc);
    total = apu->cycles - start;
  }
  apu_syncTimers(apu);
  return (int)total;
}

uint8_t apu_read(Apu* apu, uint16_t adr) {
  if (adr >= 0xF0 && adr <= 0xFF) {
    switch (adr) {
      case 0xF2: return apu->dspAdr;
      case 0xF3: return dsp_read(apu->dsp, apu->dspAdr & 0x7F);
      case 0xF4: case 0xF5: case 0xF6: case 0xF7: case 0xF8: case 0xF9:
        return apu->inPorts[adr - 0xF4];
      case 0xFD: case 0xFE: case 0xFF: {
        apu_syncTimers(apu);
        uint8_t val = apu->timer[adr - 0xFD].counter;
        apu->timer[adr - 0xFD].counter = 0;
        return val;
      }
      default: return 0;  // $F0, $F1, $FA-$FC are write-only
    }
  }
  if (adr >= 0xFFC0 && apu->romReadable) return bootRom[adr - 0xFFC0];
  return apu->ram[adr];
}

void apu_write(Apu* apu, uint16_t adr, uint8_t val) {
  apu->ram[adr] = val;
  if (adr < 0xF1 || adr > 0xFC) return;
  switch (adr) {
    case 0xF1:
      apu_syncTimers(apu);
      for (int i = 0; i < 3; i++) {
        bool enable = val & (1 << i);
        // Only a start from stopped restarts the count; a running timer keeps its place.
        if (enable && !apu->timer[i].enabled) {
          apu->timer[i].divider = 0;
          apu->timer[i].counter = 0;
        }
        apu->timer[i].enabled = enable;
      }
      if (val & 0x10) apu->inPorts[0] = apu->inPorts[1] = 0;
      if (val & 0x20) apu->inPorts[2] = apu->inPorts[3] = 0;
      apu->romReadable = val & 0x80;
      break;
    case 0xF2: apu->dspAdr = val; break;
    case 0xF3:
      if (!(apu->dspAdr & 0x80)) dsp_write(apu->dsp, apu->dspAdr, val);
      break;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: apu->outPorts[adr - 0xF4] = val; break;
    case 0xF8: case 0xF9: apu->inPorts[adr - 0xF4] = val; break;
    case 0xFA: case 0xFB: case 0xFC:
      apu_syncTimers(apu);
      apu->timer[adr - 0xFA].target = val;
      break;
  }
}

uint8_t apu_spcRead(void* mem, uint16_t adr) {
  Apu* apu = (Apu*)mem;
  apu_cycle(apu);
  return apu_read(apu, adr);
}

void apu_spcWrite(void* mem, uint16_t adr, uint8_t val) {
  Apu* apu = (Apu*)mem;
  apu_cycle(apu);
  apu_write(apu, adr, val);
}

void apu_spcIdle(void* mem, bool waiting) { apu_cycle((Apu*)mem); }
