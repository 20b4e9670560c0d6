// The main processor's helper section, shared word for word by the interpreter (snes/cpu.cpp) and by
// every generated page function: bus, stack and status helpers, the addressing routines and the
// operation helpers, and the routines of the control, stack and register instructions. Each performs
// its bus cycles, and its single interrupt poll, in a fixed order that both sides rely on, so an
// instruction costs the same cycles whichever of them runs it. Where an instruction's operand bytes
// come into it, one body takes them fetched (the interpreter) or given (the page functions, through
// the rc_ routines, whose values the translator supplies).
// Everything is file-local: each translation unit gets its own copy and nothing links across. The
// interpreter inlines the helpers (one handler each); so do the generated files, whose instructions
// run through routines of the file that each serve every instruction of one shape
// (RC_SHARED_NOINLINE keeps those out of line, so a page holds one call per instruction).
#pragma once
#include <cstdint>

#include "cpu.h"

#if defined(RC_PAGE_FUNCTIONS) && defined(__clang__)
#define RC_SHARED_NOINLINE __attribute__((noinline))
#elif defined(RC_PAGE_FUNCTIONS)
// No specialised copies either: one body per routine and file, taking its values as they come.
#define RC_SHARED_NOINLINE __attribute__((noinline, noclone))
#else
#define RC_SHARED_NOINLINE
#endif

// Bus and poll.

static inline uint8_t cpu_read(Cpu* cpu, uint32_t adr) { return cpu->read(cpu->mem, adr); }
static inline void cpu_write(Cpu* cpu, uint32_t adr, uint8_t val) { cpu->write(cpu->mem, adr, val); }
static inline void cpu_idle(Cpu* cpu) { cpu->idle(cpu->mem, false); }
static inline void cpu_idleWait(Cpu* cpu) { cpu->idle(cpu->mem, true); }

static inline void cpu_checkInt(Cpu* cpu) { cpu->intWanted = cpu->nmiWanted || (cpu->irqWanted && !cpu->i); }

static inline uint8_t cpu_readOpcode(Cpu* cpu) {
  uint8_t val = cpu_read(cpu, ((uint32_t)cpu->k << 16) | cpu->pc);
  cpu->pc++;
  return val;
}

static inline uint16_t cpu_readOpcodeWord(Cpu* cpu, bool intCheck) {
  uint8_t low = cpu_readOpcode(cpu);
  if (intCheck) cpu_checkInt(cpu);
  return low | (cpu_readOpcode(cpu) << 8);
}

static inline uint16_t cpu_readWord(Cpu* cpu, uint32_t adrl, uint32_t adrh, bool intCheck) {
  uint8_t low = cpu_read(cpu, adrl);
  if (intCheck) cpu_checkInt(cpu);
  return low | (cpu_read(cpu, adrh) << 8);
}

static inline void cpu_writeWord(Cpu* cpu, uint32_t adrl, uint32_t adrh, uint16_t value, bool reversed,
                                 bool intCheck) {
  if (reversed) {
    cpu_write(cpu, adrh, value >> 8);
    if (intCheck) cpu_checkInt(cpu);
    cpu_write(cpu, adrl, value & 0xff);
  } else {
    cpu_write(cpu, adrl, value & 0xff);
    if (intCheck) cpu_checkInt(cpu);
    cpu_write(cpu, adrh, value >> 8);
  }
}

// Stack: always bank 0; in emulation mode every byte moved keeps sp in page 1.

static inline void cpu_pushByte(Cpu* cpu, uint8_t value) {
  cpu_write(cpu, cpu->sp, value);
  cpu->sp--;
  if (cpu->e) cpu->sp = 0x100 | (cpu->sp & 0xff);
}

static inline uint8_t cpu_pullByte(Cpu* cpu) {
  cpu->sp++;
  if (cpu->e) cpu->sp = 0x100 | (cpu->sp & 0xff);
  return cpu_read(cpu, cpu->sp);
}

static inline void cpu_pushWord(Cpu* cpu, uint16_t value, bool intCheck) {
  cpu_pushByte(cpu, value >> 8);
  if (intCheck) cpu_checkInt(cpu);
  cpu_pushByte(cpu, value & 0xff);
}

static inline uint16_t cpu_pullWord(Cpu* cpu, bool intCheck) {
  uint8_t low = cpu_pullByte(cpu);
  if (intCheck) cpu_checkInt(cpu);
  return low | (cpu_pullByte(cpu) << 8);
}

// Status byte P: n v mf xf d i z c, bit 7 to bit 0.

static inline uint8_t cpu_getFlags(Cpu* cpu) {
  return cpu->n << 7 | cpu->v << 6 | cpu->mf << 5 | cpu->xf << 4 | cpu->d << 3 | cpu->i << 2 | cpu->z << 1 |
         cpu->c;
}

static inline void cpu_setFlags(Cpu* cpu, uint8_t val) {
  cpu->n = val & 0x80;
  cpu->v = val & 0x40;
  cpu->mf = val & 0x20;
  cpu->xf = val & 0x10;
  cpu->d = val & 0x08;
  cpu->i = val & 0x04;
  cpu->z = val & 0x02;
  cpu->c = val & 0x01;
  if (cpu->e) {
    cpu->mf = true;
    cpu->xf = true;
    cpu->sp = 0x100 | (cpu->sp & 0xff);
  }
  if (cpu->xf) {
    cpu->x &= 0xff;
    cpu->y &= 0xff;
  }
}

static inline void cpu_setZN(Cpu* cpu, uint16_t value, bool byte) {
  if (byte) {
    cpu->z = (value & 0xff) == 0;
    cpu->n = value & 0x80;
  } else {
    cpu->z = value == 0;
    cpu->n = value & 0x8000;
  }
}

// The interrupt entry after its dummy opcode read. The vector is chosen after the pushes, so an NMI
// raised during them takes over an entry that began for an IRQ.
static inline void cpu_doInterrupt(Cpu* cpu) {
  cpu_idle(cpu);
  cpu_pushByte(cpu, cpu->k);
  cpu_pushByte(cpu, cpu->pc >> 8);
  cpu_pushByte(cpu, cpu->pc & 0xff);
  cpu_pushByte(cpu, cpu_getFlags(cpu));
  cpu->i = true;
  cpu->d = false;
  cpu->k = 0;
  cpu->intWanted = false;
  if (cpu->nmiWanted) {
    cpu->nmiWanted = false;
    cpu->pc = cpu_readWord(cpu, 0xffea, 0xffeb, false);
  } else {
    cpu->pc = cpu_readWord(cpu, 0xffee, 0xffef, false);
  }
}

// Registers at their width: A with mf (8 bits: the high byte stays), x and y with xf (8 bits: high
// byte 0). The setters also set Z and N from the value at that width.

static inline uint16_t cpu_acc(Cpu* cpu) { return cpu->mf ? cpu->a & 0xff : cpu->a; }

static inline void cpu_setA(Cpu* cpu, uint16_t value) {
  if (cpu->mf) {
    cpu->a = (cpu->a & 0xff00) | (value & 0xff);
  } else {
    cpu->a = value;
  }
  cpu_setZN(cpu, value, cpu->mf);
}

static inline void cpu_setX(Cpu* cpu, uint16_t value) {
  cpu->x = cpu->xf ? value & 0xff : value;
  cpu_setZN(cpu, value, cpu->xf);
}

static inline void cpu_setY(Cpu* cpu, uint16_t value) {
  cpu->y = cpu->xf ? value & 0xff : value;
  cpu_setZN(cpu, value, cpu->xf);
}

// The page functions' fetches. A page function knows every instruction-stream byte from the image,
// so each fetch becomes a bus read at the byte's constant address whose value is not used: the cycle
// happens exactly as the interpreter's fetch, and the value is the translator's constant.

// The address of instruction byte i from the first operand byte: the bank stays, the offset wraps.
static inline uint32_t rc_fa(uint32_t fa, int i) { return (fa & 0xff0000) | ((fa + i) & 0xffff); }

static inline uint8_t rc_f8(Cpu* cpu, uint32_t fa, uint8_t v) {
  cpu_read(cpu, fa);
  return v;
}

static inline uint16_t rc_f16(Cpu* cpu, uint32_t fa, uint16_t v, bool intCheck) {
  cpu_read(cpu, fa);
  if (intCheck) cpu_checkInt(cpu);
  cpu_read(cpu, rc_fa(fa, 1));
  return v;
}

// An instruction's operand bytes, fetched or given, for the routines that both sides run. The
// interpreter passes cpu_fetched, and each fetch reads k:pc; a page function passes rc_given with the
// operand value (first byte lowest) and the address of its first byte, and each fetch becomes a read
// there whose value is not used. Either way the bus sees the same cycle, and pc holds the next
// instruction's address once the last byte is fetched.

struct CpuOperand {
  bool given;
  uint32_t fa;  // given: the address of the first operand byte
  uint32_t v;   // given: the operand bytes
};

static constexpr CpuOperand cpu_fetched = {false, 0, 0};

// What takes an operand is always inlined: where the operand comes from is then settled at each
// call, so the interpreter's fetch stays the plain read at k:pc and a page function's the read at a
// constant address, and neither pays for the other's way.
#define CPU_OPERAND_INLINE inline __attribute__((always_inline))

static inline CpuOperand rc_given(uint32_t fa, uint32_t v) { return {true, fa, v}; }

// Operand byte i (0: the first), the bytes being taken in order.
static CPU_OPERAND_INLINE uint8_t cpu_fetch8(Cpu* cpu, CpuOperand o, int i) {
  if (!o.given) return cpu_readOpcode(cpu);
  return rc_f8(cpu, rc_fa(o.fa, i), (uint8_t)(o.v >> (8 * i)));
}

// Operand bytes 0 and 1, with a poll between them when intCheck.
static CPU_OPERAND_INLINE uint16_t cpu_fetch16(Cpu* cpu, CpuOperand o, bool intCheck) {
  if (!o.given) return cpu_readOpcodeWord(cpu, intCheck);
  return rc_f16(cpu, o.fa, (uint16_t)o.v, intCheck);
}

// The 16-bit address of operand byte i, where the interpreter's pc stands before fetching it.
static CPU_OPERAND_INLINE uint16_t cpu_operandPc(Cpu* cpu, CpuOperand o, int i) {
  return o.given ? (uint16_t)(o.fa + i) : cpu->pc;
}

// Addressing routines: each returns the address of the operand's high byte and stores that of its low
// byte in *low. Direct-page and stack-relative offsets wrap inside bank 0, each byte address by
// itself; data-bank and long addresses carry into the next bank. Each mode has one body that takes
// its operand fetched or given: the interpreter's cpu_adr routine fetches, the rc_adr routine of the
// page functions gives.

static inline uint32_t cpu_adrImm(Cpu* cpu, uint32_t* low, bool xFlag) {
  *low = ((uint32_t)cpu->k << 16) | cpu->pc;
  if (xFlag ? cpu->xf : cpu->mf) {
    cpu->pc++;
    return 0;
  }
  uint32_t high = ((uint32_t)cpu->k << 16) | ((cpu->pc + 1) & 0xffff);
  cpu->pc += 2;
  return high;
}

// The second cycle of a two-cycle implied instruction: a wanted interrupt turns the idle into a read.
static inline void cpu_adrImp(Cpu* cpu) {
  cpu_checkInt(cpu);
  if (cpu->intWanted) {
    cpu_read(cpu, ((uint32_t)cpu->k << 16) | cpu->pc);
  } else {
    cpu_idle(cpu);
  }
}

static CPU_OPERAND_INLINE uint32_t cpu_adrDpOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  uint8_t off = cpu_fetch8(cpu, o, 0);
  if (cpu->dp & 0xff) cpu_idle(cpu);
  *low = (cpu->dp + off) & 0xffff;
  return (cpu->dp + off + 1) & 0xffff;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrDpIndexed(Cpu* cpu, CpuOperand o, uint32_t* low, uint16_t index) {
  uint8_t off = cpu_fetch8(cpu, o, 0);
  if (cpu->dp & 0xff) cpu_idle(cpu);
  cpu_idle(cpu);
  *low = (cpu->dp + off + index) & 0xffff;
  return (cpu->dp + off + index + 1) & 0xffff;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrSrOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  uint8_t off = cpu_fetch8(cpu, o, 0);
  cpu_idle(cpu);
  *low = (cpu->sp + off) & 0xffff;
  return (cpu->sp + off + 1) & 0xffff;
}

// The 16-bit pointer at base in bank 0, its second byte wrapping to 00:0000.
static inline uint16_t cpu_readPointer(Cpu* cpu, uint32_t base) {
  return cpu_readWord(cpu, base & 0xffff, (base + 1) & 0xffff, false);
}

static CPU_OPERAND_INLINE uint32_t cpu_adrIdpOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  uint8_t off = cpu_fetch8(cpu, o, 0);
  if (cpu->dp & 0xff) cpu_idle(cpu);
  uint16_t p = cpu_readPointer(cpu, cpu->dp + off);
  *low = ((uint32_t)cpu->db << 16) + p;
  return (*low + 1) & 0xffffff;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrIdxOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  uint8_t off = cpu_fetch8(cpu, o, 0);
  if (cpu->dp & 0xff) cpu_idle(cpu);
  cpu_idle(cpu);
  uint16_t p = cpu_readPointer(cpu, cpu->dp + off + cpu->x);
  *low = ((uint32_t)cpu->db << 16) + p;
  return (*low + 1) & 0xffffff;
}

// Indexed by an index register on a 16-bit base in the data bank: the extra cycle comes with a store,
// a 16-bit index or a carry out of the base's low byte.
static inline uint32_t cpu_indexData(Cpu* cpu, uint32_t* low, uint16_t base, uint16_t index, bool write) {
  if (write || !cpu->xf || (base >> 8) != ((base + index) >> 8)) cpu_idle(cpu);
  *low = (((uint32_t)cpu->db << 16) + base + index) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrIdyOf(Cpu* cpu, CpuOperand o, uint32_t* low, bool write) {
  uint8_t off = cpu_fetch8(cpu, o, 0);
  if (cpu->dp & 0xff) cpu_idle(cpu);
  uint16_t p = cpu_readPointer(cpu, cpu->dp + off);
  return cpu_indexData(cpu, low, p, cpu->y, write);
}

static CPU_OPERAND_INLINE uint32_t cpu_adrIsyOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  uint8_t off = cpu_fetch8(cpu, o, 0);
  cpu_idle(cpu);
  uint16_t p = cpu_readPointer(cpu, cpu->sp + off);
  cpu_idle(cpu);
  *low = (((uint32_t)cpu->db << 16) + p + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

// The 24-bit pointer of [d] and [d],Y.
static CPU_OPERAND_INLINE uint32_t cpu_readLongPointer(Cpu* cpu, CpuOperand o) {
  uint8_t off = cpu_fetch8(cpu, o, 0);
  if (cpu->dp & 0xff) cpu_idle(cpu);
  uint32_t p = cpu_readPointer(cpu, cpu->dp + off);
  return p | (uint32_t)cpu_read(cpu, (cpu->dp + off + 2) & 0xffff) << 16;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrIdlOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  *low = cpu_readLongPointer(cpu, o);
  return (*low + 1) & 0xffffff;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrIlyOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  *low = (cpu_readLongPointer(cpu, o) + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrAbsOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  uint16_t a = cpu_fetch16(cpu, o, false);
  *low = ((uint32_t)cpu->db << 16) + a;
  return (*low + 1) & 0xffffff;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrAbxOf(Cpu* cpu, CpuOperand o, uint32_t* low, bool write) {
  uint16_t a = cpu_fetch16(cpu, o, false);
  return cpu_indexData(cpu, low, a, cpu->x, write);
}

static CPU_OPERAND_INLINE uint32_t cpu_adrAbyOf(Cpu* cpu, CpuOperand o, uint32_t* low, bool write) {
  uint16_t a = cpu_fetch16(cpu, o, false);
  return cpu_indexData(cpu, low, a, cpu->y, write);
}

static CPU_OPERAND_INLINE uint32_t cpu_adrAblOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  uint32_t a = cpu_fetch16(cpu, o, false);
  *low = a | (uint32_t)cpu_fetch8(cpu, o, 2) << 16;
  return (*low + 1) & 0xffffff;
}

static CPU_OPERAND_INLINE uint32_t cpu_adrAlxOf(Cpu* cpu, CpuOperand o, uint32_t* low) {
  uint32_t a = cpu_fetch16(cpu, o, false);
  *low = ((a | (uint32_t)cpu_fetch8(cpu, o, 2) << 16) + cpu->x) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

// The interpreter's addressing routines, which fetch.
static inline uint32_t cpu_adrDp(Cpu* cpu, uint32_t* low) { return cpu_adrDpOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrDpx(Cpu* cpu, uint32_t* low) { return cpu_adrDpIndexed(cpu, cpu_fetched, low, cpu->x); }
static inline uint32_t cpu_adrDpy(Cpu* cpu, uint32_t* low) { return cpu_adrDpIndexed(cpu, cpu_fetched, low, cpu->y); }
static inline uint32_t cpu_adrSr(Cpu* cpu, uint32_t* low) { return cpu_adrSrOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrIdp(Cpu* cpu, uint32_t* low) { return cpu_adrIdpOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrIdx(Cpu* cpu, uint32_t* low) { return cpu_adrIdxOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrIdy(Cpu* cpu, uint32_t* low, bool write) {
  return cpu_adrIdyOf(cpu, cpu_fetched, low, write);
}
static inline uint32_t cpu_adrIsy(Cpu* cpu, uint32_t* low) { return cpu_adrIsyOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrIdl(Cpu* cpu, uint32_t* low) { return cpu_adrIdlOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrIly(Cpu* cpu, uint32_t* low) { return cpu_adrIlyOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrAbs(Cpu* cpu, uint32_t* low) { return cpu_adrAbsOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrAbx(Cpu* cpu, uint32_t* low, bool write) {
  return cpu_adrAbxOf(cpu, cpu_fetched, low, write);
}
static inline uint32_t cpu_adrAby(Cpu* cpu, uint32_t* low, bool write) {
  return cpu_adrAbyOf(cpu, cpu_fetched, low, write);
}
static inline uint32_t cpu_adrAbl(Cpu* cpu, uint32_t* low) { return cpu_adrAblOf(cpu, cpu_fetched, low); }
static inline uint32_t cpu_adrAlx(Cpu* cpu, uint32_t* low) { return cpu_adrAlxOf(cpu, cpu_fetched, low); }

// The operation helper reads the immediate bytes through the bus, as in the interpreter.
static inline uint32_t rc_adrImm(Cpu* cpu, uint32_t fa, uint16_t v, uint32_t* low, bool xFlag) {
  *low = fa;
  return (xFlag ? cpu->xf : cpu->mf) ? 0 : rc_fa(fa, 1);
}

// The page functions' addressing routines, which give their operand.
static inline uint32_t rc_adrDp(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrDpOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrDpx(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrDpIndexed(cpu, rc_given(fa, v), low, cpu->x);
}
static inline uint32_t rc_adrDpy(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrDpIndexed(cpu, rc_given(fa, v), low, cpu->y);
}
static inline uint32_t rc_adrSr(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrSrOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrIdp(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrIdpOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrIdx(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrIdxOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrIdy(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low, bool write) {
  return cpu_adrIdyOf(cpu, rc_given(fa, v), low, write);
}
static inline uint32_t rc_adrIsy(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrIsyOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrIdl(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrIdlOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrIly(Cpu* cpu, uint32_t fa, uint8_t v, uint32_t* low) {
  return cpu_adrIlyOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrAbs(Cpu* cpu, uint32_t fa, uint16_t v, uint32_t* low) {
  return cpu_adrAbsOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrAbx(Cpu* cpu, uint32_t fa, uint16_t v, uint32_t* low, bool write) {
  return cpu_adrAbxOf(cpu, rc_given(fa, v), low, write);
}
static inline uint32_t rc_adrAby(Cpu* cpu, uint32_t fa, uint16_t v, uint32_t* low, bool write) {
  return cpu_adrAbyOf(cpu, rc_given(fa, v), low, write);
}
static inline uint32_t rc_adrAbl(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  return cpu_adrAblOf(cpu, rc_given(fa, v), low);
}
static inline uint32_t rc_adrAlx(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  return cpu_adrAlxOf(cpu, rc_given(fa, v), low);
}

// Operands. 8 bits: poll, then the one access. 16 bits: low byte, poll, high byte.

static inline uint16_t cpu_readOperand(Cpu* cpu, uint32_t low, uint32_t high, bool byte) {
  if (byte) {
    cpu_checkInt(cpu);
    return cpu_read(cpu, low);
  }
  return cpu_readWord(cpu, low, high, true);
}

static inline void cpu_writeOperand(Cpu* cpu, uint32_t low, uint32_t high, uint16_t value, bool byte) {
  if (byte) {
    cpu_checkInt(cpu);
    cpu_write(cpu, low, value & 0xff);
  } else {
    cpu_writeWord(cpu, low, high, value, false, true);
  }
}

// Read operations.

static inline void cpu_ora(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_setA(cpu, cpu_acc(cpu) | cpu_readOperand(cpu, low, high, cpu->mf));
}

static inline void cpu_and(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_setA(cpu, cpu_acc(cpu) & cpu_readOperand(cpu, low, high, cpu->mf));
}

static inline void cpu_eor(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_setA(cpu, cpu_acc(cpu) ^ cpu_readOperand(cpu, low, high, cpu->mf));
}

static inline void cpu_lda(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_setA(cpu, cpu_readOperand(cpu, low, high, cpu->mf));
}

static inline void cpu_ldx(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_setX(cpu, cpu_readOperand(cpu, low, high, cpu->xf));
}

static inline void cpu_ldy(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_setY(cpu, cpu_readOperand(cpu, low, high, cpu->xf));
}

// reg minus v as the complement sum with carry in; C is its carry out.
static inline void cpu_compare(Cpu* cpu, uint16_t reg, uint16_t v, bool byte) {
  int mask = byte ? 0xff : 0xffff;
  int r = (reg & mask) + (~v & mask) + 1;
  cpu->c = r > mask;
  cpu_setZN(cpu, r, byte);
}

static inline void cpu_cmp(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare(cpu, cpu->a, cpu_readOperand(cpu, low, high, cpu->mf), cpu->mf);
}

static inline void cpu_cpx(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare(cpu, cpu->x, cpu_readOperand(cpu, low, high, cpu->xf), cpu->xf);
}

static inline void cpu_cpy(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare(cpu, cpu->y, cpu_readOperand(cpu, low, high, cpu->xf), cpu->xf);
}

static inline void cpu_bit(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t v = cpu_readOperand(cpu, low, high, cpu->mf);
  uint16_t top = cpu->mf ? 0x80 : 0x8000;
  cpu->z = (cpu_acc(cpu) & v) == 0;
  cpu->n = v & top;
  cpu->v = v & (top >> 1);
}

// A + v + C. Decimal mode adds digit by digit: a digit sum of ten or more is corrected and carries
// into the next; the top digit is corrected after V is taken.
static inline void cpu_adc(Cpu* cpu, uint32_t low, uint32_t high) {
  bool byte = cpu->mf;
  int v = cpu_readOperand(cpu, low, high, byte);
  int a = cpu_acc(cpu);
  int top = byte ? 0x80 : 0x8000;
  int r;
  if (cpu->d) {
    int topShift = byte ? 4 : 12;
    r = cpu->c;
    for (int sh = 0; sh < topShift; sh += 4) {
      r += (a & (0xf << sh)) + (v & (0xf << sh));
      if (r >= (0xa << sh)) r = ((r + (0x6 << sh)) & ((0x10 << sh) - 1)) + (0x10 << sh);
    }
    r += (a & (0xf << topShift)) + (v & (0xf << topShift));
  } else {
    r = a + v + cpu->c;
  }
  cpu->v = (~(a ^ v) & (v ^ r) & top) != 0;
  if (cpu->d && r > (byte ? 0x9f : 0x9fff)) r += byte ? 0x60 : 0x6000;
  cpu->c = r > (byte ? 0xff : 0xffff);
  cpu_setA(cpu, r);
}

// A + NOT v + C. Decimal mode corrects each digit that borrowed (no carry out of it), dropping the
// borrow where the correction goes below zero; the top digit is corrected after V is taken.
static inline void cpu_sbc(Cpu* cpu, uint32_t low, uint32_t high) {
  bool byte = cpu->mf;
  int mask = byte ? 0xff : 0xffff;
  int v = ~cpu_readOperand(cpu, low, high, byte) & mask;
  int a = cpu_acc(cpu);
  int top = byte ? 0x80 : 0x8000;
  int r;
  if (cpu->d) {
    int topShift = byte ? 4 : 12;
    r = cpu->c;
    for (int sh = 0; sh < topShift; sh += 4) {
      r += (a & (0xf << sh)) + (v & (0xf << sh));
      if (r <= (0x10 << sh) - 1) {
        int t = r - (0x6 << sh);
        r = t & (t < 0 ? (0x10 << sh) - 1 : (0x20 << sh) - 1);
      }
    }
    r += (a & (0xf << topShift)) + (v & (0xf << topShift));
  } else {
    r = a + v + cpu->c;
  }
  cpu->v = (~(a ^ v) & (v ^ r) & top) != 0;
  if (cpu->d && r < mask + 1) r -= byte ? 0x60 : 0x6000;
  cpu->c = r > mask;
  cpu_setA(cpu, r);
}

// Store operations.

static inline void cpu_sta(Cpu* cpu, uint32_t low, uint32_t high) { cpu_writeOperand(cpu, low, high, cpu->a, cpu->mf); }
static inline void cpu_stx(Cpu* cpu, uint32_t low, uint32_t high) { cpu_writeOperand(cpu, low, high, cpu->x, cpu->xf); }
static inline void cpu_sty(Cpu* cpu, uint32_t low, uint32_t high) { cpu_writeOperand(cpu, low, high, cpu->y, cpu->xf); }
static inline void cpu_stz(Cpu* cpu, uint32_t low, uint32_t high) { cpu_writeOperand(cpu, low, high, 0, cpu->mf); }

// Modifications of a value at a width, setting the flags; shared by the memory and accumulator forms.

static inline uint16_t cpu_opAsl(Cpu* cpu, uint16_t v, bool byte) {
  cpu->c = v & (byte ? 0x80 : 0x8000);
  uint16_t r = v << 1;
  cpu_setZN(cpu, r, byte);
  return r;
}

static inline uint16_t cpu_opLsr(Cpu* cpu, uint16_t v, bool byte) {
  cpu->c = v & 1;
  uint16_t r = v >> 1;
  cpu_setZN(cpu, r, byte);
  return r;
}

static inline uint16_t cpu_opRol(Cpu* cpu, uint16_t v, bool byte) {
  uint16_t r = (v << 1) | cpu->c;
  cpu->c = v & (byte ? 0x80 : 0x8000);
  cpu_setZN(cpu, r, byte);
  return r;
}

static inline uint16_t cpu_opRor(Cpu* cpu, uint16_t v, bool byte) {
  uint16_t r = (v >> 1) | (cpu->c ? (byte ? 0x80 : 0x8000) : 0);
  cpu->c = v & 1;
  cpu_setZN(cpu, r, byte);
  return r;
}

static inline uint16_t cpu_opInc(Cpu* cpu, uint16_t v, bool byte) {
  uint16_t r = v + 1;
  cpu_setZN(cpu, r, byte);
  return r;
}

static inline uint16_t cpu_opDec(Cpu* cpu, uint16_t v, bool byte) {
  uint16_t r = v - 1;
  cpu_setZN(cpu, r, byte);
  return r;
}

static inline uint16_t cpu_opTsb(Cpu* cpu, uint16_t v, bool byte) {
  cpu->z = (cpu_acc(cpu) & v) == 0;
  return v | cpu_acc(cpu);
}

static inline uint16_t cpu_opTrb(Cpu* cpu, uint16_t v, bool byte) {
  cpu->z = (cpu_acc(cpu) & v) == 0;
  return v & ~cpu_acc(cpu);
}

typedef uint16_t (*CpuModifyOp)(Cpu* cpu, uint16_t v, bool byte);

// Read-modify-write at the width of mf. 16 bits: the high byte goes back first.
static inline void cpu_modify(Cpu* cpu, uint32_t low, uint32_t high, CpuModifyOp op) {
  if (cpu->mf) {
    uint8_t v = cpu_read(cpu, low);
    cpu_idle(cpu);
    uint8_t r = op(cpu, v, true) & 0xff;
    cpu_checkInt(cpu);
    cpu_write(cpu, low, r);
  } else {
    uint16_t v = cpu_readWord(cpu, low, high, false);
    cpu_idle(cpu);
    cpu_writeWord(cpu, low, high, op(cpu, v, false), true, true);
  }
}

static inline void cpu_asl(Cpu* cpu, uint32_t low, uint32_t high) { cpu_modify(cpu, low, high, cpu_opAsl); }
static inline void cpu_lsr(Cpu* cpu, uint32_t low, uint32_t high) { cpu_modify(cpu, low, high, cpu_opLsr); }
static inline void cpu_rol(Cpu* cpu, uint32_t low, uint32_t high) { cpu_modify(cpu, low, high, cpu_opRol); }
static inline void cpu_ror(Cpu* cpu, uint32_t low, uint32_t high) { cpu_modify(cpu, low, high, cpu_opRor); }
static inline void cpu_inc(Cpu* cpu, uint32_t low, uint32_t high) { cpu_modify(cpu, low, high, cpu_opInc); }
static inline void cpu_dec(Cpu* cpu, uint32_t low, uint32_t high) { cpu_modify(cpu, low, high, cpu_opDec); }
static inline void cpu_tsb(Cpu* cpu, uint32_t low, uint32_t high) { cpu_modify(cpu, low, high, cpu_opTsb); }
static inline void cpu_trb(Cpu* cpu, uint32_t low, uint32_t high) { cpu_modify(cpu, low, high, cpu_opTrb); }

// The accumulator forms (ASL A and its kin) at the width of mf.
static inline void cpu_modifyA(Cpu* cpu, CpuModifyOp op) { cpu_setA(cpu, op(cpu, cpu_acc(cpu), cpu->mf)); }

// The control, stack and register instructions: one routine each, which the interpreter's opcode
// table and the page functions both call.

// Register operations of the two-cycle implied instructions, after cpu_adrImp.

static inline void cpu_clc(Cpu* cpu) { cpu->c = false; }
static inline void cpu_sec(Cpu* cpu) { cpu->c = true; }
static inline void cpu_cli(Cpu* cpu) { cpu->i = false; }
static inline void cpu_sei(Cpu* cpu) { cpu->i = true; }
static inline void cpu_cld(Cpu* cpu) { cpu->d = false; }
static inline void cpu_sed(Cpu* cpu) { cpu->d = true; }
static inline void cpu_clv(Cpu* cpu) { cpu->v = false; }
static inline void cpu_aslA(Cpu* cpu) { cpu_modifyA(cpu, cpu_opAsl); }
static inline void cpu_lsrA(Cpu* cpu) { cpu_modifyA(cpu, cpu_opLsr); }
static inline void cpu_rolA(Cpu* cpu) { cpu_modifyA(cpu, cpu_opRol); }
static inline void cpu_rorA(Cpu* cpu) { cpu_modifyA(cpu, cpu_opRor); }
static inline void cpu_incA(Cpu* cpu) { cpu_modifyA(cpu, cpu_opInc); }
static inline void cpu_decA(Cpu* cpu) { cpu_modifyA(cpu, cpu_opDec); }
static inline void cpu_inx(Cpu* cpu) { cpu_setX(cpu, cpu->x + 1); }
static inline void cpu_iny(Cpu* cpu) { cpu_setY(cpu, cpu->y + 1); }
static inline void cpu_dex(Cpu* cpu) { cpu_setX(cpu, cpu->x - 1); }
static inline void cpu_dey(Cpu* cpu) { cpu_setY(cpu, cpu->y - 1); }
static inline void cpu_tax(Cpu* cpu) { cpu_setX(cpu, cpu->a); }
static inline void cpu_tay(Cpu* cpu) { cpu_setY(cpu, cpu->a); }
static inline void cpu_txa(Cpu* cpu) { cpu_setA(cpu, cpu->x); }
static inline void cpu_tya(Cpu* cpu) { cpu_setA(cpu, cpu->y); }
static inline void cpu_txy(Cpu* cpu) { cpu_setY(cpu, cpu->x); }
static inline void cpu_tyx(Cpu* cpu) { cpu_setX(cpu, cpu->y); }
static inline void cpu_tsx(Cpu* cpu) { cpu_setX(cpu, cpu->sp); }
static inline void cpu_txs(Cpu* cpu) { cpu->sp = cpu->x; }
static inline void cpu_tcs(Cpu* cpu) { cpu->sp = cpu->a; }

// TSC, TCD and TDC move all 16 bits whatever mf.
static inline void cpu_tsc(Cpu* cpu) {
  cpu->a = cpu->sp;
  cpu_setZN(cpu, cpu->a, false);
}

static inline void cpu_tcd(Cpu* cpu) {
  cpu->dp = cpu->a;
  cpu_setZN(cpu, cpu->dp, false);
}

static inline void cpu_tdc(Cpu* cpu) {
  cpu->a = cpu->dp;
  cpu_setZN(cpu, cpu->a, false);
}

static inline void cpu_xce(Cpu* cpu) {
  bool c = cpu->c;
  cpu->c = cpu->e;
  cpu->e = c;
  cpu_setFlags(cpu, cpu_getFlags(cpu));
}

// Pushes and pulls of a register at a width.

static inline void cpu_pushReg(Cpu* cpu, uint16_t value, bool byte) {
  cpu_idle(cpu);
  if (byte) {
    cpu_checkInt(cpu);
    cpu_pushByte(cpu, value & 0xff);
  } else {
    cpu_pushWord(cpu, value, true);
  }
}

static inline uint16_t cpu_pullReg(Cpu* cpu, bool byte) {
  cpu_idle(cpu);
  cpu_idle(cpu);
  if (byte) {
    cpu_checkInt(cpu);
    return cpu_pullByte(cpu);
  }
  return cpu_pullWord(cpu, true);
}

static inline void cpu_php(Cpu* cpu) { cpu_pushReg(cpu, cpu_getFlags(cpu), true); }
static inline void cpu_phb(Cpu* cpu) { cpu_pushReg(cpu, cpu->db, true); }
static inline void cpu_phk(Cpu* cpu) { cpu_pushReg(cpu, cpu->k, true); }
static inline void cpu_phd(Cpu* cpu) { cpu_pushReg(cpu, cpu->dp, false); }
static inline void cpu_pha(Cpu* cpu) { cpu_pushReg(cpu, cpu->a, cpu->mf); }
static inline void cpu_phx(Cpu* cpu) { cpu_pushReg(cpu, cpu->x, cpu->xf); }
static inline void cpu_phy(Cpu* cpu) { cpu_pushReg(cpu, cpu->y, cpu->xf); }

static inline void cpu_pla(Cpu* cpu) { cpu_setA(cpu, cpu_pullReg(cpu, cpu->mf)); }
static inline void cpu_plx(Cpu* cpu) { cpu_setX(cpu, cpu_pullReg(cpu, cpu->xf)); }
static inline void cpu_ply(Cpu* cpu) { cpu_setY(cpu, cpu_pullReg(cpu, cpu->xf)); }
static inline void cpu_plp(Cpu* cpu) { cpu_setFlags(cpu, cpu_pullReg(cpu, true)); }

static inline void cpu_plb(Cpu* cpu) {
  cpu->db = cpu_pullReg(cpu, true);
  cpu_setZN(cpu, cpu->db, true);
}

static inline void cpu_pld(Cpu* cpu) {
  cpu->dp = cpu_pullReg(cpu, false);
  cpu_setZN(cpu, cpu->dp, false);
}

static CPU_OPERAND_INLINE void cpu_pea(Cpu* cpu, CpuOperand o) { cpu_pushWord(cpu, cpu_fetch16(cpu, o, false), true); }

static CPU_OPERAND_INLINE void cpu_pei(Cpu* cpu, CpuOperand o) {
  uint32_t low;
  uint32_t high = cpu_adrDpOf(cpu, o, &low);
  cpu_pushWord(cpu, cpu_readWord(cpu, low, high, false), true);
}

static CPU_OPERAND_INLINE void cpu_per(Cpu* cpu, CpuOperand o) {
  uint16_t off = cpu_fetch16(cpu, o, false);
  cpu_idle(cpu);
  cpu_pushWord(cpu, cpu->pc + off, true);
}

// Jumps, calls and returns.

static CPU_OPERAND_INLINE void cpu_jmpAbs(Cpu* cpu, CpuOperand o) { cpu->pc = cpu_fetch16(cpu, o, true); }

static CPU_OPERAND_INLINE void cpu_jml(Cpu* cpu, CpuOperand o) {
  uint16_t a = cpu_fetch16(cpu, o, false);
  cpu_checkInt(cpu);
  cpu->k = cpu_fetch8(cpu, o, 2);
  cpu->pc = a;
}

static CPU_OPERAND_INLINE void cpu_jmpInd(Cpu* cpu, CpuOperand o) {
  uint16_t a = cpu_fetch16(cpu, o, false);
  cpu->pc = cpu_readWord(cpu, a, (a + 1) & 0xffff, true);
}

// The word at k:(a + x) after the operand's high byte and an idle, shared by JMP (a,X) and JSR (a,X).
static CPU_OPERAND_INLINE uint16_t cpu_readIndexedJump(Cpu* cpu, CpuOperand o, uint8_t low) {
  uint16_t a = low | (cpu_fetch8(cpu, o, 1) << 8);
  cpu_idle(cpu);
  uint32_t bank = (uint32_t)cpu->k << 16;
  return cpu_readWord(cpu, bank | ((a + cpu->x) & 0xffff), bank | ((a + cpu->x + 1) & 0xffff), true);
}

static CPU_OPERAND_INLINE void cpu_jmpIndX(Cpu* cpu, CpuOperand o) { cpu->pc = cpu_readIndexedJump(cpu, o, cpu_fetch8(cpu, o, 0)); }

static CPU_OPERAND_INLINE void cpu_jmlInd(Cpu* cpu, CpuOperand o) {
  uint16_t a = cpu_fetch16(cpu, o, false);
  uint16_t target = cpu_readWord(cpu, a, (a + 1) & 0xffff, false);
  cpu_checkInt(cpu);
  cpu->k = cpu_read(cpu, (a + 2) & 0xffff);
  cpu->pc = target;
}

static CPU_OPERAND_INLINE void cpu_brl(Cpu* cpu, CpuOperand o) {
  uint16_t off = cpu_fetch16(cpu, o, false);
  cpu->pc += off;
  cpu_checkInt(cpu);
  cpu_idle(cpu);
}

static CPU_OPERAND_INLINE void cpu_jsr(Cpu* cpu, CpuOperand o) {
  uint16_t a = cpu_fetch16(cpu, o, false);
  cpu_idle(cpu);
  cpu_pushWord(cpu, cpu->pc - 1, true);
  cpu->pc = a;
}

static CPU_OPERAND_INLINE void cpu_jsl(Cpu* cpu, CpuOperand o) {
  uint16_t a = cpu_fetch16(cpu, o, false);
  cpu_pushByte(cpu, cpu->k);
  cpu_idle(cpu);
  uint8_t bank = cpu_fetch8(cpu, o, 2);
  cpu_pushWord(cpu, cpu->pc - 1, true);
  cpu->pc = a;
  cpu->k = bank;
}

// Pushes the address of its last byte before fetching it.
static CPU_OPERAND_INLINE void cpu_jsrIndX(Cpu* cpu, CpuOperand o) {
  uint8_t low = cpu_fetch8(cpu, o, 0);
  cpu_pushWord(cpu, cpu_operandPc(cpu, o, 1), false);
  cpu->pc = cpu_readIndexedJump(cpu, o, low);
}

static inline void cpu_rts(Cpu* cpu) {
  cpu_idle(cpu);
  cpu_idle(cpu);
  cpu->pc = cpu_pullWord(cpu, false) + 1;
  cpu_checkInt(cpu);
  cpu_idle(cpu);
}

static inline void cpu_rtl(Cpu* cpu) {
  cpu_idle(cpu);
  cpu_idle(cpu);
  cpu->pc = cpu_pullWord(cpu, false) + 1;
  cpu_checkInt(cpu);
  cpu->k = cpu_pullByte(cpu);
}

static inline void cpu_rti(Cpu* cpu) {
  cpu_idle(cpu);
  cpu_idle(cpu);
  cpu_setFlags(cpu, cpu_pullByte(cpu));
  cpu->pc = cpu_pullWord(cpu, false);
  cpu_checkInt(cpu);
  cpu->k = cpu_pullByte(cpu);
}

// BRK and COP push k and use the native vectors in both modes.
static CPU_OPERAND_INLINE void cpu_software(Cpu* cpu, CpuOperand o, uint16_t vector) {
  cpu_fetch8(cpu, o, 0);
  cpu_pushByte(cpu, cpu->k);
  cpu_pushWord(cpu, cpu->pc, false);
  cpu_pushByte(cpu, cpu_getFlags(cpu));
  cpu->k = 0;
  cpu->i = true;
  cpu->d = false;
  cpu->pc = cpu_readWord(cpu, vector, vector + 1, true);
}

static CPU_OPERAND_INLINE void cpu_brk(Cpu* cpu, CpuOperand o) { cpu_software(cpu, o, 0xffe6); }
static CPU_OPERAND_INLINE void cpu_cop(Cpu* cpu, CpuOperand o) { cpu_software(cpu, o, 0xffe4); }

// Other control instructions. REP and SEP poll before the flags change.

static CPU_OPERAND_INLINE void cpu_rep(Cpu* cpu, CpuOperand o) {
  uint8_t v = cpu_fetch8(cpu, o, 0);
  cpu_checkInt(cpu);
  cpu_setFlags(cpu, cpu_getFlags(cpu) & ~v);
  cpu_idle(cpu);
}

static CPU_OPERAND_INLINE void cpu_sep(Cpu* cpu, CpuOperand o) {
  uint8_t v = cpu_fetch8(cpu, o, 0);
  cpu_checkInt(cpu);
  cpu_setFlags(cpu, cpu_getFlags(cpu) | v);
  cpu_idle(cpu);
}

static inline void cpu_xba(Cpu* cpu) {
  cpu->a = (cpu->a >> 8) | (cpu->a << 8);
  cpu_setZN(cpu, cpu->a, true);
  cpu_idle(cpu);
  cpu_checkInt(cpu);
  cpu_idle(cpu);
}

static inline void cpu_wai(Cpu* cpu) {
  cpu->waiting = true;
  cpu_idle(cpu);
  cpu_idle(cpu);
}

static inline void cpu_stp(Cpu* cpu) {
  cpu->stopped = true;
  cpu_idle(cpu);
  cpu_idle(cpu);
}

static CPU_OPERAND_INLINE void cpu_wdm(Cpu* cpu, CpuOperand o) {
  cpu_checkInt(cpu);
  cpu_fetch8(cpu, o, 0);
}

// One byte of MVN (step +1) or MVP (step -1); the opcode runs again until a has counted past 0.
static CPU_OPERAND_INLINE void cpu_move(Cpu* cpu, CpuOperand o, int step) {
  uint8_t dest = cpu_fetch8(cpu, o, 0);
  uint8_t src = cpu_fetch8(cpu, o, 1);
  cpu->db = dest;
  uint8_t val = cpu_read(cpu, ((uint32_t)src << 16) | cpu->x);
  cpu_write(cpu, ((uint32_t)dest << 16) | cpu->y, val);
  cpu->a--;
  cpu->x += step;
  cpu->y += step;
  if (cpu->a != 0xffff) cpu->pc -= 3;
  if (cpu->xf) {
    cpu->x &= 0xff;
    cpu->y &= 0xff;
  }
  cpu_idle(cpu);
  cpu_checkInt(cpu);
  cpu_idle(cpu);
}

static CPU_OPERAND_INLINE void cpu_mvn(Cpu* cpu, CpuOperand o) { cpu_move(cpu, o, 1); }
static CPU_OPERAND_INLINE void cpu_mvp(Cpu* cpu, CpuOperand o) { cpu_move(cpu, o, -1); }

// Relative branch: not taken, poll and fetch the offset; taken, fetch, poll, idle, and jump within the
// bank. A page function's pc already holds the next instruction's address.
static CPU_OPERAND_INLINE void cpu_branch(Cpu* cpu, bool check, CpuOperand o) {
  if (!check) {
    cpu_checkInt(cpu);
    cpu_fetch8(cpu, o, 0);
    return;
  }
  int8_t off = (int8_t)cpu_fetch8(cpu, o, 0);
  cpu_checkInt(cpu);
  cpu_idle(cpu);
  cpu->pc += off;
}

static inline void cpu_doBranch(Cpu* cpu, bool check) { cpu_branch(cpu, check, cpu_fetched); }

static inline void rc_branch(Cpu* cpu, bool check, uint32_t fa, int8_t off) {
  cpu_branch(cpu, check, rc_given(fa, (uint8_t)off));
}
