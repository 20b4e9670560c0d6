// DMA speed on the machine: a 64 KiB block from ROM into work RAM, and a frame of idle processor
// cycles with four HDMA channels stepping on every visible line.
#include <benchmark/benchmark.h>

#include <vector>

#include "dma.h"
#include "snes.h"

static Snes* bootMachine() {
  std::vector<uint8_t> image(0x8000);
  for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7 + 1);
  image[0x7FD6] = 0x00;
  image[0x7FD9] = 0x01;
  // four HDMA tables at $40:1000 * (c + 1): twice 127 lines of one 4-byte unit each, then the end
  for (int c = 0; c < 4; c++) {
    size_t t = 0x1000 * (c + 1);
    image[t] = 0xFF;
    image[t + 1 + 127 * 4] = 0xFF;
    image[t + 2 + 254 * 4] = 0x00;
  }
  Snes* snes = snes_init();
  snes_loadRom(snes, image.data(), (int)image.size());
  return snes;
}

static void setChannel(Snes* snes, int c, uint8_t control, uint8_t bAdr, uint16_t adr, uint16_t size) {
  uint16_t base = 0x4300 + 0x10 * c;
  const uint8_t bytes[7] = {control, bAdr, (uint8_t)adr, (uint8_t)(adr >> 8), 0x40, (uint8_t)size,
                            (uint8_t)(size >> 8)};
  for (int n = 0; n < 7; n++) snes_write(snes, base + n, bytes[n]);
}

static void BM_DmaBlock64K(benchmark::State& state) {
  Snes* snes = bootMachine();
  for (auto _ : state) {
    setChannel(snes, 0, 0x00, 0x80, 0x0000, 0);
    snes_write(snes, 0x420B, 0x01);
    dma_handleDma(snes->dma, 8);
    dma_handleDma(snes->dma, 8);
  }
  state.SetBytesProcessed(state.iterations() * 65536);
  snes_free(snes);
}
BENCHMARK(BM_DmaBlock64K);

static void BM_HdmaFrame(benchmark::State& state) {
  Snes* snes = bootMachine();
  for (int c = 0; c < 4; c++) setChannel(snes, c, 0x04, 0x84, 0x1000 * (c + 1), 0);
  snes_write(snes, 0x420C, 0x0F);
  for (auto _ : state) {
    uint32_t frame = snes->frames;
    while (snes->frames == frame) snes_cpuIdle(snes, false);
  }
  state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  snes_free(snes);
}
BENCHMARK(BM_HdmaFrame);

BENCHMARK_MAIN();
