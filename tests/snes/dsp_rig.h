// A reset sound DSP over bare machine and sound unit records: the DSP reaches only the sound RAM
// and the machine's timing flag, the resampler only the DSP's output ring.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "apu.h"
#include "dsp.h"
#include "snes.h"

struct DspRig {
  Snes* snes;
  Apu* apu;
  Dsp* dsp;
  explicit DspRig(bool pal = false) {
    snes = (Snes*)calloc(1, sizeof(Snes));
    apu = (Apu*)calloc(1, sizeof(Apu));
    snes->apu = apu;
    snes->palTiming = pal;
    apu->snes = snes;
    dsp = dsp_init(apu);
    apu->dsp = dsp;
    dsp_reset(dsp);
  }
  ~DspRig() {
    dsp_free(dsp);
    free(apu);
    free(snes);
  }
  DspRig(const DspRig&) = delete;
  DspRig& operator=(const DspRig&) = delete;

  void w(uint8_t adr, uint8_t val) { dsp_write(dsp, adr, val); }
  void run(int n) {
    for (int i = 0; i < n; i++) dsp_cycle(dsp);
  }
  DspChannel& ch(int v) { return dsp->channel[v]; }
  uint8_t* ram() { return apu->ram; }
  void poke16(uint16_t adr, int val) {
    apu->ram[adr] = val & 0xff;
    apu->ram[(uint16_t)(adr + 1)] = (val >> 8) & 0xff;
  }
  int peek16(uint16_t adr) { return (int16_t)(apu->ram[adr] | (apu->ram[(uint16_t)(adr + 1)] << 8)); }
  // The pair written by the last sample.
  int16_t lastL() { return dsp->sampleBuffer[2 * ((dsp->sampleOffset - 1) & 0x3ff)]; }
  int16_t lastR() { return dsp->sampleBuffer[2 * ((dsp->sampleOffset - 1) & 0x3ff) + 1]; }
  // Stores a pair at a ring position.
  void set(int pos, int16_t left, int16_t right) {
    dsp->sampleBuffer[2 * (pos & 0x3ff)] = left;
    dsp->sampleBuffer[2 * (pos & 0x3ff) + 1] = right;
  }
};
