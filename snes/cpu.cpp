// The 65816 main processor, interpreted. It has no clock of its own: the machine's read, write and idle
// callbacks are its bus cycles and advance time. Entry points: cpu_init, cpu_reset, cpu_runOpcode (one
// step: reset sequence, waiting or stopped idle, interrupt entry, or one instruction, offered first to
// cpu_execHook), cpu_nmi and cpu_setIrq for the interrupt lines, cpu_handleState for save states.
// The bus, addressing and operation helpers, and the routines of the control, stack and register
// instructions, are shared with the page functions through rc_helpers.h.
#include "cpu.h"

#include <cstdlib>

#include "rc_helpers.h"

CpuExecHook cpu_execHook = nullptr;

Cpu* cpu_init(void* mem, CpuReadHandler read, CpuWriteHandler write, CpuIdleHandler idle) {
  Cpu* cpu = (Cpu*)calloc(1, sizeof(Cpu));
  if (!cpu) abort();
  cpu->mem = mem;
  cpu->read = read;
  cpu->write = write;
  cpu->idle = idle;
  return cpu;
}

void cpu_free(Cpu* cpu) { free(cpu); }

void cpu_reset(Cpu* cpu, bool hard) {
  if (hard) {
    cpu->a = 0;
    cpu->x = 0;
    cpu->y = 0;
    cpu->sp = 0;
    cpu->pc = 0;
    cpu->dp = 0;
    cpu->k = 0;
    cpu->db = 0;
    cpu->c = cpu->z = cpu->v = cpu->n = cpu->i = cpu->d = cpu->xf = cpu->mf = false;
    cpu->e = false;
    cpu->irqWanted = false;
  }
  cpu->waiting = false;
  cpu->stopped = false;
  cpu->nmiWanted = false;
  cpu->intWanted = false;
  cpu->resetWanted = true;
}

void cpu_handleState(Cpu* cpu, StateHandler* sh) {
  sh_handleBools(sh, &cpu->c, &cpu->z, &cpu->v, &cpu->n, &cpu->i, &cpu->d, &cpu->xf, &cpu->mf, &cpu->e,
                 &cpu->waiting, &cpu->stopped, &cpu->irqWanted, &cpu->nmiWanted, &cpu->intWanted,
                 &cpu->resetWanted, nullptr);
  sh_handleBytes(sh, &cpu->k, &cpu->db, nullptr);
  sh_handleWords(sh, &cpu->a, &cpu->x, &cpu->y, &cpu->sp, &cpu->pc, &cpu->dp, nullptr);
  if (!sh->saving) {
    // A state from outside may break the width invariants; restore them as a flag update would.
    if (cpu->e) cpu->mf = cpu->xf = true;
    if (cpu->xf) {
      cpu->x &= 0xff;
      cpu->y &= 0xff;
    }
  }
}

void cpu_nmi(Cpu* cpu) { cpu->nmiWanted = true; }

void cpu_setIrq(Cpu* cpu, bool state) { cpu->irqWanted = state; }

static uint32_t cpu_pcAddress(Cpu* cpu) { return ((uint32_t)cpu->k << 16) | cpu->pc; }

static void cpu_doReset(Cpu* cpu) {
  cpu->resetWanted = false;
  cpu_read(cpu, cpu_pcAddress(cpu));
  cpu_idle(cpu);
  for (int n = 0; n < 3; n++) {
    cpu_read(cpu, 0x100 | (cpu->sp & 0xff));
    cpu->sp--;
  }
  cpu->sp = 0x100 | (cpu->sp & 0xff);
  cpu->e = true;
  cpu->i = true;
  cpu->d = false;
  cpu_setFlags(cpu, cpu_getFlags(cpu));
  cpu->k = 0;
  cpu->pc = cpu_readWord(cpu, 0xfffc, 0xfffd, false);
}

static void cpu_doOpcode(Cpu* cpu, uint8_t opcode);

void cpu_runOpcode(Cpu* cpu) {
  if (cpu->resetWanted) {
    cpu_doReset(cpu);
    return;
  }
  if (cpu->stopped) {
    cpu_idleWait(cpu);
    return;
  }
  if (cpu->waiting) {
    if (!cpu->irqWanted && !cpu->nmiWanted) {
      cpu_idleWait(cpu);
      return;
    }
    cpu->waiting = false;
    cpu_idle(cpu);
    cpu_checkInt(cpu);
    cpu_idle(cpu);
    return;
  }
  if (cpu->intWanted) {
    cpu_read(cpu, cpu_pcAddress(cpu));
    cpu_doInterrupt(cpu);
    return;
  }
  CpuExecHook hook = cpu_execHook;
  if (hook && hook(cpu)) return;
  cpu_doOpcode(cpu, cpu_readOpcode(cpu));
}

// Memory-operand instructions: an addressing routine, then the operation on the address pair.

typedef uint32_t (*CpuAdrFn)(Cpu* cpu, uint32_t* low);
typedef uint32_t (*CpuAdrIndexedFn)(Cpu* cpu, uint32_t* low, bool write);
typedef void (*CpuOpFn)(Cpu* cpu, uint32_t low, uint32_t high);

static inline void cpu_mem(Cpu* cpu, CpuAdrFn adr, CpuOpFn op) {
  uint32_t low;
  uint32_t high = adr(cpu, &low);
  op(cpu, low, high);
}

// a,X, a,Y and (d),Y: `write` for stores and modifications, which always take the index cycle.
static inline void cpu_memIndexed(Cpu* cpu, CpuAdrIndexedFn adr, bool write, CpuOpFn op) {
  uint32_t low;
  uint32_t high = adr(cpu, &low, write);
  op(cpu, low, high);
}

// Immediate operand at the width of mf (or of xf with xFlag).
static inline void cpu_imm(Cpu* cpu, bool xFlag, CpuOpFn op) {
  uint32_t low;
  uint32_t high = cpu_adrImm(cpu, &low, xFlag);
  op(cpu, low, high);
}

// BIT # stays here: a page function runs only the width of its entry's mode.
static void cpu_bitImm(Cpu* cpu) {
  uint16_t v;
  if (cpu->mf) {
    cpu_checkInt(cpu);
    v = cpu_readOpcode(cpu);
  } else {
    v = cpu_readOpcodeWord(cpu, true);
  }
  cpu->z = (cpu_acc(cpu) & v) == 0;
}

static void cpu_doOpcode(Cpu* cpu, uint8_t opcode) {
  switch (opcode) {
    // 0x00-0x0F: BRK ORA COP ORA TSB ORA ASL ORA PHP ORA ASL PHD TSB ORA ASL ORA
    case 0x00: cpu_brk(cpu, cpu_fetched); break;
    case 0x01: cpu_mem(cpu, cpu_adrIdx, cpu_ora); break;
    case 0x02: cpu_cop(cpu, cpu_fetched); break;
    case 0x03: cpu_mem(cpu, cpu_adrSr, cpu_ora); break;
    case 0x04: cpu_mem(cpu, cpu_adrDp, cpu_tsb); break;
    case 0x05: cpu_mem(cpu, cpu_adrDp, cpu_ora); break;
    case 0x06: cpu_mem(cpu, cpu_adrDp, cpu_asl); break;
    case 0x07: cpu_mem(cpu, cpu_adrIdl, cpu_ora); break;
    case 0x08: cpu_php(cpu); break;
    case 0x09: cpu_imm(cpu, false, cpu_ora); break;
    case 0x0a: cpu_adrImp(cpu); cpu_aslA(cpu); break;
    case 0x0b: cpu_phd(cpu); break;
    case 0x0c: cpu_mem(cpu, cpu_adrAbs, cpu_tsb); break;
    case 0x0d: cpu_mem(cpu, cpu_adrAbs, cpu_ora); break;
    case 0x0e: cpu_mem(cpu, cpu_adrAbs, cpu_asl); break;
    case 0x0f: cpu_mem(cpu, cpu_adrAbl, cpu_ora); break;
    // 0x10-0x1F: BPL ORA ORA ORA TRB ORA ASL ORA CLC ORA INC TCS TRB ORA ASL ORA
    case 0x10: cpu_doBranch(cpu, !cpu->n); break;
    case 0x11: cpu_memIndexed(cpu, cpu_adrIdy, false, cpu_ora); break;
    case 0x12: cpu_mem(cpu, cpu_adrIdp, cpu_ora); break;
    case 0x13: cpu_mem(cpu, cpu_adrIsy, cpu_ora); break;
    case 0x14: cpu_mem(cpu, cpu_adrDp, cpu_trb); break;
    case 0x15: cpu_mem(cpu, cpu_adrDpx, cpu_ora); break;
    case 0x16: cpu_mem(cpu, cpu_adrDpx, cpu_asl); break;
    case 0x17: cpu_mem(cpu, cpu_adrIly, cpu_ora); break;
    case 0x18: cpu_adrImp(cpu); cpu_clc(cpu); break;
    case 0x19: cpu_memIndexed(cpu, cpu_adrAby, false, cpu_ora); break;
    case 0x1a: cpu_adrImp(cpu); cpu_incA(cpu); break;
    case 0x1b: cpu_adrImp(cpu); cpu_tcs(cpu); break;
    case 0x1c: cpu_mem(cpu, cpu_adrAbs, cpu_trb); break;
    case 0x1d: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_ora); break;
    case 0x1e: cpu_memIndexed(cpu, cpu_adrAbx, true, cpu_asl); break;
    case 0x1f: cpu_mem(cpu, cpu_adrAlx, cpu_ora); break;
    // 0x20-0x2F: JSR AND JSL AND BIT AND ROL AND PLP AND ROL PLD BIT AND ROL AND
    case 0x20: cpu_jsr(cpu, cpu_fetched); break;
    case 0x21: cpu_mem(cpu, cpu_adrIdx, cpu_and); break;
    case 0x22: cpu_jsl(cpu, cpu_fetched); break;
    case 0x23: cpu_mem(cpu, cpu_adrSr, cpu_and); break;
    case 0x24: cpu_mem(cpu, cpu_adrDp, cpu_bit); break;
    case 0x25: cpu_mem(cpu, cpu_adrDp, cpu_and); break;
    case 0x26: cpu_mem(cpu, cpu_adrDp, cpu_rol); break;
    case 0x27: cpu_mem(cpu, cpu_adrIdl, cpu_and); break;
    case 0x28: cpu_plp(cpu); break;
    case 0x29: cpu_imm(cpu, false, cpu_and); break;
    case 0x2a: cpu_adrImp(cpu); cpu_rolA(cpu); break;
    case 0x2b: cpu_pld(cpu); break;
    case 0x2c: cpu_mem(cpu, cpu_adrAbs, cpu_bit); break;
    case 0x2d: cpu_mem(cpu, cpu_adrAbs, cpu_and); break;
    case 0x2e: cpu_mem(cpu, cpu_adrAbs, cpu_rol); break;
    case 0x2f: cpu_mem(cpu, cpu_adrAbl, cpu_and); break;
    // 0x30-0x3F: BMI AND AND AND BIT AND ROL AND SEC AND DEC TSC BIT AND ROL AND
    case 0x30: cpu_doBranch(cpu, cpu->n); break;
    case 0x31: cpu_memIndexed(cpu, cpu_adrIdy, false, cpu_and); break;
    case 0x32: cpu_mem(cpu, cpu_adrIdp, cpu_and); break;
    case 0x33: cpu_mem(cpu, cpu_adrIsy, cpu_and); break;
    case 0x34: cpu_mem(cpu, cpu_adrDpx, cpu_bit); break;
    case 0x35: cpu_mem(cpu, cpu_adrDpx, cpu_and); break;
    case 0x36: cpu_mem(cpu, cpu_adrDpx, cpu_rol); break;
    case 0x37: cpu_mem(cpu, cpu_adrIly, cpu_and); break;
    case 0x38: cpu_adrImp(cpu); cpu_sec(cpu); break;
    case 0x39: cpu_memIndexed(cpu, cpu_adrAby, false, cpu_and); break;
    case 0x3a: cpu_adrImp(cpu); cpu_decA(cpu); break;
    case 0x3b: cpu_adrImp(cpu); cpu_tsc(cpu); break;
    case 0x3c: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_bit); break;
    case 0x3d: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_and); break;
    case 0x3e: cpu_memIndexed(cpu, cpu_adrAbx, true, cpu_rol); break;
    case 0x3f: cpu_mem(cpu, cpu_adrAlx, cpu_and); break;
    // 0x40-0x4F: RTI EOR WDM EOR MVP EOR LSR EOR PHA EOR LSR PHK JMP EOR LSR EOR
    case 0x40: cpu_rti(cpu); break;
    case 0x41: cpu_mem(cpu, cpu_adrIdx, cpu_eor); break;
    case 0x42: cpu_wdm(cpu, cpu_fetched); break;
    case 0x43: cpu_mem(cpu, cpu_adrSr, cpu_eor); break;
    case 0x44: cpu_mvp(cpu, cpu_fetched); break;
    case 0x45: cpu_mem(cpu, cpu_adrDp, cpu_eor); break;
    case 0x46: cpu_mem(cpu, cpu_adrDp, cpu_lsr); break;
    case 0x47: cpu_mem(cpu, cpu_adrIdl, cpu_eor); break;
    case 0x48: cpu_pha(cpu); break;
    case 0x49: cpu_imm(cpu, false, cpu_eor); break;
    case 0x4a: cpu_adrImp(cpu); cpu_lsrA(cpu); break;
    case 0x4b: cpu_phk(cpu); break;
    case 0x4c: cpu_jmpAbs(cpu, cpu_fetched); break;
    case 0x4d: cpu_mem(cpu, cpu_adrAbs, cpu_eor); break;
    case 0x4e: cpu_mem(cpu, cpu_adrAbs, cpu_lsr); break;
    case 0x4f: cpu_mem(cpu, cpu_adrAbl, cpu_eor); break;
    // 0x50-0x5F: BVC EOR EOR EOR MVN EOR LSR EOR CLI EOR PHY TCD JML EOR LSR EOR
    case 0x50: cpu_doBranch(cpu, !cpu->v); break;
    case 0x51: cpu_memIndexed(cpu, cpu_adrIdy, false, cpu_eor); break;
    case 0x52: cpu_mem(cpu, cpu_adrIdp, cpu_eor); break;
    case 0x53: cpu_mem(cpu, cpu_adrIsy, cpu_eor); break;
    case 0x54: cpu_mvn(cpu, cpu_fetched); break;
    case 0x55: cpu_mem(cpu, cpu_adrDpx, cpu_eor); break;
    case 0x56: cpu_mem(cpu, cpu_adrDpx, cpu_lsr); break;
    case 0x57: cpu_mem(cpu, cpu_adrIly, cpu_eor); break;
    case 0x58: cpu_adrImp(cpu); cpu_cli(cpu); break;
    case 0x59: cpu_memIndexed(cpu, cpu_adrAby, false, cpu_eor); break;
    case 0x5a: cpu_phy(cpu); break;
    case 0x5b: cpu_adrImp(cpu); cpu_tcd(cpu); break;
    case 0x5c: cpu_jml(cpu, cpu_fetched); break;
    case 0x5d: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_eor); break;
    case 0x5e: cpu_memIndexed(cpu, cpu_adrAbx, true, cpu_lsr); break;
    case 0x5f: cpu_mem(cpu, cpu_adrAlx, cpu_eor); break;
    // 0x60-0x6F: RTS ADC PER ADC STZ ADC ROR ADC PLA ADC ROR RTL JMP ADC ROR ADC
    case 0x60: cpu_rts(cpu); break;
    case 0x61: cpu_mem(cpu, cpu_adrIdx, cpu_adc); break;
    case 0x62: cpu_per(cpu, cpu_fetched); break;
    case 0x63: cpu_mem(cpu, cpu_adrSr, cpu_adc); break;
    case 0x64: cpu_mem(cpu, cpu_adrDp, cpu_stz); break;
    case 0x65: cpu_mem(cpu, cpu_adrDp, cpu_adc); break;
    case 0x66: cpu_mem(cpu, cpu_adrDp, cpu_ror); break;
    case 0x67: cpu_mem(cpu, cpu_adrIdl, cpu_adc); break;
    case 0x68: cpu_pla(cpu); break;
    case 0x69: cpu_imm(cpu, false, cpu_adc); break;
    case 0x6a: cpu_adrImp(cpu); cpu_rorA(cpu); break;
    case 0x6b: cpu_rtl(cpu); break;
    case 0x6c: cpu_jmpInd(cpu, cpu_fetched); break;
    case 0x6d: cpu_mem(cpu, cpu_adrAbs, cpu_adc); break;
    case 0x6e: cpu_mem(cpu, cpu_adrAbs, cpu_ror); break;
    case 0x6f: cpu_mem(cpu, cpu_adrAbl, cpu_adc); break;
    // 0x70-0x7F: BVS ADC ADC ADC STZ ADC ROR ADC SEI ADC PLY TDC JMP ADC ROR ADC
    case 0x70: cpu_doBranch(cpu, cpu->v); break;
    case 0x71: cpu_memIndexed(cpu, cpu_adrIdy, false, cpu_adc); break;
    case 0x72: cpu_mem(cpu, cpu_adrIdp, cpu_adc); break;
    case 0x73: cpu_mem(cpu, cpu_adrIsy, cpu_adc); break;
    case 0x74: cpu_mem(cpu, cpu_adrDpx, cpu_stz); break;
    case 0x75: cpu_mem(cpu, cpu_adrDpx, cpu_adc); break;
    case 0x76: cpu_mem(cpu, cpu_adrDpx, cpu_ror); break;
    case 0x77: cpu_mem(cpu, cpu_adrIly, cpu_adc); break;
    case 0x78: cpu_adrImp(cpu); cpu_sei(cpu); break;
    case 0x79: cpu_memIndexed(cpu, cpu_adrAby, false, cpu_adc); break;
    case 0x7a: cpu_ply(cpu); break;
    case 0x7b: cpu_adrImp(cpu); cpu_tdc(cpu); break;
    case 0x7c: cpu_jmpIndX(cpu, cpu_fetched); break;
    case 0x7d: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_adc); break;
    case 0x7e: cpu_memIndexed(cpu, cpu_adrAbx, true, cpu_ror); break;
    case 0x7f: cpu_mem(cpu, cpu_adrAlx, cpu_adc); break;
    // 0x80-0x8F: BRA STA BRL STA STY STA STX STA DEY BIT TXA PHB STY STA STX STA
    case 0x80: cpu_doBranch(cpu, true); break;
    case 0x81: cpu_mem(cpu, cpu_adrIdx, cpu_sta); break;
    case 0x82: cpu_brl(cpu, cpu_fetched); break;
    case 0x83: cpu_mem(cpu, cpu_adrSr, cpu_sta); break;
    case 0x84: cpu_mem(cpu, cpu_adrDp, cpu_sty); break;
    case 0x85: cpu_mem(cpu, cpu_adrDp, cpu_sta); break;
    case 0x86: cpu_mem(cpu, cpu_adrDp, cpu_stx); break;
    case 0x87: cpu_mem(cpu, cpu_adrIdl, cpu_sta); break;
    case 0x88: cpu_adrImp(cpu); cpu_dey(cpu); break;
    case 0x89: cpu_bitImm(cpu); break;
    case 0x8a: cpu_adrImp(cpu); cpu_txa(cpu); break;
    case 0x8b: cpu_phb(cpu); break;
    case 0x8c: cpu_mem(cpu, cpu_adrAbs, cpu_sty); break;
    case 0x8d: cpu_mem(cpu, cpu_adrAbs, cpu_sta); break;
    case 0x8e: cpu_mem(cpu, cpu_adrAbs, cpu_stx); break;
    case 0x8f: cpu_mem(cpu, cpu_adrAbl, cpu_sta); break;
    // 0x90-0x9F: BCC STA STA STA STY STA STX STA TYA STA TXS TXY STZ STA STZ STA
    case 0x90: cpu_doBranch(cpu, !cpu->c); break;
    case 0x91: cpu_memIndexed(cpu, cpu_adrIdy, true, cpu_sta); break;
    case 0x92: cpu_mem(cpu, cpu_adrIdp, cpu_sta); break;
    case 0x93: cpu_mem(cpu, cpu_adrIsy, cpu_sta); break;
    case 0x94: cpu_mem(cpu, cpu_adrDpx, cpu_sty); break;
    case 0x95: cpu_mem(cpu, cpu_adrDpx, cpu_sta); break;
    case 0x96: cpu_mem(cpu, cpu_adrDpy, cpu_stx); break;
    case 0x97: cpu_mem(cpu, cpu_adrIly, cpu_sta); break;
    case 0x98: cpu_adrImp(cpu); cpu_tya(cpu); break;
    case 0x99: cpu_memIndexed(cpu, cpu_adrAby, true, cpu_sta); break;
    case 0x9a: cpu_adrImp(cpu); cpu_txs(cpu); break;
    case 0x9b: cpu_adrImp(cpu); cpu_txy(cpu); break;
    case 0x9c: cpu_mem(cpu, cpu_adrAbs, cpu_stz); break;
    case 0x9d: cpu_memIndexed(cpu, cpu_adrAbx, true, cpu_sta); break;
    case 0x9e: cpu_memIndexed(cpu, cpu_adrAbx, true, cpu_stz); break;
    case 0x9f: cpu_mem(cpu, cpu_adrAlx, cpu_sta); break;
    // 0xA0-0xAF: LDY LDA LDX LDA LDY LDA LDX LDA TAY LDA TAX PLB LDY LDA LDX LDA
    case 0xa0: cpu_imm(cpu, true, cpu_ldy); break;
    case 0xa1: cpu_mem(cpu, cpu_adrIdx, cpu_lda); break;
    case 0xa2: cpu_imm(cpu, true, cpu_ldx); break;
    case 0xa3: cpu_mem(cpu, cpu_adrSr, cpu_lda); break;
    case 0xa4: cpu_mem(cpu, cpu_adrDp, cpu_ldy); break;
    case 0xa5: cpu_mem(cpu, cpu_adrDp, cpu_lda); break;
    case 0xa6: cpu_mem(cpu, cpu_adrDp, cpu_ldx); break;
    case 0xa7: cpu_mem(cpu, cpu_adrIdl, cpu_lda); break;
    case 0xa8: cpu_adrImp(cpu); cpu_tay(cpu); break;
    case 0xa9: cpu_imm(cpu, false, cpu_lda); break;
    case 0xaa: cpu_adrImp(cpu); cpu_tax(cpu); break;
    case 0xab: cpu_plb(cpu); break;
    case 0xac: cpu_mem(cpu, cpu_adrAbs, cpu_ldy); break;
    case 0xad: cpu_mem(cpu, cpu_adrAbs, cpu_lda); break;
    case 0xae: cpu_mem(cpu, cpu_adrAbs, cpu_ldx); break;
    case 0xaf: cpu_mem(cpu, cpu_adrAbl, cpu_lda); break;
    // 0xB0-0xBF: BCS LDA LDA LDA LDY LDA LDX LDA CLV LDA TSX TYX LDY LDA LDX LDA
    case 0xb0: cpu_doBranch(cpu, cpu->c); break;
    case 0xb1: cpu_memIndexed(cpu, cpu_adrIdy, false, cpu_lda); break;
    case 0xb2: cpu_mem(cpu, cpu_adrIdp, cpu_lda); break;
    case 0xb3: cpu_mem(cpu, cpu_adrIsy, cpu_lda); break;
    case 0xb4: cpu_mem(cpu, cpu_adrDpx, cpu_ldy); break;
    case 0xb5: cpu_mem(cpu, cpu_adrDpx, cpu_lda); break;
    case 0xb6: cpu_mem(cpu, cpu_adrDpy, cpu_ldx); break;
    case 0xb7: cpu_mem(cpu, cpu_adrIly, cpu_lda); break;
    case 0xb8: cpu_adrImp(cpu); cpu_clv(cpu); break;
    case 0xb9: cpu_memIndexed(cpu, cpu_adrAby, false, cpu_lda); break;
    case 0xba: cpu_adrImp(cpu); cpu_tsx(cpu); break;
    case 0xbb: cpu_adrImp(cpu); cpu_tyx(cpu); break;
    case 0xbc: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_ldy); break;
    case 0xbd: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_lda); break;
    case 0xbe: cpu_memIndexed(cpu, cpu_adrAby, false, cpu_ldx); break;
    case 0xbf: cpu_mem(cpu, cpu_adrAlx, cpu_lda); break;
    // 0xC0-0xCF: CPY CMP REP CMP CPY CMP DEC CMP INY CMP DEX WAI CPY CMP DEC CMP
    case 0xc0: cpu_imm(cpu, true, cpu_cpy); break;
    case 0xc1: cpu_mem(cpu, cpu_adrIdx, cpu_cmp); break;
    case 0xc2: cpu_rep(cpu, cpu_fetched); break;
    case 0xc3: cpu_mem(cpu, cpu_adrSr, cpu_cmp); break;
    case 0xc4: cpu_mem(cpu, cpu_adrDp, cpu_cpy); break;
    case 0xc5: cpu_mem(cpu, cpu_adrDp, cpu_cmp); break;
    case 0xc6: cpu_mem(cpu, cpu_adrDp, cpu_dec); break;
    case 0xc7: cpu_mem(cpu, cpu_adrIdl, cpu_cmp); break;
    case 0xc8: cpu_adrImp(cpu); cpu_iny(cpu); break;
    case 0xc9: cpu_imm(cpu, false, cpu_cmp); break;
    case 0xca: cpu_adrImp(cpu); cpu_dex(cpu); break;
    case 0xcb: cpu_wai(cpu); break;
    case 0xcc: cpu_mem(cpu, cpu_adrAbs, cpu_cpy); break;
    case 0xcd: cpu_mem(cpu, cpu_adrAbs, cpu_cmp); break;
    case 0xce: cpu_mem(cpu, cpu_adrAbs, cpu_dec); break;
    case 0xcf: cpu_mem(cpu, cpu_adrAbl, cpu_cmp); break;
    // 0xD0-0xDF: BNE CMP CMP CMP PEI CMP DEC CMP CLD CMP PHX STP JML CMP DEC CMP
    case 0xd0: cpu_doBranch(cpu, !cpu->z); break;
    case 0xd1: cpu_memIndexed(cpu, cpu_adrIdy, false, cpu_cmp); break;
    case 0xd2: cpu_mem(cpu, cpu_adrIdp, cpu_cmp); break;
    case 0xd3: cpu_mem(cpu, cpu_adrIsy, cpu_cmp); break;
    case 0xd4: cpu_pei(cpu, cpu_fetched); break;
    case 0xd5: cpu_mem(cpu, cpu_adrDpx, cpu_cmp); break;
    case 0xd6: cpu_mem(cpu, cpu_adrDpx, cpu_dec); break;
    case 0xd7: cpu_mem(cpu, cpu_adrIly, cpu_cmp); break;
    case 0xd8: cpu_adrImp(cpu); cpu_cld(cpu); break;
    case 0xd9: cpu_memIndexed(cpu, cpu_adrAby, false, cpu_cmp); break;
    case 0xda: cpu_phx(cpu); break;
    case 0xdb: cpu_stp(cpu); break;
    case 0xdc: cpu_jmlInd(cpu, cpu_fetched); break;
    case 0xdd: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_cmp); break;
    case 0xde: cpu_memIndexed(cpu, cpu_adrAbx, true, cpu_dec); break;
    case 0xdf: cpu_mem(cpu, cpu_adrAlx, cpu_cmp); break;
    // 0xE0-0xEF: CPX SBC SEP SBC CPX SBC INC SBC INX SBC NOP XBA CPX SBC INC SBC
    case 0xe0: cpu_imm(cpu, true, cpu_cpx); break;
    case 0xe1: cpu_mem(cpu, cpu_adrIdx, cpu_sbc); break;
    case 0xe2: cpu_sep(cpu, cpu_fetched); break;
    case 0xe3: cpu_mem(cpu, cpu_adrSr, cpu_sbc); break;
    case 0xe4: cpu_mem(cpu, cpu_adrDp, cpu_cpx); break;
    case 0xe5: cpu_mem(cpu, cpu_adrDp, cpu_sbc); break;
    case 0xe6: cpu_mem(cpu, cpu_adrDp, cpu_inc); break;
    case 0xe7: cpu_mem(cpu, cpu_adrIdl, cpu_sbc); break;
    case 0xe8: cpu_adrImp(cpu); cpu_inx(cpu); break;
    case 0xe9: cpu_imm(cpu, false, cpu_sbc); break;
    case 0xea: cpu_adrImp(cpu); break;
    case 0xeb: cpu_xba(cpu); break;
    case 0xec: cpu_mem(cpu, cpu_adrAbs, cpu_cpx); break;
    case 0xed: cpu_mem(cpu, cpu_adrAbs, cpu_sbc); break;
    case 0xee: cpu_mem(cpu, cpu_adrAbs, cpu_inc); break;
    case 0xef: cpu_mem(cpu, cpu_adrAbl, cpu_sbc); break;
    // 0xF0-0xFF: BEQ SBC SBC SBC PEA SBC INC SBC SED SBC PLX XCE JSR SBC INC SBC
    case 0xf0: cpu_doBranch(cpu, cpu->z); break;
    case 0xf1: cpu_memIndexed(cpu, cpu_adrIdy, false, cpu_sbc); break;
    case 0xf2: cpu_mem(cpu, cpu_adrIdp, cpu_sbc); break;
    case 0xf3: cpu_mem(cpu, cpu_adrIsy, cpu_sbc); break;
    case 0xf4: cpu_pea(cpu, cpu_fetched); break;
    case 0xf5: cpu_mem(cpu, cpu_adrDpx, cpu_sbc); break;
    case 0xf6: cpu_mem(cpu, cpu_adrDpx, cpu_inc); break;
    case 0xf7: cpu_mem(cpu, cpu_adrIly, cpu_sbc); break;
    case 0xf8: cpu_adrImp(cpu); cpu_sed(cpu); break;
    case 0xf9: cpu_memIndexed(cpu, cpu_adrAby, false, cpu_sbc); break;
    case 0xfa: cpu_plx(cpu); break;
    case 0xfb: cpu_adrImp(cpu); cpu_xce(cpu); break;
    case 0xfc: cpu_jsrIndX(cpu, cpu_fetched); break;
    case 0xfd: cpu_memIndexed(cpu, cpu_adrAbx, false, cpu_sbc); break;
    case 0xfe: cpu_memIndexed(cpu, cpu_adrAbx, true, cpu_inc); break;
    case 0xff: cpu_mem(cpu, cpu_adrAlx, cpu_sbc); break;
  }
}
