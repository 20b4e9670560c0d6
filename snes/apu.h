// Sound unit: 64 KiB of sound RAM, the boot program, three timers, the ports to and from the main
// processor and the DSP's register window. It owns the sound processor and the DSP and is their bus;
// the machine only counts the sound cycles it owes and apu_runCycles pays them back lazily.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Snes;
struct Spc;
struct Dsp;
struct Apu;

Apu* apu_init(Snes* snes);
void apu_free(Apu* apu);
void apu_reset(Apu* apu);
void apu_handleState(Apu* apu, StateHandler* sh);
int apu_runCycles(Apu* apu, int wantedCycles);
// The timers run only when looked at (their registers, a saved state, the end of a catch-up); this
// brings them up to date for whoever reads their fields directly.
void apu_syncTimers(Apu* apu);

// The sound processor's address space, without the cycle.
uint8_t apu_read(Apu* apu, uint16_t adr);
void apu_write(Apu* apu, uint16_t adr, uint8_t val);

// The sound processor's bus handlers (mem is the Apu): one sound cycle, then the access.
uint8_t apu_spcRead(void* mem, uint16_t adr);
void apu_spcWrite(void* mem, uint16_t adr, uint8_t val);
void apu_spcIdle(void* mem, bool waiting);

struct Timer {
  uint8_t cycles;   // prescaler countdown in sound cycles, reloaded with 128 (timers 0, 1) or 16 (timer 2)
  uint8_t divider;  // prescaler steps towards the target, wraps at 256
  uint8_t target;   // $FA-$FC, prescaler steps per count; 0 means 256
  uint8_t counter;  // $FD-$FF, 4-bit count, cleared when read
  bool enabled;     // $F1 bits 0-2
};

struct Apu {
  Snes* snes;
  Spc* spc;
  Dsp* dsp;
  uint8_t ram[0x10000];  // sound RAM; also the byte last written to each of $F0-$FF
  bool romReadable;      // $F1 bit 7: $FFC0-$FFFF read the boot program
  uint8_t dspAdr;        // $F2, DSP register address
  uint32_t cycles;       // sound cycles since reset, wraps
  uint8_t inPorts[6];    // [0..3] $2140-$2143 written by the main processor, read at $F4-$F7; [4..5] $F8-$F9
  uint8_t outPorts[4];   // $F4-$F7 written by the sound processor, read at $2140-$2143
  Timer timer[3];
  uint32_t timerCycles;  // sound cycles the timers have still to run; not part of the state
};
