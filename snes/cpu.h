// The 65816 main processor: an interpreter that owns neither memory nor a clock. Every bus cycle goes
// through the three callbacks of its owner; cpu_runOpcode performs one step (reset sequence, one idle
// of a waiting or stopped processor, one interrupt entry, or one instruction), offering each
// instruction boundary to cpu_execHook first.
#pragma once
#include <cstdint>

#include "statehandler.h"

typedef uint8_t (*CpuReadHandler)(void* mem, uint32_t adr);
typedef void (*CpuWriteHandler)(void* mem, uint32_t adr, uint8_t val);
typedef void (*CpuIdleHandler)(void* mem, bool waiting);

struct Cpu {
  void* mem;  // owner's context, first argument of every callback
  CpuReadHandler read;
  CpuWriteHandler write;
  CpuIdleHandler idle;
  uint16_t a;
  uint16_t x;
  uint16_t y;
  uint16_t sp;
  uint16_t pc;
  uint16_t dp;
  uint8_t k;   // program bank
  uint8_t db;  // data bank
  bool c;
  bool z;
  bool v;
  bool n;
  bool i;
  bool d;
  bool xf;  // index registers 8 bits
  bool mf;  // accumulator and memory 8 bits
  bool e;   // emulation mode
  bool waiting;
  bool stopped;
  bool irqWanted;    // level of the IRQ line
  bool nmiWanted;    // latched NMI request
  bool intWanted;    // result of the last interrupt poll
  bool resetWanted;  // reset sequence due at the next step
};

typedef bool (*CpuExecHook)(Cpu* cpu);
extern CpuExecHook cpu_execHook;

Cpu* cpu_init(void* mem, CpuReadHandler read, CpuWriteHandler write, CpuIdleHandler idle);
void cpu_free(Cpu* cpu);
void cpu_reset(Cpu* cpu, bool hard);
void cpu_handleState(Cpu* cpu, StateHandler* sh);
void cpu_runOpcode(Cpu* cpu);
void cpu_nmi(Cpu* cpu);
void cpu_setIrq(Cpu* cpu, bool state);
