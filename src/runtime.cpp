// The page-function runtime: the dispatch hook that hands each instruction to its page function or
// to the interpreter, the coverage-only hook, the counters behind the shares the shell shows, the
// coverage map and its file, and runFrame, the frame function of every mode.
#include "rc_rt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files.h"

uint64_t rc_icount = 0;
uint64_t g_missRom = 0;
uint64_t g_missRam = 0;
uint8_t* g_cov = nullptr;
uint64_t g_covNew = 0;

static const uint32_t covSize = 0x1000000;

void runFrame(Snes* snes, CpuExecHook hook) {
  cpu_execHook = hook;
  snes_runFrame(snes);
  cpu_execHook = nullptr;
}

bool rc_covAlloc(void) {
  if (!g_cov) g_cov = (uint8_t*)calloc(covSize, 1);
  return g_cov != nullptr;
}

void rc_covFree(void) {
  free(g_cov);
  g_cov = nullptr;
}

void covMark(Cpu* cpu) {
  if (!g_cov || !isRomAddress(cpu->k, cpu->pc)) return;
  uint8_t bit = 1 << (cpu->e * 4 + cpu->xf * 2 + cpu->mf);
  uint8_t* cell = &g_cov[((uint32_t)cpu->k << 16) | cpu->pc];
  if (*cell & bit) return;
  *cell |= bit;
  g_covNew++;
}

void covWrite(const char* path) {
  if (g_covNew == 0 || !g_cov) return;
  // Written whole under a temporary name: a cut file under the real name would be refused whole by
  // the translator.
  FileOut out;
  char why[400];
  if (!path[0] || !file_begin(&out, path, "w", why, sizeof(why))) {
    printf("can't write %s\n", path);
    return;
  }
  int count = 0;
  for (uint32_t adr = 0; adr < covSize; adr++) {
    uint8_t cell = g_cov[adr];
    if (!cell) continue;
    for (int mode = 0; mode < 8; mode++) {
      if (cell & (1 << mode)) {
        fprintf(out.f, "%06x %d\n", adr, mode);
        count++;
      }
    }
  }
  // A full disk must not pass for a written file.
  if (!file_commit(&out, why, sizeof(why))) {
    printf("can't write %s\n", path);
    return;
  }
  printf("wrote %d coverage entries to %s\n", count, path);
}

// By the mode that writes them, as rc_covFileName forms and rc_covIsFileName recognises them.
static const char* const covKinds[] = {"play", "trace_bot", "bench"};
static_assert(sizeof(covKinds) / sizeof(covKinds[0]) == COV_KINDS, "a name for every kind of coverage file");

bool rc_covFileName(char* out, size_t n, CovFile kind, uint32_t seconds) {
  return (size_t)snprintf(out, n, "coverage/%s_%u.txt", covKinds[kind], seconds) < n;
}

bool rc_covIsFileName(const char* name) {
  for (const char* kind : covKinds) {
    size_t len = strlen(kind);
    if (strncmp(name, kind, len) != 0 || name[len] != '_') continue;
    const char* digits = name + len + 1;
    size_t count = strspn(digits, "0123456789");
    if (count > 0 && count <= 10 && !strcmp(digits + count, ".txt")) return true;
  }
  return false;
}

bool hookRecomp(Cpu* cpu) {
  const RcChunkFn* bank = rc_banks[cpu->k];
  if (bank) {
    RcChunkFn fn = bank[cpu->pc >> 10];
    if (fn && fn(cpu)) return true;
  }
  if (isRomAddress(cpu->k, cpu->pc)) {
    g_missRom++;
  } else {
    g_missRam++;
  }
  covMark(cpu);
  return false;
}

bool hookTrace(Cpu* cpu) {
  covMark(cpu);
  return false;
}

double rc_share(uint64_t part) {
  uint64_t total = rc_icount + g_missRom + g_missRam;
  return total ? 100.0 * (double)part / (double)total : 0.0;
}
