// Sound unit (placeholder until the real one lands): the entry points the machine calls.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Snes;
struct Spc;
struct Dsp;

struct Apu {
  Snes* snes;
  Spc* spc;
  Dsp* dsp;
  uint8_t ram[0x10000];  // sound RAM, read and written by the DSP for samples and echo
  uint8_t inPorts[6];   // written by the main processor ($2140-$2143), [4..5] spare
  uint8_t outPorts[4];  // written by the sound processor
};

Apu* apu_init(Snes* snes);
void apu_free(Apu* apu);
void apu_reset(Apu* apu);
void apu_handleState(Apu* apu, StateHandler* sh);
int apu_runCycles(Apu* apu, int wantedCycles);
