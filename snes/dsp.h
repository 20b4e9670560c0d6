// Sound DSP (placeholder until the real one lands): the output ring the front end reads.
#pragma once
#include <cstdint>

struct Apu;

struct Dsp {
  Apu* apu;
  int16_t sampleBuffer[0x800];  // 1,024 stereo pairs, left at even indices
  uint16_t sampleOffset;        // pairs written, wraps; pair k lies at k & 0x3FF
};

Dsp* dsp_init(Apu* apu);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame);
