// Sound DSP (placeholder until the real one lands): the register window, the sample clock and the
// output ring the front end reads.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Apu;

struct Dsp {
  Apu* apu;
  uint8_t ram[0x80];            // registers as last written
  int16_t sampleBuffer[0x800];  // 1,024 stereo pairs, left at even indices
  uint16_t sampleOffset;        // pairs written, wraps; pair k lies at k & 0x3FF
};

Dsp* dsp_init(Apu* apu);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
void dsp_handleState(Dsp* dsp, StateHandler* sh);
void dsp_cycle(Dsp* dsp);
uint8_t dsp_read(Dsp* dsp, uint8_t adr);
void dsp_write(Dsp* dsp, uint8_t adr, uint8_t val);
void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame);
