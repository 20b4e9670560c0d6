// The runtime of the page functions: the generated tables that lead from a processor address to its
// page function, the instruction counters, the coverage map of what still ran interpreted, and the
// one frame function every mode runs the machine through.
//
// Entry points: runFrame, hookRecomp, hookTrace, rc_covAlloc, covMark, covWrite, rc_covFileName,
// rc_covIsFileName, rc_share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu.h"
#include "snes.h"

typedef bool (*RcChunkFn)(Cpu* cpu);

// Indexed by the program bank; each non-null entry is a table of 64 pages (pc >> 10).
extern const RcChunkFn* const rc_banks[256];
// Translated entries (instruction address and mode index pairs) in all page functions.
extern const int rc_insn_count;
// The CRC-32 of the image the page functions were translated from.
extern const uint32_t rc_image_crc;

// Translated instructions executed; every page function adds to it.
extern uint64_t rc_icount;
// hookRecomp calls handed to the interpreter at a ROM address / at any other address.
extern uint64_t g_missRom;
extern uint64_t g_missRam;
// One byte per 24-bit address; bit e*4 + xf*2 + mf set once an instruction ran there in that mode.
extern uint8_t* g_cov;
// Bits set in g_cov since the start.
extern uint64_t g_covNew;

// Whether a processor address counts as cartridge ROM: for the coverage map, the miss counters and
// the translator alike.
static inline bool isRomAddress(uint8_t bank, uint16_t adr) {
  if (bank == 0x7E || bank == 0x7F) return false;
  if (bank & 0x40) return true;
  return adr >= 0x8000;
}

// Runs one frame of the machine with `hook` offered every instruction (none: pure interpreter).
void runFrame(Snes* snes, CpuExecHook hook);
bool hookRecomp(Cpu* cpu);
bool hookTrace(Cpu* cpu);
// Allocates the empty coverage map; false when the memory is not there (nothing is recorded then).
bool rc_covAlloc(void);
void rc_covFree(void);
void covMark(Cpu* cpu);
// Writes the whole map as "%06x %d" lines when anything was recorded.
void covWrite(const char* path);
// The coverage files beside the program, "coverage/<kind>_<seconds>.txt", by the mode that writes them.
enum CovFile { COV_PLAY, COV_TRACE, COV_BENCH, COV_KINDS };
// The file's name for `kind` at `seconds`, relative to the program's folder; false when it does not fit.
bool rc_covFileName(char* out, size_t n, CovFile kind, uint32_t seconds);
// Whether `name`, without its folder, is the name of a coverage file of any kind.
bool rc_covIsFileName(const char* name);
// Percentage of all instructions run under hookRecomp that `part` counts; 0 before any.
double rc_share(uint64_t part);
