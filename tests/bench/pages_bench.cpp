// Page functions against the interpreter on the build's translated image (the test cartridge, or the
// native test program when the build translates none): the bot's input for the same frames, recorded
// once, is played from power-on by a machine that interprets everything and by one that runs page
// functions. Reports emulated frames per second of each, their ratio to real time (60.0988 frames a
// second), and at the end the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "diag.h"
#include "rc_rt.h"
#include "shell.h"
#include "snes.h"

namespace {

const uint32_t benchFrames = 3600;  // the scripted start and the first 1,200 frames of random play
const int runs = 2;                 // iterations of each benchmark, each on a machine from power-on
std::vector<uint16_t> g_botInput;
std::vector<Snes*> g_machines[2];  // made before timing starts: the loader prints its lines
double g_fps[2];

void playFrames(benchmark::State& state, CpuExecHook hook, int which) {
  double seconds = 0;
  uint64_t frames = 0;
  size_t next = 0;
  for (auto _ : state) {
    Snes* snes = g_machines[which][next++ % runs];
    auto start = std::chrono::steady_clock::now();
    for (uint32_t f = 0; f < benchFrames; f++) {
      applyButtons(snes, 1, g_botInput[f]);
      applyButtons(snes, 2, g_botInput[f]);
      runFrame(snes, hook);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += benchFrames;
  }
  g_fps[which] = frames / seconds;
  state.counters["fps"] = g_fps[which];
  state.counters["x_realtime"] = g_fps[which] / 60.0988;
}

void BM_Interpreter(benchmark::State& state) { playFrames(state, nullptr, 0); }
void BM_PageFunctions(benchmark::State& state) { playFrames(state, hookRecomp, 1); }

BENCHMARK(BM_Interpreter)->Unit(benchmark::kSecond)->Iterations(runs);
BENCHMARK(BM_PageFunctions)->Unit(benchmark::kSecond)->Iterations(runs);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!loadRom(ZRQ_BENCH_IMAGE)) return 1;
  for (int which = 0; which < 2; which++) {
    for (int i = 0; i < runs; i++) g_machines[which].push_back(newSnes());
  }
  for (uint32_t f = 0; f < benchFrames; f++) g_botInput.push_back(botButtons(f));
  benchmark::RunSpecifiedBenchmarks();
  if (g_fps[0] > 0 && g_fps[1] > 0) {
    printf("page functions: %.1f frames a second, interpreter: %.1f; ratio %.2f\n", g_fps[1], g_fps[0],
           g_fps[1] / g_fps[0]);
  }
  for (int which = 0; which < 2; which++) {
    for (Snes* snes : g_machines[which]) snes_free(snes);
  }
  benchmark::Shutdown();
  for (auto& machines : g_machines) {
    for (Snes* snes : machines) snes_free(snes);
  }
  return 0;
}
