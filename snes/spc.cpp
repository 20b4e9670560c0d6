// SPC700 sound processor. Clocked by its owner: each read, write and idle handler call is one sound
// cycle, and every instruction makes exactly its published number of them in the published order.
// Entry points: spc_init, spc_free, spc_reset, spc_runOpcode, spc_handleState.
#include "spc.h"

#include <cstdlib>

#include "apu.h"

// Executes one instruction per step. The step first serves a pending reset or a stopped processor;
// otherwise it fetches an opcode and hands it to one large switch. Most cases pair an addressing
// helper, which fetches operand bytes and returns an address, with an operation helper, which
// accesses that address and updates registers and flags. Because every access or idle call
// advances the owner's clock and reads can have side effects, the order and number of helper calls
// is part of the behaviour. All state sits in the Spc structure, which must be created with its
// handlers and then reset before the first step.
static void spc_doOpcode(Spc* spc, uint8_t opcode);

Spc* spc_init(void* mem, SpcReadHandler read, SpcWriteHandler write, SpcIdleHandler idle) {
  // The zeroed block starts with resetWanted false, so stepping without a prior spc_reset would
  // run from address 0 instead of fetching the reset vector.
  Spc* spc = (Spc*)calloc(1, sizeof(Spc));
  // This pointer is only stored and passed back as the first argument of each handler; it stays
  // the caller's property.
  spc->mem = mem;
  spc->read = read;
  spc->write = write;
  spc->idle = idle;
  return spc;
}

// Releases the structure alone and leaves what mem points to untouched. A null pointer is
// accepted, as free ignores it.
void spc_free(Spc* spc) { free(spc); }

// Only marks the reset as wanted: the bus accesses and the vector fetch happen in the next
// spc_runOpcode, so that they are clocked like any others. A soft reset keeps registers and flags,
// and the stack pointer then carries on from its old value.
void spc_reset(Spc* spc, bool hard) {
  if (hard) {
    spc->a = 0;
    spc->x = 0;
    spc->y = 0;
    spc->sp = 0;
    spc->pc = 0;
    spc->c = spc->z = spc->v = spc->n = false;
    spc->i = spc->h = spc->p = spc->b = false;
  }
  // Without this, a processor halted by SLEEP or STOP would load its new pc and then go straight
  // back to waiting.
  spc->stopped = false;
  spc->resetWanted = true;
}

// Passes registers, flags and the two run-state bools, but not mem or the handlers, which must
// already be bound by spc_init. An instruction runs to its end within one step and keeps its
// temporaries in locals, so between steps these fields are the whole processor state.
void spc_handleState(Spc* spc, StateHandler* sh) {
  sh_handleBools(sh, &spc->c, &spc->z, &spc->v, &spc->n, &spc->i, &spc->h, &spc->p, &spc->b, &spc->stopped,
                 &spc->resetWanted, nullptr);
  sh_handleBytes(sh, &spc->a, &spc->x, &spc->y, &spc->sp, nullptr);
  sh_handleWords(sh, &spc->pc, nullptr);
}

// --- bus ---

// The sound unit's handlers, which the machine always binds, are called directly rather than through
// the pointers (which still decide: a processor bound to other handlers calls those).
static inline uint8_t spc_read(Spc* spc, uint16_t adr) {
  return spc->read == apu_spcRead ? apu_spcRead(spc->mem, adr) : spc->read(spc->mem, adr);
}
static inline void spc_write(Spc* spc, uint16_t adr, uint8_t val) {
  if (spc->write == apu_spcWrite) {
    apu_spcWrite(spc->mem, adr, val);
  } else {
    spc->write(spc->mem, adr, val);
  }
}
// The waiting argument lets the handler tell a halted processor from one that is busy inside an
// instruction. Only the stopped path of spc_runOpcode passes true.
static inline void spc_idleCycle(Spc* spc, bool waiting) {
  if (spc->idle == apu_spcIdle) {
    apu_spcIdle(spc->mem, waiting);
  } else {
    spc->idle(spc->mem, waiting);
  }
}
static inline void spc_idle(Spc* spc) { spc_idleCycle(spc, false); }
static inline void spc_idleWait(Spc* spc) { spc_idleCycle(spc, true); }
static inline uint8_t spc_readOpcode(Spc* spc) { return spc_read(spc, spc->pc++); }

// The second cycle of every one-byte instruction reads the next byte and throws it away.
static inline void spc_dummyRead(Spc* spc) { spc_read(spc, spc->pc); }

static inline uint16_t spc_readOpcodeWord(Spc* spc) {
  // The low byte gets its own statement because C++ leaves the evaluation order of the operands of
  // | open, and each fetch moves pc.
  uint8_t low = spc_readOpcode(spc);
  return low | (spc_readOpcode(spc) << 8);
}

// Takes both addresses so that the caller decides how the second one wraps: direct-page pointers
// stay inside their page, while vectors and absolute pointers simply add one.
static inline uint16_t spc_readWord(Spc* spc, uint16_t adrl, uint16_t adrh) {
  uint8_t low = spc_read(spc, adrl);
  return low | (spc_read(spc, adrh) << 8);
}

static inline void spc_pushByte(Spc* spc, uint8_t val) {
  // The stack lives in 0x100 to 0x1FF, whatever the p flag says. sp names the next free byte, so a
  // push writes first and then decrements, and a pull increments first and then reads.
  spc_write(spc, 0x100 | spc->sp, val);
  spc->sp--;
}

static inline uint8_t spc_pullByte(Spc* spc) {
  spc->sp++;
  return spc_read(spc, 0x100 | spc->sp);
}

// Pushing the high byte first leaves the word in low-high order in memory, which is what
// spc_pullWord expects. With sp at 0xEF, pushing 0x1234 puts 0x12 at 0x1EF and 0x34 at 0x1EE and
// leaves sp at 0xED.
static inline void spc_pushWord(Spc* spc, uint16_t val) {
  spc_pushByte(spc, val >> 8);
  spc_pushByte(spc, val & 0xFF);
}

static inline uint16_t spc_pullWord(Spc* spc) {
  uint8_t low = spc_pullByte(spc);
  return low | (spc_pullByte(spc) << 8);
}

// Callers must have fetched the displacement already, so that pc stands at the next instruction
// whether or not the branch is taken. Only a taken branch costs the two idle cycles.
static inline void spc_doBranch(Spc* spc, uint8_t rel, bool taken) {
  if (!taken) return;
  spc_idle(spc);
  spc_idle(spc);
  // The displacement is signed and counts from the byte after the instruction: with pc at 0x0202,
  // 0xFE means -2 and leads to 0x0200.
  spc->pc += (int8_t)rel;
}

// --- status ---

static uint8_t spc_getFlags(Spc* spc) {
  // Packs the flags with n in bit 7 down to c in bit 0; spc_setFlags uses the same layout, so a
  // pushed value comes back unchanged.
  return spc->n << 7 | spc->v << 6 | spc->p << 5 | spc->b << 4 | spc->h << 3 | spc->i << 2 | spc->z << 1 | spc->c;
}

static void spc_setFlags(Spc* spc, uint8_t val) {
  // The flags are bools, so any nonzero masked value becomes true and no shift is needed.
  spc->n = val & 0x80;
  spc->v = val & 0x40;
  spc->p = val & 0x20;
  spc->b = val & 0x10;
  spc->h = val & 0x08;
  spc->i = val & 0x04;
  spc->z = val & 0x02;
  spc->c = val & 0x01;
}

static inline void spc_setZN(Spc* spc, uint8_t val) {
  spc->z = val == 0;
  spc->n = val & 0x80;
}

// Judges the whole word: z needs all 16 bits clear, and n is bit 15.
static inline void spc_setZN16(Spc* spc, uint16_t val) {
  spc->z = val == 0;
  spc->n = val & 0x8000;
}

// --- addressing: each makes the accesses that produce the operand address ---

static inline uint16_t spc_dpBase(Spc* spc) { return spc->p ? 0x100 : 0; }
// The offset parameter is a byte, so sums passed in by callers are cut to eight bits and wrap
// within the page. With p set and d = 0xFF, d + 1 gives 0x100, not 0x200.
static inline uint16_t spc_dpAdr(Spc* spc, uint8_t offset) { return spc_dpBase(spc) | offset; }

// The operand's own address is returned and no access is made here; the operation helper then
// reads it. That lets the same helpers serve immediate and memory operands.
static inline uint16_t spc_adrImm(Spc* spc) { return spc->pc++; }
static inline uint16_t spc_adrDp(Spc* spc) { return spc_dpAdr(spc, spc_readOpcode(spc)); }
static inline uint16_t spc_adrAbs(Spc* spc) { return spc_readOpcodeWord(spc); }

// The sum wraps within the direct page: operand 0xF0 with index 0x20 gives offset 0x10.
static inline uint16_t spc_adrDpIndexed(Spc* spc, uint8_t index) {
  uint8_t d = spc_readOpcode(spc);
  spc_idle(spc);
  return spc_dpAdr(spc, d + index);
}
static inline uint16_t spc_adrDpx(Spc* spc) { return spc_adrDpIndexed(spc, spc->x); }
static inline uint16_t spc_adrDpy(Spc* spc) { return spc_adrDpIndexed(spc, spc->y); }

// Unlike the direct-page form, the index carries into the high byte, and the sum wraps only at 16
// bits: 0xFFF0 plus 0x20 gives 0x0010.
static inline uint16_t spc_adrAbsIndexed(Spc* spc, uint8_t index) {
  uint16_t adr = spc_readOpcodeWord(spc);
  spc_idle(spc);
  return adr + index;
}
static inline uint16_t spc_adrAbx(Spc* spc) { return spc_adrAbsIndexed(spc, spc->x); }
static inline uint16_t spc_adrAby(Spc* spc) { return spc_adrAbsIndexed(spc, spc->y); }

// No operand byte follows the opcode, so the second cycle is the dummy read and pc stays where it
// is.
static inline uint16_t spc_adrInd(Spc* spc) {
  spc_dummyRead(spc);
  return spc_dpAdr(spc, spc->x);
}

// (X)+: the address is the old X.
static inline uint16_t spc_adrIndP(Spc* spc) {
  spc_dummyRead(spc);
  return spc_dpAdr(spc, spc->x++);
}

// X is added to the offset before the pointer is fetched, and both pointer bytes wrap in the page.
// Operand 0xFE with X = 1 reads the low byte at offset 0xFF and the high byte at offset 0x00.
static inline uint16_t spc_adrIdx(Spc* spc) {
  uint8_t d = spc_readOpcode(spc) + spc->x;
  spc_idle(spc);
  return spc_readWord(spc, spc_dpAdr(spc, d), spc_dpAdr(spc, d + 1));
}

// Y is added after the pointer has been fetched, as a full 16-bit sum, so the result can lie in
// another page than the pointer names.
static inline uint16_t spc_adrIdy(Spc* spc) {
  uint8_t d = spc_readOpcode(spc);
  uint16_t pointer = spc_readWord(spc, spc_dpAdr(spc, d), spc_dpAdr(spc, d + 1));
  spc_idle(spc);
  return pointer + spc->y;
}

// The source offset comes first in the instruction, and its byte is read before the destination
// offset is fetched. The value goes out through src and the destination address is returned.
static inline uint16_t spc_adrDpDp(Spc* spc, uint8_t* src) {
  uint8_t s = spc_readOpcode(spc);
  *src = spc_read(spc, spc_dpAdr(spc, s));
  return spc_adrDp(spc);
}

// The immediate byte precedes the destination offset in the instruction, so it must be fetched
// first.
static inline uint16_t spc_adrDpImm(Spc* spc, uint8_t* src) {
  *src = spc_readOpcode(spc);
  return spc_adrDp(spc);
}

// Y points at the source and X at the destination; neither register changes.
static inline uint16_t spc_adrIndInd(Spc* spc, uint8_t* src) {
  spc_dummyRead(spc);
  *src = spc_read(spc, spc_dpAdr(spc, spc->y));
  return spc_dpAdr(spc, spc->x);
}

// The operand word holds a 13-bit address below a 3-bit bit number, so these instructions reach
// 0x0000 to 0x1FFF. For example, 0xA123 means bit 5 of address 0x0123.
static inline uint16_t spc_adrAbsBit(Spc* spc, uint8_t* bit) {
  uint16_t word = spc_readOpcodeWord(spc);
  *bit = word >> 13;
  return word & 0x1FFF;
}

// A direct-page word: the high byte sits at the next offset within the page.
static inline uint16_t spc_adrDpWord(Spc* spc, uint16_t* high) {
  uint8_t d = spc_readOpcode(spc);
  *high = spc_dpAdr(spc, d + 1);
  return spc_dpAdr(spc, d);
}

// --- value arithmetic ---

static inline uint8_t spc_addValues(Spc* spc, uint8_t a, uint8_t b) {
  int result = a + b + spc->c;
  spc->v = (a & 0x80) == (b & 0x80) && (b & 0x80) != (result & 0x80);
  // This needs the incoming carry, so it has to come before c is overwritten below.
  spc->h = (a & 0xF) + (b & 0xF) + spc->c > 0xF;
  spc->c = result > 0xFF;
  spc_setZN(spc, result);
  return result;
}

// Subtracts by adding the complement, so c set means no borrow, both on entry and on exit. 0x05 -
// 0x03 with c set becomes 0x05 + 0xFC + 1 = 0x102: the result is 0x02 with c and h set.
static inline uint8_t spc_subValues(Spc* spc, uint8_t a, uint8_t b) { return spc_addValues(spc, a, b ^ 0xFF); }

// Ignores the incoming carry and leaves v and h alone, which is why it does not go through
// spc_subValues. Equal values set both c and z.
static inline void spc_compareValues(Spc* spc, uint8_t a, uint8_t b) {
  spc->c = a >= b;
  spc_setZN(spc, a - b);
}

// The bit shifted in arrives by value, so a rotate can pass the old c even though c is replaced
// here first. 0x81 with in set gives 0x03 and sets c.
static inline uint8_t spc_shiftLeft(Spc* spc, uint8_t val, bool in) {
  spc->c = val & 0x80;
  val = val << 1 | in;
  spc_setZN(spc, val);
  return val;
}

// Mirror of spc_shiftLeft: bit 0 goes to c and in becomes bit 7, so 0x01 with in set gives 0x80
// with c and n set.
static inline uint8_t spc_shiftRight(Spc* spc, uint8_t val, bool in) {
  spc->c = val & 1;
  val = val >> 1 | in << 7;
  spc_setZN(spc, val);
  return val;
}

// --- operations at an address ---

static inline void spc_or(Spc* spc, uint16_t adr) {
  spc->a |= spc_read(spc, adr);
  spc_setZN(spc, spc->a);
}
static inline void spc_and(Spc* spc, uint16_t adr) {
  spc->a &= spc_read(spc, adr);
  spc_setZN(spc, spc->a);
}
static inline void spc_eor(Spc* spc, uint16_t adr) {
  spc->a ^= spc_read(spc, adr);
  spc_setZN(spc, spc->a);
}
static inline void spc_adc(Spc* spc, uint16_t adr) { spc->a = spc_addValues(spc, spc->a, spc_read(spc, adr)); }
static inline void spc_sbc(Spc* spc, uint16_t adr) { spc->a = spc_subValues(spc, spc->a, spc_read(spc, adr)); }
static inline void spc_cmp(Spc* spc, uint16_t adr) { spc_compareValues(spc, spc->a, spc_read(spc, adr)); }
static inline void spc_cmpx(Spc* spc, uint16_t adr) { spc_compareValues(spc, spc->x, spc_read(spc, adr)); }
static inline void spc_cmpy(Spc* spc, uint16_t adr) { spc_compareValues(spc, spc->y, spc_read(spc, adr)); }

static inline void spc_mov(Spc* spc, uint16_t adr) {
  spc->a = spc_read(spc, adr);
  spc_setZN(spc, spc->a);
}
static inline void spc_movx(Spc* spc, uint16_t adr) {
  spc->x = spc_read(spc, adr);
  spc_setZN(spc, spc->x);
}
static inline void spc_movy(Spc* spc, uint16_t adr) {
  spc->y = spc_read(spc, adr);
  spc_setZN(spc, spc->y);
}

// A store reads its target first; that read has the side effects of any read (a timer output clears).
static inline void spc_store(Spc* spc, uint16_t adr, uint8_t val) {
  spc_read(spc, adr);
  spc_write(spc, adr, val);
}
static inline void spc_movs(Spc* spc, uint16_t adr) { spc_store(spc, adr, spc->a); }
static inline void spc_movsx(Spc* spc, uint16_t adr) { spc_store(spc, adr, spc->x); }
static inline void spc_movsy(Spc* spc, uint16_t adr) { spc_store(spc, adr, spc->y); }

// Two-operand memory forms: E op= src.
static inline void spc_orm(Spc* spc, uint16_t dst, uint8_t src) {
  uint8_t result = spc_read(spc, dst) | src;
  spc_setZN(spc, result);
  spc_write(spc, dst, result);
}
static inline void spc_andm(Spc* spc, uint16_t dst, uint8_t src) {
  uint8_t result = spc_read(spc, dst) & src;
  spc_setZN(spc, result);
  spc_write(spc, dst, result);
}
static inline void spc_eorm(Spc* spc, uint16_t dst, uint8_t src) {
  uint8_t result = spc_read(spc, dst) ^ src;
  spc_setZN(spc, result);
  spc_write(spc, dst, result);
}
static inline void spc_adcm(Spc* spc, uint16_t dst, uint8_t src) {
  spc_write(spc, dst, spc_addValues(spc, spc_read(spc, dst), src));
}
static inline void spc_sbcm(Spc* spc, uint16_t dst, uint8_t src) {
  spc_write(spc, dst, spc_subValues(spc, spc_read(spc, dst), src));
}
// Writes nothing back; the idle cycle stands where the other two-operand forms write, so all of
// them take the same time.
static inline void spc_cmpm(Spc* spc, uint16_t dst, uint8_t src) {
  uint8_t val = spc_read(spc, dst);
  spc_idle(spc);
  spc_compareValues(spc, val, src);
}

static inline void spc_asl(Spc* spc, uint16_t adr) { spc_write(spc, adr, spc_shiftLeft(spc, spc_read(spc, adr), false)); }
static inline void spc_rol(Spc* spc, uint16_t adr) { spc_write(spc, adr, spc_shiftLeft(spc, spc_read(spc, adr), spc->c)); }
static inline void spc_lsr(Spc* spc, uint16_t adr) { spc_write(spc, adr, spc_shiftRight(spc, spc_read(spc, adr), false)); }
static inline void spc_ror(Spc* spc, uint16_t adr) { spc_write(spc, adr, spc_shiftRight(spc, spc_read(spc, adr), spc->c)); }

// Changes z and n only, so a program can step a counter in the middle of a multi-byte addition
// without losing c. 0xFF wraps to 0x00 and sets z.
static inline void spc_inc(Spc* spc, uint16_t adr) {
  uint8_t result = spc_read(spc, adr) + 1;
  spc_setZN(spc, result);
  spc_write(spc, adr, result);
}
static inline void spc_dec(Spc* spc, uint16_t adr) {
  uint8_t result = spc_read(spc, adr) - 1;
  spc_setZN(spc, result);
  spc_write(spc, adr, result);
}

// --- instruction shapes shared by several opcodes ---

// One-byte register instructions: the dummy read, then the change.
static inline uint8_t spc_implied(Spc* spc, uint8_t result) {
  spc_dummyRead(spc);
  spc_setZN(spc, result);
  return result;
}

// Reads, changes one bit and writes back without touching the flags.
static inline void spc_setBit(Spc* spc, uint8_t bit, bool set) {
  uint16_t adr = spc_adrDp(spc);
  uint8_t val = spc_read(spc, adr);
  spc_write(spc, adr, set ? val | 1 << bit : val & ~(1 << bit));
}

// The tested byte is read before the displacement is fetched, and the displacement is fetched even
// if the branch is not taken, so that pc moves past it. No flag changes.
static inline void spc_branchBit(Spc* spc, uint8_t bit, bool set) {
  uint8_t val = spc_read(spc, spc_adrDp(spc));
  spc_idle(spc);
  uint8_t rel = spc_readOpcode(spc);
  spc_doBranch(spc, rel, ((val >> bit) & 1) == set);
}

// Branches if A differs from the byte at adr. Despite the comparison, c, z and n are left as they
// were.
static inline void spc_branchCompare(Spc* spc, uint16_t adr) {
  uint8_t val = spc_read(spc, adr);
  spc_idle(spc);
  uint8_t rel = spc_readOpcode(spc);
  spc_doBranch(spc, rel, spc->a != val);
}

static inline void spc_branch(Spc* spc, bool taken) {
  uint8_t rel = spc_readOpcode(spc);
  spc_doBranch(spc, rel, taken);
}

static inline void spc_tcall(Spc* spc, uint8_t n) {
  spc_dummyRead(spc);
  spc_idle(spc);
  // The dummy read did not move pc, so this is the address of the next instruction, where RET
  // should continue.
  spc_pushWord(spc, spc->pc);
  spc_idle(spc);
  // The vectors run downwards from the top: n = 0 uses 0xFFDE and n = 15 uses 0xFFC0.
  uint16_t vector = 0xFFDE - 2 * n;
  spc->pc = spc_readWord(spc, vector, vector + 1);
}

static inline void spc_push(Spc* spc, uint8_t val) {
  spc_dummyRead(spc);
  spc_pushByte(spc, val);
  spc_idle(spc);
}

// Leaves the flags alone, so popping into a register does not set z or n.
static inline uint8_t spc_pop(Spc* spc) {
  spc_dummyRead(spc);
  spc_idle(spc);
  return spc_pullByte(spc);
}

// OR1, EOR1 and their kin: the bit of mem.bit, with one more idle cycle for the forms that take it.
static inline bool spc_readBit(Spc* spc, bool withIdle) {
  // Filled in by spc_adrAbsBit before it is used to pick the bit out of the byte.
  uint8_t bit;
  uint16_t adr = spc_adrAbsBit(spc, &bit);
  bool val = (spc_read(spc, adr) >> bit) & 1;
  if (withIdle) spc_idle(spc);
  return val;
}

// Sets z and n from A minus the old memory value, leaves c alone, and then sets or clears in
// memory the bits that A has set. With A = 0x0F and memory 0x3C, the set form stores 0x3F and the
// clear form 0x30.
static inline void spc_testBits(Spc* spc, bool set) {
  uint16_t adr = spc_adrAbs(spc);
  uint8_t val = spc_read(spc, adr);
  // The value is dropped, but the access is a cycle of the instruction and has the side effects of
  // a read.
  spc_read(spc, adr);
  spc_setZN(spc, spc->a - val);
  spc_write(spc, adr, set ? val | spc->a : val & ~spc->a);
}

// Steps a direct-page word by +1 or -1, writing the low byte before the high byte is read. Flags z
// and n cover the full word; c is untouched.
static inline void spc_stepWord(Spc* spc, int delta) {
  uint16_t adrh;
  uint16_t adrl = spc_adrDpWord(spc, &adrh);
  uint8_t low = spc_read(spc, adrl);
  // The 16-bit sum keeps the carry or borrow for the high byte. For 0x1200 and -1 it is 0xFFFF:
  // 0xFF is written low, then adding 0x1200 gives 0x11FF, and 0x11 is written high.
  uint16_t result = low + delta;
  spc_write(spc, adrl, result & 0xFF);
  result += spc_read(spc, adrh) << 8;
  spc_write(spc, adrh, result >> 8);
  spc_setZN16(spc, result);
}

// CMPW reads the word straight; ADDW, SUBW and MOVW YA idle between the two bytes.
static inline uint16_t spc_readDpWord(Spc* spc, bool withIdle) {
  uint16_t adrh;
  uint16_t adrl = spc_adrDpWord(spc, &adrh);
  uint8_t low = spc_read(spc, adrl);
  if (withIdle) spc_idle(spc);
  return low | spc_read(spc, adrh) << 8;
}

// Y holds the high byte and A the low one. Flags are left to the caller, because the users of this
// helper differ in how they set them.
static inline void spc_setYa(Spc* spc, uint16_t val) {
  spc->a = val & 0xFF;
  spc->y = val >> 8;
}

// Takes no carry in, unlike the byte addition.
static void spc_addw(Spc* spc, uint16_t word) {
  uint16_t ya = spc->y << 8 | spc->a;
  uint32_t result = ya + word;
  spc->c = result > 0xFFFF;
  // Set if the operands have the same sign and the result has the other one, as in 0x7FFF + 0x0001
  // = 0x8000.
  spc->v = (~(ya ^ word) & (ya ^ result) & 0x8000) != 0;
  // The half carry is the one out of bit 11: 0x0FFF + 0x0001 sets h but not c.
  spc->h = (ya & 0xFFF) + (word & 0xFFF) > 0xFFF;
  spc_setZN16(spc, result);
  spc_setYa(spc, result);
}

// Takes no borrow in. As with bytes, c and h set mean that no borrow was needed: 0x1000 - 0x0001
// sets c but clears h.
static void spc_subw(Spc* spc, uint16_t word) {
  uint16_t ya = spc->y << 8 | spc->a;
  uint16_t result = ya - word;
  spc->c = ya >= word;
  // Subtraction can overflow only if the operands differ in sign; v is set if the result's sign
  // then departs from that of YA, as in 0x8000 - 0x0001 = 0x7FFF.
  spc->v = ((ya ^ word) & (ya ^ result) & 0x8000) != 0;
  spc->h = (ya & 0xFFF) >= (word & 0xFFF);
  spc_setZN16(spc, result);
  spc_setYa(spc, result);
}

// The divider's own shift-and-subtract over a 17-bit value; it also gives the defined results for
// quotients that do not fit and for X = 0.
static void spc_div(Spc* spc) {
  // Must come first, since it compares the low digits of Y and X and Y is replaced by the
  // remainder below.
  spc->h = (spc->y & 0xF) >= (spc->x & 0xF);
  uint32_t w = spc->y << 8 | spc->a;
  // Shifting the divisor by nine lines it up with the place where the remainder builds up and
  // keeps its low nine bits zero, so subtracting it cannot disturb the quotient bits collected
  // there.
  uint32_t d = spc->x << 9;
  for (int round = 0; round < 9; round++) {
    // Rotates the 17-bit value; bit 0 then decides whether to subtract and stays behind as a
    // quotient bit. For YA = 7 and X = 2, d is 0x400: the first seven rounds only shift up to 896,
    // round eight leaves 769 and round nine 515, or 0x203, which means quotient 3 and remainder 1.
    w = ((w << 1) | (w >> 16)) & 0x1FFFF;
    if (w >= d) w ^= 1;
    if (w & 1) w = (w - d) & 0x1FFFF;
  }
  spc->a = w & 0xFF;
  // The ninth quotient bit. YA = 0x0100 with X = 1 gives A = 0 and v set; z is then set too,
  // because it looks at A alone.
  spc->v = (w >> 8) & 1;
  spc->y = (w >> 9) & 0xFF;
  spc_setZN(spc, spc->a);
}

// Corrects A after an addition of two-digit decimal numbers, using the c and h it left. 0x19 +
// 0x28 gives 0x41 with h set, and adding 6 makes it 0x47. 0x99 + 0x01 gives 0x9A, which becomes
// 0xFA and then 0x00 with c set.
static void spc_daa(Spc* spc) {
  if (spc->a > 0x99 || spc->c) {
    spc->a += 0x60;
    spc->c = true;
  }
  if ((spc->a & 0xF) > 9 || spc->h) spc->a += 6;
  spc_setZN(spc, spc->a);
}

// The counterpart after a subtraction, where a clear c or h means a borrow. 0x42 - 0x13 gives 0x2F
// with h clear, and taking off 6 makes it 0x29.
static void spc_das(Spc* spc) {
  if (spc->a > 0x99 || !spc->c) {
    spc->a -= 0x60;
    spc->c = false;
  }
  if ((spc->a & 0xF) > 9 || !spc->h) spc->a -= 6;
  spc_setZN(spc, spc->a);
}

static inline void spc_idles(Spc* spc, int count) {
  for (int k = 0; k < count; k++) spc_idle(spc);
}

// --- step ---

void spc_runOpcode(Spc* spc) {
  // Tested before stopped, so a reset also reaches a halted processor. The sequence fills this
  // whole step, and the first instruction runs on the next call.
  if (spc->resetWanted) {
    spc->resetWanted = false;
    spc_read(spc, spc->pc);
    spc_read(spc, spc->pc);
    for (int k = 0; k < 3; k++) {
      // Shaped like three pushes, but the accesses are reads: memory stays intact while sp still
      // drops by three. After a hard reset sp goes from 0x00 to 0xFD.
      spc_read(spc, 0x100 | spc->sp);
      spc->sp--;
    }
    spc_idle(spc);
    spc->i = false;
    spc->pc = spc_readWord(spc, 0xFFFE, 0xFFFF);
    return;
  }
  if (spc->stopped) {
    // A halted processor still uses one cycle per call, so the owner's clock keeps moving while it
    // waits for a reset.
    spc_idleWait(spc);
    return;
  }
  spc_doOpcode(spc, spc_readOpcode(spc));
}

// The switch follows the opcode map row by row; within a row the columns share their shape:
// x0 branches and flag changes, x1 TCALL, x2 SET1/CLR1, x3 BBS/BBC, x4-x9 the A-register operations
// and their memory forms, xA-xF the rest.
static void spc_doOpcode(Spc* spc, uint8_t opcode) {
  uint8_t src;
  switch (opcode) {
    // row 0x
    case 0x00: spc_dummyRead(spc); break;  // NOP
    case 0x01: spc_tcall(spc, 0); break;
    case 0x02: spc_setBit(spc, 0, true); break;
    case 0x03: spc_branchBit(spc, 0, true); break;
    case 0x04: spc_or(spc, spc_adrDp(spc)); break;
    case 0x05: spc_or(spc, spc_adrAbs(spc)); break;
    case 0x06: spc_or(spc, spc_adrInd(spc)); break;
    case 0x07: spc_or(spc, spc_adrIdx(spc)); break;
    case 0x08: spc_or(spc, spc_adrImm(spc)); break;
    // The address is taken in its own statement because this call also fills src; as nested
    // arguments, src might be evaluated before it was set.
    case 0x09: { uint16_t dst = spc_adrDpDp(spc, &src); spc_orm(spc, dst, src); break; }
    case 0x0A: spc->c |= spc_readBit(spc, true); break;  // OR1 C,m.b
    case 0x0B: spc_asl(spc, spc_adrDp(spc)); break;
    case 0x0C: spc_asl(spc, spc_adrAbs(spc)); break;
    case 0x0D: spc_push(spc, spc_getFlags(spc)); break;
    case 0x0E: spc_testBits(spc, true); break;  // TSET1
    case 0x0F: {  // BRK
      spc_dummyRead(spc);
      spc_pushWord(spc, spc->pc);
      // The flags are pushed before i and b change, so RETI brings back the state from before the
      // BRK.
      spc_pushByte(spc, spc_getFlags(spc));
      spc_idle(spc);
      spc->i = false;
      spc->b = true;
      // The same vector as TCALL 0.
      spc->pc = spc_readWord(spc, 0xFFDE, 0xFFDF);
      break;
    }
    // row 1x
    case 0x10: spc_branch(spc, !spc->n); break;  // BPL
    case 0x11: spc_tcall(spc, 1); break;
    case 0x12: spc_setBit(spc, 0, false); break;
    case 0x13: spc_branchBit(spc, 0, false); break;
    case 0x14: spc_or(spc, spc_adrDpx(spc)); break;
    case 0x15: spc_or(spc, spc_adrAbx(spc)); break;
    case 0x16: spc_or(spc, spc_adrAby(spc)); break;
    case 0x17: spc_or(spc, spc_adrIdy(spc)); break;
    case 0x18: { uint16_t dst = spc_adrDpImm(spc, &src); spc_orm(spc, dst, src); break; }
    case 0x19: { uint16_t dst = spc_adrIndInd(spc, &src); spc_orm(spc, dst, src); break; }
    case 0x1A: spc_stepWord(spc, -1); break;  // DECW
    case 0x1B: spc_asl(spc, spc_adrDpx(spc)); break;
    case 0x1C: spc_dummyRead(spc); spc->a = spc_shiftLeft(spc, spc->a, false); break;
    case 0x1D: spc->x = spc_implied(spc, spc->x - 1); break;
    case 0x1E: spc_cmpx(spc, spc_adrAbs(spc)); break;
    case 0x1F: {  // JMP [!abs+X]
      uint16_t pointer = spc_adrAbx(spc);
      // The second address is cut to 16 bits, so a pointer at 0xFFFF takes its high byte from
      // 0x0000.
      spc->pc = spc_readWord(spc, pointer, pointer + 1);
      break;
    }
    // row 2x
    case 0x20: spc_dummyRead(spc); spc->p = false; break;  // CLRP
    case 0x21: spc_tcall(spc, 2); break;
    case 0x22: spc_setBit(spc, 1, true); break;
    case 0x23: spc_branchBit(spc, 1, true); break;
    case 0x24: spc_and(spc, spc_adrDp(spc)); break;
    case 0x25: spc_and(spc, spc_adrAbs(spc)); break;
    case 0x26: spc_and(spc, spc_adrInd(spc)); break;
    case 0x27: spc_and(spc, spc_adrIdx(spc)); break;
    case 0x28: spc_and(spc, spc_adrImm(spc)); break;
    case 0x29: { uint16_t dst = spc_adrDpDp(spc, &src); spc_andm(spc, dst, src); break; }
    case 0x2A: spc->c |= !spc_readBit(spc, true); break;  // OR1 C,/m.b
    case 0x2B: spc_rol(spc, spc_adrDp(spc)); break;
    case 0x2C: spc_rol(spc, spc_adrAbs(spc)); break;
    case 0x2D: spc_push(spc, spc->a); break;
    case 0x2E: spc_branchCompare(spc, spc_adrDp(spc)); break;  // CBNE dp
    case 0x2F: spc_branch(spc, true); break;  // BRA
    // row 3x
    case 0x30: spc_branch(spc, spc->n); break;  // BMI
    case 0x31: spc_tcall(spc, 3); break;
    case 0x32: spc_setBit(spc, 1, false); break;
    case 0x33: spc_branchBit(spc, 1, false); break;
    case 0x34: spc_and(spc, spc_adrDpx(spc)); break;
    case 0x35: spc_and(spc, spc_adrAbx(spc)); break;
    case 0x36: spc_and(spc, spc_adrAby(spc)); break;
    case 0x37: spc_and(spc, spc_adrIdy(spc)); break;
    case 0x38: { uint16_t dst = spc_adrDpImm(spc, &src); spc_andm(spc, dst, src); break; }
    case 0x39: { uint16_t dst = spc_adrIndInd(spc, &src); spc_andm(spc, dst, src); break; }
    case 0x3A: spc_stepWord(spc, 1); break;  // INCW
    case 0x3B: spc_rol(spc, spc_adrDpx(spc)); break;
    case 0x3C: spc_dummyRead(spc); spc->a = spc_shiftLeft(spc, spc->a, spc->c); break;
    case 0x3D: spc->x = spc_implied(spc, spc->x + 1); break;
    case 0x3E: spc_cmpx(spc, spc_adrDp(spc)); break;
    case 0x3F: {  // CALL
      uint16_t target = spc_readOpcodeWord(spc);
      spc_idle(spc);
      // Both operand bytes have been fetched by now, so the pushed pc is that of the next
      // instruction.
      spc_pushWord(spc, spc->pc);
      spc_idle(spc);
      spc_idle(spc);
      spc->pc = target;
      break;
    }
    // row 4x
    case 0x40: spc_dummyRead(spc); spc->p = true; break;  // SETP
    case 0x41: spc_tcall(spc, 4); break;
    case 0x42: spc_setBit(spc, 2, true); break;
    case 0x43: spc_branchBit(spc, 2, true); break;
    case 0x44: spc_eor(spc, spc_adrDp(spc)); break;
    case 0x45: spc_eor(spc, spc_adrAbs(spc)); break;
    case 0x46: spc_eor(spc, spc_adrInd(spc)); break;
    case 0x47: spc_eor(spc, spc_adrIdx(spc)); break;
    case 0x48: spc_eor(spc, spc_adrImm(spc)); break;
    case 0x49: { uint16_t dst = spc_adrDpDp(spc, &src); spc_eorm(spc, dst, src); break; }
    // The bitwise form matters: && would skip the memory read, and with it cycles and side
    // effects, if c were already clear.
    case 0x4A: spc->c &= spc_readBit(spc, false); break;  // AND1 C,m.b
    case 0x4B: spc_lsr(spc, spc_adrDp(spc)); break;
    case 0x4C: spc_lsr(spc, spc_adrAbs(spc)); break;
    case 0x4D: spc_push(spc, spc->x); break;
    case 0x4E: spc_testBits(spc, false); break;  // TCLR1
    case 0x4F: {  // PCALL
      uint8_t u = spc_readOpcode(spc);
      spc_idle(spc);
      spc_pushWord(spc, spc->pc);
      spc_idle(spc);
      // The target lies in the top page, so operand 0x40 calls 0xFF40.
      spc->pc = 0xFF00 | u;
      break;
    }
    // row 5x
    case 0x50: spc_branch(spc, !spc->v); break;  // BVC
    case 0x51: spc_tcall(spc, 5); break;
    case 0x52: spc_setBit(spc, 2, false); break;
    case 0x53: spc_branchBit(spc, 2, false); break;
    case 0x54: spc_eor(spc, spc_adrDpx(spc)); break;
    case 0x55: spc_eor(spc, spc_adrAbx(spc)); break;
    case 0x56: spc_eor(spc, spc_adrAby(spc)); break;
    case 0x57: spc_eor(spc, spc_adrIdy(spc)); break;
    case 0x58: { uint16_t dst = spc_adrDpImm(spc, &src); spc_eorm(spc, dst, src); break; }
    case 0x59: { uint16_t dst = spc_adrIndInd(spc, &src); spc_eorm(spc, dst, src); break; }
    case 0x5A: {  // CMPW YA,dp
      uint16_t word = spc_readDpWord(spc, false);
      uint16_t ya = spc->y << 8 | spc->a;
      // Done here rather than with spc_subw, because the comparison must leave YA, v and h
      // unchanged.
      spc->c = ya >= word;
      spc_setZN16(spc, ya - word);
      break;
    }
    case 0x5B: spc_lsr(spc, spc_adrDpx(spc)); break;
    case 0x5C: spc_dummyRead(spc); spc->a = spc_shiftRight(spc, spc->a, false); break;
    case 0x5D: spc->x = spc_implied(spc, spc->a); break;
    case 0x5E: spc_cmpy(spc, spc_adrAbs(spc)); break;
    case 0x5F: spc->pc = spc_readOpcodeWord(spc); break;  // JMP !abs
    // row 6x
    case 0x60: spc_dummyRead(spc); spc->c = false; break;  // CLRC
    case 0x61: spc_tcall(spc, 6); break;
    case 0x62: spc_setBit(spc, 3, true); break;
    case 0x63: spc_branchBit(spc, 3, true); break;
    case 0x64: spc_cmp(spc, spc_adrDp(spc)); break;
    case 0x65: spc_cmp(spc, spc_adrAbs(spc)); break;
    case 0x66: spc_cmp(spc, spc_adrInd(spc)); break;
    case 0x67: spc_cmp(spc, spc_adrIdx(spc)); break;
    case 0x68: spc_cmp(spc, spc_adrImm(spc)); break;
    case 0x69: { uint16_t dst = spc_adrDpDp(spc, &src); spc_cmpm(spc, dst, src); break; }
    case 0x6A: spc->c &= !spc_readBit(spc, false); break;  // AND1 C,/m.b
    case 0x6B: spc_ror(spc, spc_adrDp(spc)); break;
    case 0x6C: spc_ror(spc, spc_adrAbs(spc)); break;
    case 0x6D: spc_push(spc, spc->y); break;
    case 0x6E: {  // DBNZ dp,rel
      uint16_t adr = spc_adrDp(spc);
      // A count of 1 becomes 0 and falls through; a count of 0 wraps to 0xFF and branches. The
      // flags do not change.
      uint8_t val = spc_read(spc, adr) - 1;
      spc_write(spc, adr, val);
      spc_branch(spc, val != 0);
      break;
    }
    case 0x6F: spc_dummyRead(spc); spc_idle(spc); spc->pc = spc_pullWord(spc); break;  // RET
    // row 7x
    case 0x70: spc_branch(spc, spc->v); break;  // BVS
    case 0x71: spc_tcall(spc, 7); break;
    case 0x72: spc_setBit(spc, 3, false); break;
    case 0x73: spc_branchBit(spc, 3, false); break;
    case 0x74: spc_cmp(spc, spc_adrDpx(spc)); break;
    case 0x75: spc_cmp(spc, spc_adrAbx(spc)); break;
    case 0x76: spc_cmp(spc, spc_adrAby(spc)); break;
    case 0x77: spc_cmp(spc, spc_adrIdy(spc)); break;
    case 0x78: { uint16_t dst = spc_adrDpImm(spc, &src); spc_cmpm(spc, dst, src); break; }
    case 0x79: { uint16_t dst = spc_adrIndInd(spc, &src); spc_cmpm(spc, dst, src); break; }
    case 0x7A: spc_addw(spc, spc_readDpWord(spc, true)); break;
    case 0x7B: spc_ror(spc, spc_adrDpx(spc)); break;
    case 0x7C: spc_dummyRead(spc); spc->a = spc_shiftRight(spc, spc->a, spc->c); break;
    case 0x7D: spc->a = spc_implied(spc, spc->x); break;
    case 0x7E: spc_cmpy(spc, spc_adrDp(spc)); break;
    case 0x7F: {  // RETI
      spc_dummyRead(spc);
      spc_idle(spc);
      // The flags come off first because BRK pushed them last.
      spc_setFlags(spc, spc_pullByte(spc));
      spc->pc = spc_pullWord(spc);
      break;
    }
    // row 8x
    case 0x80: spc_dummyRead(spc); spc->c = true; break;  // SETC
    case 0x81: spc_tcall(spc, 8); break;
    case 0x82: spc_setBit(spc, 4, true); break;
    case 0x83: spc_branchBit(spc, 4, true); break;
    case 0x84: spc_adc(spc, spc_adrDp(spc)); break;
    case 0x85: spc_adc(spc, spc_adrAbs(spc)); break;
    case 0x86: spc_adc(spc, spc_adrInd(spc)); break;
    case 0x87: spc_adc(spc, spc_adrIdx(spc)); break;
    case 0x88: spc_adc(spc, spc_adrImm(spc)); break;
    case 0x89: { uint16_t dst = spc_adrDpDp(spc, &src); spc_adcm(spc, dst, src); break; }
    case 0x8A: spc->c ^= spc_readBit(spc, true); break;  // EOR1 C,m.b
    case 0x8B: spc_dec(spc, spc_adrDp(spc)); break;
    case 0x8C: spc_dec(spc, spc_adrAbs(spc)); break;
    case 0x8D: spc_movy(spc, spc_adrImm(spc)); break;
    // Replaces all eight flags at once, including p, so the direct page may move for the next
    // instruction.
    case 0x8E: spc_setFlags(spc, spc_pop(spc)); break;  // POP PSW
    case 0x8F: { uint16_t dst = spc_adrDpImm(spc, &src); spc_store(spc, dst, src); break; }  // MOV dp,#imm
    // row 9x
    case 0x90: spc_branch(spc, !spc->c); break;  // BCC
    case 0x91: spc_tcall(spc, 9); break;
    case 0x92: spc_setBit(spc, 4, false); break;
    case 0x93: spc_branchBit(spc, 4, false); break;
    case 0x94: spc_adc(spc, spc_adrDpx(spc)); break;
    case 0x95: spc_adc(spc, spc_adrAbx(spc)); break;
    case 0x96: spc_adc(spc, spc_adrAby(spc)); break;
    case 0x97: spc_adc(spc, spc_adrIdy(spc)); break;
    case 0x98: { uint16_t dst = spc_adrDpImm(spc, &src); spc_adcm(spc, dst, src); break; }
    case 0x99: { uint16_t dst = spc_adrIndInd(spc, &src); spc_adcm(spc, dst, src); break; }
    case 0x9A: spc_subw(spc, spc_readDpWord(spc, true)); break;
    case 0x9B: spc_dec(spc, spc_adrDpx(spc)); break;
    case 0x9C: spc->a = spc_implied(spc, spc->a - 1); break;
    case 0x9D: spc->x = spc_implied(spc, spc->sp); break;  // MOV X,SP
    case 0x9E: spc_dummyRead(spc); spc_idles(spc, 10); spc_div(spc); break;
    case 0x9F: {  // XCN
      spc_dummyRead(spc);
      spc_idles(spc, 3);
      // Swaps the two digits, so 0x3A becomes 0xA3; the assignment to a byte drops the bits
      // shifted above it.
      spc->a = spc->a >> 4 | spc->a << 4;
      spc_setZN(spc, spc->a);
      break;
    }
    // row Ax
    case 0xA0: spc_dummyRead(spc); spc_idle(spc); spc->i = true; break;  // EI
    case 0xA1: spc_tcall(spc, 10); break;
    case 0xA2: spc_setBit(spc, 5, true); break;
    case 0xA3: spc_branchBit(spc, 5, true); break;
    case 0xA4: spc_sbc(spc, spc_adrDp(spc)); break;
    case 0xA5: spc_sbc(spc, spc_adrAbs(spc)); break;
    case 0xA6: spc_sbc(spc, spc_adrInd(spc)); break;
    case 0xA7: spc_sbc(spc, spc_adrIdx(spc)); break;
    case 0xA8: spc_sbc(spc, spc_adrImm(spc)); break;
    case 0xA9: { uint16_t dst = spc_adrDpDp(spc, &src); spc_sbcm(spc, dst, src); break; }
    case 0xAA: spc->c = spc_readBit(spc, false); break;  // MOV1 C,m.b
    case 0xAB: spc_inc(spc, spc_adrDp(spc)); break;
    case 0xAC: spc_inc(spc, spc_adrAbs(spc)); break;
    case 0xAD: spc_cmpy(spc, spc_adrImm(spc)); break;
    case 0xAE: spc->a = spc_pop(spc); break;
    case 0xAF: {  // MOV (X)+,A
      uint16_t adr = spc_adrIndP(spc);
      // An idle cycle takes the place of the read that spc_store makes, so this store does not
      // clear a timer output at its target.
      spc_idle(spc);
      spc_write(spc, adr, spc->a);
      break;
    }
    // row Bx
    case 0xB0: spc_branch(spc, spc->c); break;  // BCS
    case 0xB1: spc_tcall(spc, 11); break;
    case 0xB2: spc_setBit(spc, 5, false); break;
    case 0xB3: spc_branchBit(spc, 5, false); break;
    case 0xB4: spc_sbc(spc, spc_adrDpx(spc)); break;
    case 0xB5: spc_sbc(spc, spc_adrAbx(spc)); break;
    case 0xB6: spc_sbc(spc, spc_adrAby(spc)); break;
    case 0xB7: spc_sbc(spc, spc_adrIdy(spc)); break;
    case 0xB8: { uint16_t dst = spc_adrDpImm(spc, &src); spc_sbcm(spc, dst, src); break; }
    case 0xB9: { uint16_t dst = spc_adrIndInd(spc, &src); spc_sbcm(spc, dst, src); break; }
    case 0xBA: {  // MOVW YA,dp
      uint16_t word = spc_readDpWord(spc, true);
      spc_setYa(spc, word);
      spc_setZN16(spc, word);
      break;
    }
    case 0xBB: spc_inc(spc, spc_adrDpx(spc)); break;
    case 0xBC: spc->a = spc_implied(spc, spc->a + 1); break;
    // Sets no flags, unlike the move in the other direction, so it does not use spc_implied.
    case 0xBD: spc_dummyRead(spc); spc->sp = spc->x; break;  // MOV SP,X
    case 0xBE: spc_dummyRead(spc); spc_idle(spc); spc_das(spc); break;
    case 0xBF: {  // MOV A,(X)+
      uint16_t adr = spc_adrIndP(spc);
      spc->a = spc_read(spc, adr);
      spc_idle(spc);
      spc_setZN(spc, spc->a);
      break;
    }
    // row Cx
    case 0xC0: spc_dummyRead(spc); spc_idle(spc); spc->i = false; break;  // DI
    case 0xC1: spc_tcall(spc, 12); break;
    case 0xC2: spc_setBit(spc, 6, true); break;
    case 0xC3: spc_branchBit(spc, 6, true); break;
    case 0xC4: spc_movs(spc, spc_adrDp(spc)); break;
    case 0xC5: spc_movs(spc, spc_adrAbs(spc)); break;
    case 0xC6: spc_movs(spc, spc_adrInd(spc)); break;
    case 0xC7: spc_movs(spc, spc_adrIdx(spc)); break;
    case 0xC8: spc_cmpx(spc, spc_adrImm(spc)); break;
    case 0xC9: spc_movsx(spc, spc_adrAbs(spc)); break;
    case 0xCA: {  // MOV1 m.b,C
      uint8_t bit;
      uint16_t adr = spc_adrAbsBit(spc, &bit);
      uint8_t val = spc_read(spc, adr);
      spc_idle(spc);
      // Clears the bit and then puts c in its place; the other bits are written back as read, and
      // no flags change.
      spc_write(spc, adr, (val & ~(1 << bit)) | spc->c << bit);
      break;
    }
    case 0xCB: spc_movsy(spc, spc_adrDp(spc)); break;
    case 0xCC: spc_movsy(spc, spc_adrAbs(spc)); break;
    case 0xCD: spc_movx(spc, spc_adrImm(spc)); break;
    case 0xCE: spc->x = spc_pop(spc); break;
    case 0xCF: {  // MUL
      spc_dummyRead(spc);
      spc_idles(spc, 7);
      // The product always fits the pair: 0xFF * 0xFF is 0xFE01.
      spc_setYa(spc, spc->y * spc->a);
      // Flags come from the high byte only, so 0x10 * 0x0F = 0x00F0 sets z although the product is
      // not zero.
      spc_setZN(spc, spc->y);
      break;
    }
    // row Dx
    case 0xD0: spc_branch(spc, !spc->z); break;  // BNE
    case 0xD1: spc_tcall(spc, 13); break;
    case 0xD2: spc_setBit(spc, 6, false); break;
    case 0xD3: spc_branchBit(spc, 6, false); break;
    case 0xD4: spc_movs(spc, spc_adrDpx(spc)); break;
    case 0xD5: spc_movs(spc, spc_adrAbx(spc)); break;
    case 0xD6: spc_movs(spc, spc_adrAby(spc)); break;
    case 0xD7: spc_movs(spc, spc_adrIdy(spc)); break;
    case 0xD8: spc_movsx(spc, spc_adrDp(spc)); break;
    case 0xD9: spc_movsx(spc, spc_adrDpy(spc)); break;
    case 0xDA: {  // MOVW dp,YA
      uint16_t adrh;
      uint16_t adrl = spc_adrDpWord(spc, &adrh);
      // Only the low address is read before the store; the high byte is written without such a
      // read.
      spc_read(spc, adrl);
      spc_write(spc, adrl, spc->a);
      spc_write(spc, adrh, spc->y);
      break;
    }
    case 0xDB: spc_movsy(spc, spc_adrDpx(spc)); break;
    case 0xDC: spc->y = spc_implied(spc, spc->y - 1); break;
    case 0xDD: spc->a = spc_implied(spc, spc->y); break;
    case 0xDE: spc_branchCompare(spc, spc_adrDpx(spc)); break;  // CBNE dp+X
    case 0xDF: spc_dummyRead(spc); spc_idle(spc); spc_daa(spc); break;
    // row Ex
    case 0xE0: spc_dummyRead(spc); spc->v = false; spc->h = false; break;  // CLRV
    case 0xE1: spc_tcall(spc, 14); break;
    case 0xE2: spc_setBit(spc, 7, true); break;
    case 0xE3: spc_branchBit(spc, 7, true); break;
    case 0xE4: spc_mov(spc, spc_adrDp(spc)); break;
    case 0xE5: spc_mov(spc, spc_adrAbs(spc)); break;
    case 0xE6: spc_mov(spc, spc_adrInd(spc)); break;
    case 0xE7: spc_mov(spc, spc_adrIdx(spc)); break;
    case 0xE8: spc_mov(spc, spc_adrImm(spc)); break;
    case 0xE9: spc_movx(spc, spc_adrAbs(spc)); break;
    case 0xEA: {  // NOT1 m.b
      uint8_t bit;
      uint16_t adr = spc_adrAbsBit(spc, &bit);
      spc_write(spc, adr, spc_read(spc, adr) ^ 1 << bit);
      break;
    }
    case 0xEB: spc_movy(spc, spc_adrDp(spc)); break;
    case 0xEC: spc_movy(spc, spc_adrAbs(spc)); break;
    case 0xED: spc_dummyRead(spc); spc_idle(spc); spc->c = !spc->c; break;  // NOTC
    case 0xEE: spc->y = spc_pop(spc); break;
    // Takes effect from the next step on. STOP sets the same flag, so here too it takes a reset to
    // continue.
    case 0xEF: spc_dummyRead(spc); spc_idle(spc); spc->stopped = true; break;  // SLEEP
    // row Fx
    case 0xF0: spc_branch(spc, spc->z); break;  // BEQ
    case 0xF1: spc_tcall(spc, 15); break;
    case 0xF2: spc_setBit(spc, 7, false); break;
    case 0xF3: spc_branchBit(spc, 7, false); break;
    case 0xF4: spc_mov(spc, spc_adrDpx(spc)); break;
    case 0xF5: spc_mov(spc, spc_adrAbx(spc)); break;
    case 0xF6: spc_mov(spc, spc_adrAby(spc)); break;
    case 0xF7: spc_mov(spc, spc_adrIdy(spc)); break;
    case 0xF8: spc_movx(spc, spc_adrDp(spc)); break;
    case 0xF9: spc_movx(spc, spc_adrDpy(spc)); break;
    // Writes directly instead of using spc_store, so the target is not read first, unlike in MOV
    // dp,#imm.
    case 0xFA: { uint16_t dst = spc_adrDpDp(spc, &src); spc_write(spc, dst, src); break; }  // MOV dp,dp
    case 0xFB: spc_movy(spc, spc_adrDpx(spc)); break;
    case 0xFC: spc->y = spc_implied(spc, spc->y + 1); break;
    case 0xFD: spc->y = spc_implied(spc, spc->a); break;
    case 0xFE: {  // DBNZ Y,rel
      spc_dummyRead(spc);
      spc_idle(spc);
      // Y is decremented without setting flags, and starting from 0 it wraps to 0xFF and branches,
      // which gives 256 rounds.
      spc->y--;
      spc_branch(spc, spc->y != 0);
      break;
    }
    case 0xFF: spc_dummyRead(spc); spc_idle(spc); spc->stopped = true; break;  // STOP
  }
}
