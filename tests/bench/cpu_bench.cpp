// The interpreter on the whole machine: frames of a busy loop of mixed instructions, reported as
// emulated master cycles a second and as a multiple of the console's own speed.
#include <benchmark/benchmark.h>

#include <chrono>

#include "snes.h"

extern const unsigned char asm_cpu_loop[];
extern const int asm_cpu_loop_size;

static const double masterCyclesPerSecond = 21477272.7;

static uint16_t ramWord(const Snes* snes, int adr) { return snes->ram[adr] | snes->ram[adr + 1] << 8; }

static void BM_InterpreterFrames(benchmark::State& state) {
  Snes* snes = snes_init();
  if (!snes_loadRom(snes, asm_cpu_loop, asm_cpu_loop_size)) {
    state.SkipWithError("image not accepted");
    snes_free(snes);
    return;
  }
  for (int i = 0; i < 5; i++) snes_runFrame(snes);
  uint64_t startCycles = snes->cycles;
  uint16_t passes = ramWord(snes, 0x60), nmis = ramWord(snes, 0x50);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) snes_runFrame(snes);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double rate = (double)(snes->cycles - startCycles) / seconds;
  if (ramWord(snes, 0x60) == passes || ramWord(snes, 0x50) == nmis) state.SkipWithError("the loop did not run");
  state.counters["master_cycles_per_s"] = rate;
  state.counters["realtime_ratio"] = rate / masterCyclesPerSecond;
  snes_free(snes);
}
BENCHMARK(BM_InterpreterFrames)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
