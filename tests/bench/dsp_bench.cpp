// Sound DSP throughput: eight voices playing looping samples at different pitches with echo and the
// FIR filter on, reported as emulated sound seconds per second of run time (32,040 samples each).
#include <benchmark/benchmark.h>

#include "snes/dsp_rig.h"

static void setUpEightVoicesWithEcho(Dsp* dsp, uint8_t* ram) {
  auto w = [dsp](uint8_t adr, uint8_t val) { dsp_write(dsp, adr, val); };
  w(0x5d, 0x02);  // directory at $0200
  for (int s = 0; s < 8; s++) {
    uint16_t start = 0x1000 + s * 0x400;
    ram[0x200 + 4 * s] = start & 0xff;
    ram[0x201 + 4 * s] = start >> 8;
    ram[0x202 + 4 * s] = (start + 9) & 0xff;
    ram[0x203 + 4 * s] = (start + 9) >> 8;
    for (int b = 0; b < 64; b++) {
      uint8_t* block = ram + start + 9 * b;
      block[0] = (uint8_t)(0x80 | ((b & 3) << 2) | (b == 63 ? 3 : 0));
      for (int i = 1; i < 9; i++) block[i] = (uint8_t)(i * 29 + b * 13 + s * 7);
    }
  }
  for (int v = 0; v < 8; v++) {
    uint8_t base = v << 4;
    w(base | 0, 0x40);
    w(base | 1, 0x38);
    uint16_t pitch = 0x0800 + v * 0x0300;
    w(base | 2, pitch & 0xff);
    w(base | 3, pitch >> 8);
    w(base | 4, v);
    w(base | 5, 0x8f);
    w(base | 6, 0xe0);  // held at the sustain level
    w(base | 0xf, (uint8_t)(v == 0 ? 0x40 : 0x04));
  }
  w(0x0c, 0x60);
  w(0x1c, 0x60);
  w(0x2c, 0x30);
  w(0x3c, 0x30);
  w(0x0d, 0x40);
  w(0x2d, 0x00);
  w(0x3d, 0x00);
  w(0x4d, 0xff);
  w(0x6d, 0xa0);  // echo buffer at $A000, 8 KiB
  w(0x7d, 0x04);
  w(0x6c, 0x00);  // sound on, echo writes on
  w(0x4c, 0xff);
}

static void BM_DspEightVoicesEcho(benchmark::State& state) {
  DspRig rig;
  Dsp* dsp = rig.dsp;
  setUpEightVoicesWithEcho(dsp, rig.ram());
  const int samplesPerRound = 32040;
  for (auto _ : state) {
    for (int i = 0; i < samplesPerRound; i++) dsp_cycle(dsp);
    benchmark::DoNotOptimize(dsp->sampleBuffer[0]);
  }
  state.SetItemsProcessed(state.iterations() * samplesPerRound);
  state.counters["sound_s_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DspEightVoicesEcho)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
