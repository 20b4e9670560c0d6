// The runtime of the page functions: the generated tables that lead from a processor address to its
// page function, the instruction counter every page function advances, and the shell's hooks.
#pragma once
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

// Translated instructions executed; defined by the shell.
extern uint64_t rc_icount;

bool hookRecomp(Cpu* cpu);
bool hookTrace(Cpu* cpu);
bool isRomAddress(uint8_t bank, uint16_t adr);
void covMark(Cpu* cpu);
void covWrite(const char* path);
