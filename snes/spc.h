// SPC700 sound processor: an interpreter that owns neither memory nor a clock. Every bus cycle goes
// through the three handlers of its owner (the sound unit), one sound cycle each, so an instruction's
// accesses and idles are its timing. spc_runOpcode performs one step: the reset sequence, one idle
// cycle of a stopped processor, or one instruction.
#pragma once
#include <cstdint>

#include "statehandler.h"

typedef uint8_t (*SpcReadHandler)(void* mem, uint16_t adr);
typedef void (*SpcWriteHandler)(void* mem, uint16_t adr, uint8_t val);
typedef void (*SpcIdleHandler)(void* mem, bool waiting);

struct Spc;

Spc* spc_init(void* mem, SpcReadHandler read, SpcWriteHandler write, SpcIdleHandler idle);
void spc_free(Spc* spc);
void spc_reset(Spc* spc, bool hard);
void spc_runOpcode(Spc* spc);
void spc_handleState(Spc* spc, StateHandler* sh);

struct Spc {
  void* mem;  // owner's context, first argument of every handler
  SpcReadHandler read;
  SpcWriteHandler write;
  SpcIdleHandler idle;
  uint8_t a;
  uint8_t x;
  uint8_t y;
  uint8_t sp;   // stack at $0100 + sp
  uint16_t pc;
  bool c;  // PSW bit 0, carry
  bool z;  // PSW bit 1, zero
  bool v;  // PSW bit 6, overflow
  bool n;  // PSW bit 7, negative
  bool i;  // PSW bit 2, interrupt enable (nothing interrupts)
  bool h;  // PSW bit 3, half carry
  bool p;  // PSW bit 5, direct page at $0100
  bool b;  // PSW bit 4, break
  bool stopped;      // SLEEP or STOP ran; only a reset ends it
  bool resetWanted;  // the next step runs the reset sequence
};
