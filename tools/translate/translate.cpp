// Our translator: turns the ROM instructions that coverage files list into page functions, one source
// file per bank, and the tables that lead to them. The image is mapped by the console core's own
// cartridge code, so every constant folded into the output is what the bus read of that byte returns.
//
//   zrq-translate --image IMAGE --out DIR [--crc CRC] [--banks 00,80,...] [--mutate KIND@BB:AAAA]
//                 COVERAGE...
//   zrq-translate --image IMAGE          prints the image's CRC-32, the value ZRQ_ROM_CRC must have
//
// --crc makes the run fail unless the image has that CRC-32 (page functions are valid for one image
// only). --banks names the bank files the build expects; each one is written, even when none of its
// entries survive. --mutate is for tests: it breaks one instruction on purpose (drop-idle removes its
// first idle cycle, move-poll moves its interrupt poll behind its last bus cycle; either needs a cycle
// that the block writes out, as the second cycle of a two-cycle implied instruction) so that a test
// can show the verification catches it. Files are rewritten only when their text changes.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cart.h"
#include "checksum.h"
#include "coverage.h"
#include "files.h"
#include "image.h"
#include "rc_rt.h"
#include "snes.h"

namespace {

// --- the opcode matrix ---

enum Adr : uint8_t {
  IMP,  // implied
  ACC,  // accumulator
  IMM,  // immediate, width of mf
  IMX,  // immediate, width of xf
  IM8,  // one immediate byte (REP, SEP)
  SIG,  // one ignored byte (BRK, COP, WDM)
  REL,  // 8-bit relative
  RLL,  // 16-bit relative (BRL, PER)
  DP, DPX, DPY, SR, IDP, IDX, IDY, ISY, IDL, ILY,
  // instructionBody tests `info.adr >= ABS` to print an operand with four hex digits instead of
  // two, so the modes with a one-byte operand, DP to ILY, must stay ahead of ABS.
  ABS, ABX, ABY, ABL, ALX,
  IND,  // (a)
  IAX,  // (a,X)
  IAL,  // [a]
  BLK,  // block move: destination bank, source bank
};

// The name is more than text for the listing. isMemoryMnemonic and writesOperand compare it, and
// instructionBody lowers it to name a helper, so LDA leads to cpu_lda.
struct OpInfo {
  const char* name;
  Adr adr;
};

static constexpr OpInfo opTable[256] = {
    // 0x00-0x0F
    {"BRK", SIG}, {"ORA", IDX}, {"COP", SIG}, {"ORA", SR},  {"TSB", DP},  {"ORA", DP},  {"ASL", DP},  {"ORA", IDL},
    {"PHP", IMP}, {"ORA", IMM}, {"ASL", ACC}, {"PHD", IMP}, {"TSB", ABS}, {"ORA", ABS}, {"ASL", ABS}, {"ORA", ABL},
    // 0x10-0x1F
    {"BPL", REL}, {"ORA", IDY}, {"ORA", IDP}, {"ORA", ISY}, {"TRB", DP},  {"ORA", DPX}, {"ASL", DPX}, {"ORA", ILY},
    {"CLC", IMP}, {"ORA", ABY}, {"INC", ACC}, {"TCS", IMP}, {"TRB", ABS}, {"ORA", ABX}, {"ASL", ABX}, {"ORA", ALX},
    // 0x20-0x2F
    {"JSR", ABS}, {"AND", IDX}, {"JSL", ABL}, {"AND", SR},  {"BIT", DP},  {"AND", DP},  {"ROL", DP},  {"AND", IDL},
    {"PLP", IMP}, {"AND", IMM}, {"ROL", ACC}, {"PLD", IMP}, {"BIT", ABS}, {"AND", ABS}, {"ROL", ABS}, {"AND", ABL},
    // 0x30-0x3F
    {"BMI", REL}, {"AND", IDY}, {"AND", IDP}, {"AND", ISY}, {"BIT", DPX}, {"AND", DPX}, {"ROL", DPX}, {"AND", ILY},
    {"SEC", IMP}, {"AND", ABY}, {"DEC", ACC}, {"TSC", IMP}, {"BIT", ABX}, {"AND", ABX}, {"ROL", ABX}, {"AND", ALX},
    // 0x40-0x4F
    {"RTI", IMP}, {"EOR", IDX}, {"WDM", SIG}, {"EOR", SR},  {"MVP", BLK}, {"EOR", DP},  {"LSR", DP},  {"EOR", IDL},
    {"PHA", IMP}, {"EOR", IMM}, {"LSR", ACC}, {"PHK", IMP}, {"JMP", ABS}, {"EOR", ABS}, {"LSR", ABS}, {"EOR", ABL},
    // 0x50-0x5F
    {"BVC", REL}, {"EOR", IDY}, {"EOR", IDP}, {"EOR", ISY}, {"MVN", BLK}, {"EOR", DPX}, {"LSR", DPX}, {"EOR", ILY},
    {"CLI", IMP}, {"EOR", ABY}, {"PHY", IMP}, {"TCD", IMP}, {"JML", ABL}, {"EOR", ABX}, {"LSR", ABX}, {"EOR", ALX},
    // 0x60-0x6F
    {"RTS", IMP}, {"ADC", IDX}, {"PER", RLL}, {"ADC", SR},  {"STZ", DP},  {"ADC", DP},  {"ROR", DP},  {"ADC", IDL},
    {"PLA", IMP}, {"ADC", IMM}, {"ROR", ACC}, {"RTL", IMP}, {"JMP", IND}, {"ADC", ABS}, {"ROR", ABS}, {"ADC", ABL},
    // 0x70-0x7F
    {"BVS", REL}, {"ADC", IDY}, {"ADC", IDP}, {"ADC", ISY}, {"STZ", DPX}, {"ADC", DPX}, {"ROR", DPX}, {"ADC", ILY},
    {"SEI", IMP}, {"ADC", ABY}, {"PLY", IMP}, {"TDC", IMP}, {"JMP", IAX}, {"ADC", ABX}, {"ROR", ABX}, {"ADC", ALX},
    // 0x80-0x8F
    {"BRA", REL}, {"STA", IDX}, {"BRL", RLL}, {"STA", SR},  {"STY", DP},  {"STA", DP},  {"STX", DP},  {"STA", IDL},
    {"DEY", IMP}, {"BIT", IMM}, {"TXA", IMP}, {"PHB", IMP}, {"STY", ABS}, {"STA", ABS}, {"STX", ABS}, {"STA", ABL},
    // 0x90-0x9F
    {"BCC", REL}, {"STA", IDY}, {"STA", IDP}, {"STA", ISY}, {"STY", DPX}, {"STA", DPX}, {"STX", DPY}, {"STA", ILY},
    {"TYA", IMP}, {"STA", ABY}, {"TXS", IMP}, {"TXY", IMP}, {"STZ", ABS}, {"STA", ABX}, {"STZ", ABX}, {"STA", ALX},
    // 0xA0-0xAF
    {"LDY", IMX}, {"LDA", IDX}, {"LDX", IMX}, {"LDA", SR},  {"LDY", DP},  {"LDA", DP},  {"LDX", DP},  {"LDA", IDL},
    {"TAY", IMP}, {"LDA", IMM}, {"TAX", IMP}, {"PLB", IMP}, {"LDY", ABS}, {"LDA", ABS}, {"LDX", ABS}, {"LDA", ABL},
    // 0xB0-0xBF
    {"BCS", REL}, {"LDA", IDY}, {"LDA", IDP}, {"LDA", ISY}, {"LDY", DPX}, {"LDA", DPX}, {"LDX", DPY}, {"LDA", ILY},
    {"CLV", IMP}, {"LDA", ABY}, {"TSX", IMP}, {"TYX", IMP}, {"LDY", ABX}, {"LDA", ABX}, {"LDX", ABY}, {"LDA", ALX},
    // 0xC0-0xCF
    {"CPY", IMX}, {"CMP", IDX}, {"REP", IM8}, {"CMP", SR},  {"CPY", DP},  {"CMP", DP},  {"DEC", DP},  {"CMP", IDL},
    {"INY", IMP}, {"CMP", IMM}, {"DEX", IMP}, {"WAI", IMP}, {"CPY", ABS}, {"CMP", ABS}, {"DEC", ABS}, {"CMP", ABL},
    // 0xD0-0xDF
    {"BNE", REL}, {"CMP", IDY}, {"CMP", IDP}, {"CMP", ISY}, {"PEI", IDP}, {"CMP", DPX}, {"DEC", DPX}, {"CMP", ILY},
    {"CLD", IMP}, {"CMP", ABY}, {"PHX", IMP}, {"STP", IMP}, {"JML", IAL}, {"CMP", ABX}, {"DEC", ABX}, {"CMP", ALX},
    // 0xE0-0xEF
    {"CPX", IMX}, {"SBC", IDX}, {"SEP", IM8}, {"SBC", SR},  {"CPX", DP},  {"SBC", DP},  {"INC", DP},  {"SBC", IDL},
    {"INX", IMP}, {"SBC", IMM}, {"NOP", IMP}, {"XBA", IMP}, {"CPX", ABS}, {"SBC", ABS}, {"INC", ABS}, {"SBC", ABL},
    // 0xF0-0xFF
    {"BEQ", REL}, {"SBC", IDY}, {"SBC", IDP}, {"SBC", ISY}, {"PEA", ABS}, {"SBC", DPX}, {"INC", DPX}, {"SBC", ILY},
    {"SED", IMP}, {"SBC", ABY}, {"PLX", IMP}, {"XCE", IMP}, {"JSR", IAX}, {"SBC", ABX}, {"INC", ABX}, {"SBC", ALX},
};
static_assert(sizeof(opTable) / sizeof(opTable[0]) == 256);

// Instruction length by addressing mode; immediates depend on the entry's mode.
static int insnLength(uint8_t op, int mode) {
  switch (opTable[op].adr) {
    case IMP:
    case ACC: return 1;
    // Mode bit 0 is mf and bit 1 is xf, and a set bit means 8 bits. LDA # is two bytes in modes 1
    // and 3 and three in modes 0 and 2, so one address can hold instructions of different length,
    // each with its own entry.
    case IMM: return (mode & 1) ? 2 : 3;
    case IMX: return (mode & 2) ? 2 : 3;
    case RLL:
    case ABS:
    case ABX:
    case ABY:
    case IND:
    case IAX:
    case IAL:
    case BLK: return 3;
    case ABL:
    case ALX: return 4;
    default: return 2;
  }
}

// The addressing routine of each memory-operand mode, and whether it takes the `write` flag.
static const char* rcAdrName(Adr adr) {
  // A null result says that the mode has no routine here. A name alone does not make an
  // instruction a memory operation: JMP a, JSR a and PEA also have mode ABS, so the caller checks
  // the mnemonic as well.
  switch (adr) {
    case DP: return "rc_adrDp";
    case DPX: return "rc_adrDpx";
    case DPY: return "rc_adrDpy";
    case SR: return "rc_adrSr";
    case IDP: return "rc_adrIdp";
    case IDX: return "rc_adrIdx";
    case IDY: return "rc_adrIdy";
    case ISY: return "rc_adrIsy";
    case IDL: return "rc_adrIdl";
    case ILY: return "rc_adrIly";
    case ABS: return "rc_adrAbs";
    case ABX: return "rc_adrAbx";
    case ABY: return "rc_adrAby";
    case ABL: return "rc_adrAbl";
    case ALX: return "rc_adrAlx";
    default: return nullptr;
  }
}

// The routines of these three modes are called with a fifth argument and the others with four. STA
// $1234,X passes true there and LDA $1234,X passes false.
static bool takesWrite(Adr adr) { return adr == ABX || adr == ABY || adr == IDY; }

// Mnemonics whose memory forms are an addressing routine followed by the helper cpu_<mnemonic>.
static const char* const memoryMnemonics[] = {"ORA", "AND", "EOR", "ADC", "SBC", "CMP", "CPX", "CPY",
                                              "BIT", "LDA", "LDX", "LDY", "STA", "STX", "STY", "STZ",
                                              "ASL", "LSR", "ROL", "ROR", "INC", "DEC", "TSB", "TRB"};

static bool isMemoryMnemonic(const char* name) {
  for (const char* m : memoryMnemonics) {
    if (!strcmp(m, name)) return true;
  }
  return false;
}

// Stores and modifications take the index cycle of a,X, a,Y and (d),Y unconditionally.
static bool writesOperand(const char* name) {
  // STX, STY, TSB and TRB are left out because the table has no a,X, a,Y or (d),Y form of them,
  // and the answer is used for those modes only.
  static const char* const writers[] = {"STA", "STZ", "ASL", "LSR", "ROL", "ROR", "INC", "DEC"};
  for (const char* w : writers) {
    if (!strcmp(w, name)) return true;
  }
  return false;
}

// The eight conditional branches are 0x10, 0x30 and so on to 0xF0, so their low five bits are
// 0x10. BRA and BRL fall outside that pattern. PER also has a relative operand but only pushes the
// sum, so it is no branch.
static bool isBranch(uint8_t op) { return (op & 0x1f) == 0x10 || op == 0x80 || op == 0x82; }

// The branch conditions of BPL, BMI, BVC, BVS, BCC, BCS, BNE, BEQ by opcode >> 5.
static const char* const branchConditions[8] = {"!cpu->n", "cpu->n", "!cpu->v", "cpu->v",
                                                "!cpu->c", "cpu->c", "!cpu->z", "cpu->z"};

// The instructions that one routine of rc_helpers.h runs, the interpreter's handler too, by opcode:
// `implied` runs cpu_adrImp (the second cycle of a two-cycle implied instruction) before the routine;
// a routine of an instruction with operand bytes takes them given. NOP is cpu_adrImp alone.
struct OpRoutine {
  uint8_t op;
  const char* routine;
  bool implied;
};

static constexpr OpRoutine opRoutines[] = {
    {0x00, "cpu_brk", false},    {0x02, "cpu_cop", false},     {0x08, "cpu_php", false},    {0x0a, "cpu_aslA", true},
    {0x0b, "cpu_phd", false},    {0x18, "cpu_clc", true},      {0x1a, "cpu_incA", true},    {0x1b, "cpu_tcs", true},
    {0x20, "cpu_jsr", false},    {0x22, "cpu_jsl", false},     {0x28, "cpu_plp", false},    {0x2a, "cpu_rolA", true},
    {0x2b, "cpu_pld", false},    {0x38, "cpu_sec", true},      {0x3a, "cpu_decA", true},    {0x3b, "cpu_tsc", true},
    {0x40, "cpu_rti", false},    {0x42, "cpu_wdm", false},     {0x44, "cpu_mvp", false},    {0x48, "cpu_pha", false},
    {0x4a, "cpu_lsrA", true},    {0x4b, "cpu_phk", false},     {0x4c, "cpu_jmpAbs", false}, {0x54, "cpu_mvn", false},
    {0x58, "cpu_cli", true},     {0x5a, "cpu_phy", false},     {0x5b, "cpu_tcd", true},     {0x5c, "cpu_jml", false},
    {0x60, "cpu_rts", false},    {0x62, "cpu_per", false},     {0x68, "cpu_pla", false},    {0x6a, "cpu_rorA", true},
    {0x6b, "cpu_rtl", false},    {0x6c, "cpu_jmpInd", false},  {0x78, "cpu_sei", true},     {0x7a, "cpu_ply", false},
    {0x7b, "cpu_tdc", true},     {0x7c, "cpu_jmpIndX", false}, {0x82, "cpu_brl", false},    {0x88, "cpu_dey", true},
    {0x8a, "cpu_txa", true},     {0x8b, "cpu_phb", false},     {0x98, "cpu_tya", true},     {0x9a, "cpu_txs", true},
    {0x9b, "cpu_txy", true},     {0xa8, "cpu_tay", true},      {0xaa, "cpu_tax", true},     {0xab, "cpu_plb", false},
    {0xb8, "cpu_clv", true},     {0xba, "cpu_tsx", true},      {0xbb, "cpu_tyx", true},     {0xc2, "cpu_rep", false},
    {0xc8, "cpu_iny", true},     {0xca, "cpu_dex", true},      {0xcb, "cpu_wai", false},    {0xd4, "cpu_pei", false},
    {0xd8, "cpu_cld", true},     {0xda, "cpu_phx", false},     {0xdb, "cpu_stp", false},    {0xdc, "cpu_jmlInd", false},
    {0xe2, "cpu_sep", false},    {0xe8, "cpu_inx", true},      {0xea, nullptr, true},       {0xeb, "cpu_xba", false},
    {0xf4, "cpu_pea", false},    {0xf8, "cpu_sed", true},      {0xfa, "cpu_plx", false},    {0xfb, "cpu_xce", true},
    {0xfc, "cpu_jsrIndX", false},
};

// The order check of the two tables: opcodes ascending, and each routine named cpu_ and its row's
// mnemonic in lower case, then nothing or a suffix in capitals first (cpu_rts, cpu_jmpIndX).
static constexpr bool routinesInStep() {
  for (size_t i = 0; i < sizeof(opRoutines) / sizeof(opRoutines[0]); i++) {
    const OpRoutine& r = opRoutines[i];
    if (i > 0 && r.op <= opRoutines[i - 1].op) return false;
    if (!r.routine) continue;
    const char* routine = r.routine;
    for (const char* prefix = "cpu_"; *prefix; prefix++, routine++) {
      if (*routine != *prefix) return false;
    }
    for (const char* name = opTable[r.op].name; *name; name++, routine++) {
      if (*routine != *name - 'A' + 'a') return false;
    }
    if (*routine && !(*routine >= 'A' && *routine <= 'Z')) return false;
  }
  return true;
}
static_assert(routinesInStep(), "opRoutines out of step with opTable");

static const OpRoutine* routineOf(uint8_t op) {
  for (const OpRoutine& r : opRoutines) {
    if (r.op == op) return &r;
  }
  return nullptr;
}

// --- text ---

static std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The text is formatted twice, first to measure it and then to write it. The first vsnprintf
  // uses up its argument list, so the second needs a copy taken beforehand.
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string s(n > 0 ? (size_t)n : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null. When
  // measuring fails, n is negative and the result is an empty string.
  vsnprintf(s.data(), s.size() + 1, fmt, again);
  va_end(again);
  return s;
}

// Ends the process with status 1, so callers go on without testing for failure. Output files
// written before the call stay on disk.
static void fail(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  fprintf(stderr, "zrq-translate: ");
  vfprintf(stderr, fmt, args);
  fprintf(stderr, "\n");
  va_end(args);
  exit(1);
}

// --- the image ---

struct Image {
  // Holds the machine with the cartridge loaded; every later byte read goes through it. main
  // releases it with snes_free once the output is written.
  Snes* snes;
  uint32_t crc;
};


static std::vector<uint8_t> readFile(const char* path) {
  std::vector<uint8_t> data;
  char why[200];
  if (!file_readAll(path, &data, (size_t)1 << 30, why, sizeof(why))) fail("can't read %s: %s", path, why);
  return data;
}

static Image loadImage(const char* path) {
  std::vector<uint8_t> data = readFile(path);
  // A copier's header is not part of the image, as when the program loads it; the machine says
  // which sizes it takes.
  data.erase(data.begin(), data.begin() + image_headerBytes(data.size()));
  Image image;
  // Taken after the header is cut off, so an image with a copier's header and the same image
  // without one give the same CRC-32 and pass the same --crc check.
  image.crc = crc32(data.data(), data.size());
  image.snes = snes_init();
  if (!snes_loadRom(image.snes, data.data(), (int)data.size())) fail("%s: the machine refuses the image", path);
  return image;
}

static uint8_t imageByte(const Image& image, uint8_t bank, uint16_t adr) {
  return cart_read(image.snes->cart, bank, adr);
}

// ROM proper: inside the ROM ranges and not battery RAM mapped there, which a write would change.
static bool isRomByte(const Image& image, uint8_t bank, uint16_t adr) {
  if (!isRomAddress(bank, adr)) return false;
  Cart* cart = image.snes->cart;
  uint8_t before = cart_read(cart, bank, adr);
  // XOR with 0xFF flips all eight bits, so a cell that takes the write must read back differently:
  // 0x12 would come back as 0xED. The old value is written back before returning, so that later
  // reads, which become constants in the output, see the original contents.
  cart_write(cart, bank, adr, before ^ 0xFF);
  bool changed = cart_read(cart, bank, adr) != before;
  cart_write(cart, bank, adr, before);
  return !changed;
}

// --- coverage ---

// A line that is no coverage line fails the run.
static void readCoverage(const char* path, std::set<Key>* keys, std::set<int>* banks) {
  // Called once per file with the same two sets, so entries listed in several files merge into
  // one. A bank is recorded even when decode later drops all its entries.
  std::vector<uint8_t> data = readFile(path);
  int badLine = coverage_parse(data.data(), data.size(), keys, banks);
  if (badLine) fail("%s:%d: not a coverage line", path, badLine);
}

// --- decoding ---

struct Insn {
  Key key;
  uint8_t op;
  int len;
  // Only the first len - 1 bytes are filled in, in the order they have in memory; len counts the
  // opcode too.
  uint8_t b[3];       // operand bytes
  // The address after the instruction, cut to 16 bits: it wraps to the start of the same bank and
  // does not carry into the next one.
  uint16_t next;      // N
  uint32_t a;         // opcode address, 24 bits
};

// The sum is cut to 16 bits before the bank is joined on, as the program counter wraps within its
// bank. at(0x80, 0xFFFF, 1) is 0x800000 and not 0x810000.
static uint32_t at(uint8_t bank, uint16_t adr, int i) { return (uint32_t)bank << 16 | (uint16_t)(adr + i); }

// Decodes an entry when its opcode and every operand byte lie in ROM.
static bool decode(const Image& image, const Key& key, Insn* in) {
  // False makes main drop the entry and count it, which is what happens to code that ran from RAM.
  // Operand bytes need the same test as the opcode because they are folded into the output as
  // constants, and a byte that can change at run time has no constant value.
  if (!isRomByte(image, key.bank, key.adr)) return false;
  in->key = key;
  in->op = imageByte(image, key.bank, key.adr);
  in->len = insnLength(in->op, key.mode);
  for (int i = 1; i < in->len; i++) {
    uint16_t adr = (uint16_t)(key.adr + i);
    if (!isRomByte(image, key.bank, adr)) return false;
    in->b[i - 1] = imageByte(image, key.bank, adr);
  }
  in->next = (uint16_t)(key.adr + in->len);
  in->a = at(key.bank, key.adr, 0);
  return true;
}

static uint32_t operand(const Insn& in) {
  uint32_t v = 0;
  // Operands are little-endian, so the walk goes from the last byte to the first: bytes 34 12 give
  // 0x1234. A one-byte instruction starts the loop at -1 and yields 0. For a block move the low
  // byte is the destination bank and the high byte the source bank.
  for (int i = in.len - 2; i >= 0; i--) v = v << 8 | in.b[i];
  return v;
}

static uint16_t branchTarget(const Insn& in) {
  // Offsets count from the following instruction. The short form must be sign-extended: next
  // 0x8002 with byte 0xFE gives 0x8000. BRL's 16-bit offset needs no extension, since adding
  // 0xFFFE modulo 65536 already subtracts 2.
  if (in.op == 0x82) return (uint16_t)(in.next + (in.b[0] | in.b[1] << 8));
  return (uint16_t)(in.next + (int8_t)in.b[0]);
}

// The result goes into the comment above each block of the page function. It has no effect on what
// the output does, but a change here changes the text and so causes the bank files to be
// rewritten.
static std::string disassemble(const Insn& in) {
  const OpInfo& info = opTable[in.op];
  uint32_t v = operand(in);
  std::string s = info.name;
  switch (info.adr) {
    case IMP: break;
    case ACC: s += " A"; break;
    case IMM:
    case IMX: s += in.len == 2 ? format(" #$%02X", v) : format(" #$%04X", v); break;
    case IM8: s += format(" #$%02X", v); break;
    case SIG: s += format(" $%02X", v); break;
    case REL:
    // PER prints the address it will push, worked out like a long branch target. It is handled
    // apart because branchTarget knows only BRL as having a 16-bit offset.
    case RLL: s += format(" $%04X", in.op == 0x62 ? (uint16_t)(in.next + v) : branchTarget(in)); break;
    case DP: s += format(" $%02X", v); break;
    case DPX: s += format(" $%02X,X", v); break;
    case DPY: s += format(" $%02X,Y", v); break;
    case SR: s += format(" $%02X,S", v); break;
    case IDP: s += format(" ($%02X)", v); break;
    case IDX: s += format(" ($%02X,X)", v); break;
    case IDY: s += format(" ($%02X),Y", v); break;
    case ISY: s += format(" ($%02X,S),Y", v); break;
    case IDL: s += format(" [$%02X]", v); break;
    case ILY: s += format(" [$%02X],Y", v); break;
    case ABS: s += format(" $%04X", v); break;
    case ABX: s += format(" $%04X,X", v); break;
    case ABY: s += format(" $%04X,Y", v); break;
    case ABL: s += format(" $%06X", v); break;
    case ALX: s += format(" $%06X,X", v); break;
    case IND: s += format(" ($%04X)", v); break;
    case IAX: s += format(" ($%04X,X)", v); break;
    case IAL: s += format(" [$%04X]", v); break;
    case BLK: s += format(" $%02X,$%02X", in.b[1], in.b[0]); break;  // source, destination
  }
  return s;
}

// --- the body of one instruction: the interpreter's handler with every fetch supplied ---

struct Body {
  // Each string is one step of the instruction, and this division is relied on. mutate finds idle
  // cycles and polls by comparing whole lines, and Routines::call expects the opcode fetch at a
  // fixed position.
  std::vector<std::string> lines;
  void add(const std::string& s) { lines.push_back(s); }
};

static Body instructionBody(const Insn& in) {
  Body body;
  const OpInfo& info = opTable[in.op];
  uint8_t bank = in.key.bank;
  uint32_t fa = at(bank, in.key.adr, 1);
  uint32_t v = operand(in);
  body.add(format("rc_f8(cpu, 0x%06x, 0x%02x);", in.a, in.op));

  if (const OpRoutine* r = routineOf(in.op)) {
    if (r->implied) body.add("cpu_adrImp(cpu);");
    if (r->routine && in.len == 1) body.add(format("%s(cpu);", r->routine));
    if (r->routine && in.len > 1) {
      body.add(format("%s(cpu, rc_given(0x%06x, 0x%0*x));", r->routine, fa, (in.len - 1) * 2, v));
    }
    return body;
  }
  if (const char* adr = rcAdrName(info.adr); adr && isMemoryMnemonic(info.name)) {
    std::string helper = "cpu_" + std::string(info.name);
    for (char& c : helper) c = (char)tolower(c);
    std::string write = takesWrite(info.adr) ? (writesOperand(info.name) ? ", true" : ", false") : "";
    const char* width = (info.adr == ABL || info.adr == ALX) ? "0x%06x" : (info.adr >= ABS ? "0x%04x" : "0x%02x");
    body.add(format("{ uint32_t low; uint32_t high = %s(cpu, 0x%06x, %s, &low%s); %s(cpu, low, high); }", adr, fa,
                    format(width, v).c_str(), write.c_str(), helper.c_str()));
    return body;
  }
  if ((info.adr == IMM || info.adr == IMX) && in.op != 0x89) {
    std::string helper = "cpu_" + std::string(info.name);
    for (char& c : helper) c = (char)tolower(c);
    body.add(format("{ uint32_t low; uint32_t high = rc_adrImm(cpu, 0x%06x, 0x%0*x, &low, %s); %s(cpu, low, high); }",
                    fa, in.len == 2 ? 2 : 4, v, info.adr == IMX ? "true" : "false", helper.c_str()));
    return body;
  }
  if (isBranch(in.op) && in.op != 0x82) {
    const char* check = in.op == 0x80 ? "true" : branchConditions[in.op >> 5];
    body.add(format("rc_branch(cpu, %s, 0x%06x, (int8_t)0x%02x);", check, fa, in.b[0]));
    return body;
  }

  // BIT # alone stays written out: the form keeps only the width of the entry's mode, where the
  // interpreter's handler chooses it by mf.
  if (in.op != 0x89) fail("no translation for opcode %02x", in.op);
  if (in.len == 2) {
    body.add("cpu_checkInt(cpu);");
    body.add(format("rc_f8(cpu, 0x%06x, 0x%02x);", fa, v));
    body.add(format("cpu->z = (cpu_acc(cpu) & 0x%02x) == 0;", v));
  } else {
    body.add(format("rc_f16(cpu, 0x%06x, 0x%04x, true);", fa, v));
    body.add(format("cpu->z = (cpu_acc(cpu) & 0x%04x) == 0;", v));
  }
  return body;
}

// --- mutations, for tests only ---

enum Mutation { MUT_NONE, MUT_DROP_IDLE, MUT_MOVE_POLL };

struct MutationSpec {
  Mutation kind = MUT_NONE;
  uint8_t bank = 0;
  uint16_t adr = 0;
  // Counts changed blocks. One address may be covered in several modes and each of them is
  // changed, so this can exceed 1. Zero at the end makes main fail, so a test can't pass with a
  // mutation that hit nothing.
  int applied = 0;
};

static void mutate(Body* body, const Insn& in, MutationSpec* spec) {
  std::vector<std::string>& l = body->lines;
  // The read that replaces the idle cycle of an implied instruction when an interrupt is wanted.
  // It uses cpu->pc, which block() has set to the next instruction by the time this line runs.
  std::string pcRead = format("cpu_read(cpu, 0x%06x | cpu->pc)", (uint32_t)in.key.bank << 16);
  for (size_t i = 0; i < l.size(); i++) {
    if (spec->kind == MUT_DROP_IDLE && l[i] == "cpu_idle(cpu);") {
      l.erase(l.begin() + (long)i);
      spec->applied++;
      return;
    }
    // cpu_adrImp holds both the poll and the second cycle, so it has to be written out before
    // either can be changed. Dropping the idle cycle keeps the poll and the read made for a wanted
    // interrupt. Moving the poll makes the choice between read and idle first and polls
    // afterwards.
    if (l[i] == "cpu_adrImp(cpu);") {
      l[i] = spec->kind == MUT_DROP_IDLE ? "cpu_checkInt(cpu); if (cpu->intWanted) " + pcRead + ";"
                                         : "if (cpu->intWanted) " + pcRead + "; else cpu_idle(cpu); cpu_checkInt(cpu);";
      spec->applied++;
      return;
    }
    if (spec->kind == MUT_MOVE_POLL && l[i] == "cpu_checkInt(cpu);") {
      // Rotating by one from position i sends that line to the end and keeps the order of the
      // others: fetch, poll, pull becomes fetch, pull, poll. Polls inside a longer line don't
      // match and are left as they are.
      std::rotate(l.begin() + (long)i, l.begin() + (long)i + 1, l.end());  // the poll goes last
      spec->applied++;
      return;
    }
  }
}

// --- page functions ---

struct Page {
  // A page is 1 KiB, 64 to a bank, and bank << 6 | page numbers it across the whole address space.
  // 80:8123 lies in page 0x20 of bank 0x80, so it belongs to rc_chunk_2020.
  uint8_t bank;
  int page;  // adr >> 10
  std::vector<Insn> insns;  // ordered by address, then mode
};

// The mode is part of the label because one address may be covered in several modes, each with its
// own block in the same function.
static std::string label(uint16_t adr, int mode) { return format("L_%04x_%d", adr, mode); }

// One instruction's block, its continuation apart, as a routine of the file shared by every
// instruction whose block differs only in the values of its address and operand: the page function
// passes them, so a page holds a call where it would hold a copy of the block. Each literal of the
// block that the instruction's address `a` or operand `v` gives is written as that expression; the
// rest stay literals. An instruction maps to a routine only when its own block comes out of it,
// so sharing never changes what an instruction does.
struct Routines {
  // The key is the routine's complete text with its parameter list, so two instructions share a
  // number only when nothing but their arguments differs. LDA $12 and LDA $34 give one routine and
  // two calls.
  std::map<std::string, int> ids;
  std::string defs;

  typedef std::vector<std::pair<uint32_t, std::string>> Values;  // a value and the expression giving it

  // What the instruction's address and operand give, in the order they are tried.
  static void values(const Insn& in, Values* fromA, Values* fromV) {
    const uint32_t a = in.a, v = operand(in);
    // The first match wins, and a chance match does no harm: the expression still gives the right
    // value for this instruction, at worst in a routine that fewer others can share. In bank 00
    // the 24-bit and 16-bit forms of an address are equal, so 0x8001 is written as rc_fa(a, 1)
    // even where the 16-bit form was meant.
    fromA->push_back({a, "a"});
    for (int i = 1; i <= 3; i++) fromA->push_back({at(in.key.bank, in.key.adr, i), format("rc_fa(a, %d)", i)});
    for (int i = 0; i <= 4; i++) fromA->push_back({(uint16_t)(in.key.adr + i), format("(uint16_t)(a + %d)", i)});
    fromA->push_back({a & 0xff0000, "(a & 0xff0000)"});
    // Without an operand v is 0, and a literal zero in the block would otherwise be taken for it
    // and give the routine a needless parameter.
    if (in.len > 1) {
      fromV->push_back({v, "v"});
      fromV->push_back({v & 0xffff, "(v & 0xffff)"});
      fromV->push_back({v & 0xff, "(v & 0xff)"});
      fromV->push_back({v >> 8, "(v >> 8)"});
      fromV->push_back({v >> 16, "(v >> 16)"});
      // These two serve the further bytes of the pointers of JMP (a) and JML [a]; the next two
      // serve the bank bases of block moves.
      fromV->push_back({(v + 1) & 0xffff, "((v + 1) & 0xffff)"});
      fromV->push_back({(v + 2) & 0xffff, "((v + 2) & 0xffff)"});
      fromV->push_back({(v & 0xff) << 16, "((v & 0xff) << 16)"});
      fromV->push_back({(v >> 8) << 16, "((v >> 8) << 16)"});
    }
  }

  static std::string parametrise(const std::string& text, const Values& fromA, const Values& fromV, bool* usesA,
                                 bool* usesV) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      // A literal starts only where no letter, digit or underscore stands before it, so a 0x
      // inside a longer word is copied as text.
      bool starts = text.compare(i, 2, "0x") == 0 && (i == 0 || !(isalnum((unsigned char)text[i - 1]) || text[i - 1] == '_'));
      if (!starts) {
        out += text[i++];
        continue;
      }
      size_t j = i + 2;
      while (j < text.size() && isxdigit((unsigned char)text[j])) j++;
      uint32_t value = (uint32_t)strtoul(text.substr(i + 2, j - i - 2).c_str(), nullptr, 16);
      // Marks the parameter as used only on a hit, so a routine is declared with just the
      // parameters that its text names. The returned pointer refers into the list and holds as
      // long as the list does.
      auto find = [value](const Values& from, bool* uses) -> const std::string* {
        for (auto& [val, e] : from) {
          if (val == value) {
            *uses = true;
            return &e;
          }
        }
        return nullptr;
      };
      // The address is tried before the operand. For a JMP $8000 at 00:8000 both are 0x8000, so
      // its target is written as `a`; other jumps use `v` and get a different routine.
      const std::string* expr = find(fromA, usesA);
      if (!expr) expr = find(fromV, usesV);
      out += expr ? *expr : text.substr(i, j - i);
      i = j;
    }
    return out;
  }

  // The call of the routine that does `lines` for `in`, then counts and, when `test`, runs the exit
  // test (its result is the call's result; without the test the result is true).
  std::string call(const Insn& in, const std::vector<std::string>& lines, bool test) {
    bool usesA = false, usesV = false;
    std::string text;
    Values fromA, fromV;
    values(in, &fromA, &fromV);
    // The opcode fetch keeps its opcode as the literal it is: only its address is a value.
    for (size_t k = 0; k < lines.size(); k++) {
      std::string l = lines[k];
      // An operand may equal its own opcode, as in LDA #$A9. The general replacement would then
      // write the opcode as `v` and give this one instruction a routine of its own.
      if (k == 1 && l == format("rc_f8(cpu, 0x%06x, 0x%02x);", in.a, in.op)) {
        usesA = true;
        l = format("rc_f8(cpu, a, 0x%02x);", in.op);
      } else {
        l = parametrise(l, fromA, fromV, &usesA, &usesV);
      }
      text += "  " + l + "\n";
    }
    // rc_next does the counting itself, so rc_icount is raised here only when the test is left
    // out. Doing both would count the instruction twice.
    text += test ? "  return rc_next(cpu, e);\n" : "  rc_icount++;\n  return true;\n";
    std::string params = "Cpu* cpu", args = "cpu";
    // Parameters and arguments are extended in step, which keeps their order equal. The comma
    // operator puts both additions under the one `if`.
    if (test) params += ", uint64_t e", args += ", rc_e";
    if (usesA) params += ", uint32_t a", args += format(", 0x%06x", in.a);
    if (usesV) params += ", uint32_t v", args += format(", 0x%x", operand(in));
    std::string key = params + "\n" + text;
    auto it = ids.find(key);
    int id;
    if (it == ids.end()) {
      id = (int)ids.size();
      ids[key] = id;
      // The definition is added on first use. The mnemonic above it is that of the first
      // instruction that asked for the routine.
      defs += format("\n// %s\nstatic RC_SHARED_NOINLINE bool rc_i_%d(%s) {\n", opTable[in.op].name, id, params.c_str());
      defs += text + "}\n";
    } else {
      id = it->second;
    }
    return format("rc_i_%d(%s)", id, args.c_str());
  }
};

struct PageWriter {
  const Page& page;
  Routines* routines;
  // Tells whether a continuation lies in this page function and, by position, whether its block
  // comes right after the current one.
  std::map<Key, size_t> index;  // entry -> position in page.insns
  std::string out;

  PageWriter(const Page& p, Routines* r) : page(p), routines(r) {
    for (size_t i = 0; i < p.insns.size(); i++) index[p.insns[i].key] = i;
  }

  bool has(uint16_t adr, int mode) const { return index.count({page.bank, adr, mode}) != 0; }

  // The statement that goes on with (adr, mode) after block `from`: nothing when it follows in the
  // source, a jump when it is elsewhere in this page function, otherwise the return.
  std::string next(size_t from, uint16_t adr, int mode, bool mayFall) const {
    // mayFall is false where the result becomes the body of an `if`: an empty string there would
    // leave the condition to govern whatever statement comes next.
    auto it = index.find({page.bank, adr, mode});
    if (it == index.end()) return "return true;";
    if (mayFall && it->second == from + 1) return "";
    return "goto " + label(adr, mode) + ";";
  }

  void line(const std::string& s) {
    if (s.empty()) return;
    out += "  " + s + "\n";
  }

  // The mode index the translator expects after REP, SEP, XCE or PLP: what the instruction does in
  // native mode, unless the coverage ran the next instruction only in another one.
  int expectedMode(const Insn& in) const {
    int m = in.key.mode;
    int guess = m;
    uint8_t v = in.b[0];
    // Bit 5 of the operand is moved to mode bit 0 and bit 4 to mode bit 1. REP #$30 in mode 3
    // gives 0, and SEP #$20 in mode 0 gives 1. XCE and PLP have no such operand, so their guess is
    // the unchanged mode.
    if (in.op == 0xc2) guess = m & ~(((v >> 5) & 1) | ((v >> 3) & 2));
    if (in.op == 0xe2) guess = m | ((v >> 5) & 1) | ((v >> 3) & 2);
    if (has(in.next, guess)) return guess;
    int found = -1, count = 0;
    for (int mode = 0; mode < 4; mode++) {
      if (has(in.next, mode)) {
        found = mode;
        count++;
      }
    }
    // A single covered mode replaces the guess; with none or several the guess stands. A wrong
    // choice costs only speed, since block() emits a check of the real mode before going on.
    return count == 1 ? found : guess;
  }

  void block(size_t i, MutationSpec* spec) {
    const Insn& in = page.insns[i];
    int m = in.key.mode;
    out += format("\n  // %02X:%04X  %s  [m=%d x=%d]\n", in.key.bank, in.key.adr, disassemble(in).c_str(), m & 1, m >> 1);
    out += label(in.key.adr, m) + ":\n";
    Body body = instructionBody(in);
    if (spec->kind != MUT_NONE && spec->bank == in.key.bank && spec->adr == in.key.adr) mutate(&body, in, spec);
    // Every instruction starts with pc at its successor, so only jumps, taken branches and
    // repeated block moves have to set it. It is inserted after mutate has run, so a mutation
    // can't move it.
    body.lines.insert(body.lines.begin(), format("cpu->pc = 0x%04x;", in.next));

    // The continuation: whether the exit test runs (else the call ends after the count), and what
    // follows the test here.
    bool test = true;
    std::vector<std::string> after;
    // When the continuation lies outside this function the call returns true whatever the exit
    // test would say, so the test is dropped and the routine returns true itself.
    auto go = [&](const std::string& to) {
      if (to == "return true;") {
        test = false;
      } else {
        after.push_back(to);
      }
    };
    uint8_t op = in.op;
    // Calls, returns, software interrupts, long jumps and jumps through a pointer hand back to the
    // caller, which finds the next page function from pc. This holds even when the target is in
    // this same page.
    bool returns = op == 0x5c || op == 0x6c || op == 0x7c || op == 0xdc || op == 0x20 || op == 0xfc ||
                   op == 0x22 || op == 0x60 || op == 0x6b || op == 0x40 || op == 0x00 || op == 0x02;
    if (returns) {
      test = false;
    } else if (op == 0xc2 || op == 0xe2 || op == 0xfb || op == 0x28) {
      int expect = expectedMode(in);
      std::string to = next(i, in.next, expect, true);
      // The check comes before both a jump and a plain fall-through. If the real mode differs, the
      // function returns with pc and the flags already right, and the caller can enter the block
      // for that mode.
      if (to != "return true;") after.push_back(format("if (((cpu->xf << 1) | cpu->mf) != %d) return true;", expect));
      go(to);
    } else if (isBranch(op)) {
      uint16_t target = branchTarget(in);
      bool always = op == 0x80 || op == 0x82;
      std::string taken = next(i, target, m, false);
      std::string fall = next(i, in.next, m, true);
      // With an offset of 0 the two outcomes meet at the same instruction, so one continuation
      // serves both and no comparison of pc is needed.
      if (always || target == in.next) {
        go(next(i, target, m, true));
      } else if (taken == "return true;" && fall == "return true;") {
        test = false;
      } else {
        // rc_branch has already left the outcome in pc, so this comparison decides the path
        // without evaluating the condition again.
        after.push_back(format("if (cpu->pc == 0x%04x) %s", target, taken.c_str()));
        after.push_back(fall);
      }
    } else if (op == 0x4c) {
      go(next(i, (uint16_t)operand(in), m, true));
    } else if (op == 0x44 || op == 0x54) {
      // The block repeats itself by jumping to its own label while bytes remain. What follows is
      // added directly and not through go(), because dropping the exit test would also cut off
      // this loop.
      after.push_back(format("if (cpu->pc == 0x%04x) goto %s;", in.key.adr, label(in.key.adr, m).c_str()));
      after.push_back(next(i, in.next, m, true));
    } else {
      go(next(i, in.next, m, true));
    }

    std::string call = routines->call(in, body.lines, test);
    if (test) {
      line("if (" + call + ") return true;");
      for (const std::string& s : after) line(s);
    } else {
      line("return " + call + ";");
    }
  }

  std::string write(MutationSpec* spec) {
    int fn = page.bank << 6 | page.page;
    out += format("// %02X:%04X-%04X, %zu entries.\n", page.bank, page.page << 10, (page.page << 10) + 0x3ff,
                  page.insns.size());
    out += format("bool rc_chunk_%04x(Cpu* cpu) {\n", fn);
    out += "  Snes* rc_s = (Snes*)cpu->mem;\n";
    out += "  [[maybe_unused]] const bool rc_v0 = rc_s->inVblank;\n";
    out += "  [[maybe_unused]] const uint32_t rc_f0 = rc_s->frames;\n";
    // Packs the frame count and the blanking flag into one number: frame 5 with blanking on is 11.
    // rc_next compares it after each tested instruction, so a change in either ends the call. The
    // widening before the shift keeps the count's top bit.
    out += "  [[maybe_unused]] const uint64_t rc_e = (uint64_t)rc_f0 << 1 | rc_v0;\n";
    // The entry point is chosen by mode and 16-bit address: mode 2 at 8000 is 0x28000. The bank is
    // not part of it, since the function belongs to one bank.
    out += "  switch ((uint32_t)((cpu->xf << 1) | cpu->mf) << 16 | cpu->pc) {\n";
    for (const Insn& in : page.insns) {
      out += format("    case 0x%05x: goto %s;\n", in.key.mode << 16 | in.key.adr, label(in.key.adr, in.key.mode).c_str());
    }
    // False means that no block matches, so nothing was executed and nothing counted. Every other
    // way out returns true after at least one instruction.
    out += "    default: return false;\n";
    out += "  }\n";
    for (size_t i = 0; i < page.insns.size(); i++) block(i, spec);
    out += "}\n";
    return out;
  }
};

// --- output ---

static bool writeIfChanged(const std::string& path, const std::string& text) {
  char why[400];
  // Negative is a failure, zero means that the file already held this text, and positive that it
  // was written. main adds up the results to report the number of rewritten files.
  int r = file_writeIfChanged(path.c_str(), text.data(), text.size(), why, sizeof(why));
  if (r < 0) fail("can't write %s: %s", path.c_str(), why);
  return r > 0;
}

// Lookup has two steps, rc_banks by bank and then the bank's 64 entries by adr >> 10, with nullptr
// wherever there is no code. The banks are taken from the pages, so a bank that was only named by
// --banks gets a source file but a null entry here.
static std::string tableSource(const std::vector<Page>& pages, int entries, uint32_t crc) {
  std::string s;
  s += format("// The page tables of the image with CRC-32 0x%08x: %zu page functions, %d entries.\n", crc,
              pages.size(), entries);
  s += "// Generated by zrq-translate.\n";
  s += "#include \"rc_rt.h\"\n\n";
  std::set<int> banks;
  for (const Page& p : pages) {
    s += format("bool rc_chunk_%04x(Cpu* cpu);\n", p.bank << 6 | p.page);
    banks.insert(p.bank);
  }
  for (int bank : banks) {
    s += format("\nstatic const RcChunkFn rc_bank_%02x[64] = {\n", bank);
    // Four pages make a row of 4 KiB, and the row's comment gives its start: row 32 is labelled
    // 8000.
    for (int row = 0; row < 64; row += 4) {
      s += "   ";
      for (int page = row; page < row + 4; page++) {
        bool found = false;
        for (const Page& p : pages) found = found || (p.bank == bank && p.page == page);
        s += found ? format(" rc_chunk_%04x,", bank << 6 | page) : std::string(" nullptr,");
      }
      s += format("  // %04X\n", row << 10);
    }
    s += "};\n";
  }
  s += "\nconst RcChunkFn* const rc_banks[256] = {\n";
  for (int row = 0; row < 256; row += 8) {
    s += "   ";
    for (int bank = row; bank < row + 8; bank++) {
      s += banks.count(bank) ? format(" rc_bank_%02x,", bank) : std::string(" nullptr,");
    }
    s += format("  // %02X\n", row);
  }
  s += "};\n";
  s += format("\nconst int rc_insn_count = %d;\n", entries);
  s += format("const uint32_t rc_image_crc = 0x%08x;\n", crc);
  // The expected CRC may come from the build or from a header, and the header is looked for only
  // when the build gives none. With neither, the static_assert is left out and the output compiles
  // for any image.
  s += "#if !defined(ZRQ_ROM_CRC) && __has_include(\"zrq_rom_crc.h\")\n#include \"zrq_rom_crc.h\"\n#endif\n";
  s += "#ifdef ZRQ_ROM_CRC\n";
  s += format("static_assert(0x%08x == ZRQ_ROM_CRC, \"page functions of another image\");\n", crc);
  s += "#endif\n";
  return s;
}

static bool parseHex(const char* s, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = strtoul(s, &end, 16);
  // The whole string must be consumed and must not be empty. The range test matters where unsigned
  // long has 64 bits. On failure *out keeps its value.
  if (!*s || *end || v > 0xFFFFFFFFul) return false;
  *out = (uint32_t)v;
  return true;
}

static void usage() {
  fail("usage: zrq-translate --image IMAGE --out DIR [--crc CRC] [--banks 00,80,...] [--mutate KIND@BB:AAAA] "
       "COVERAGE...");
}

}  // namespace

int main(int argc, char** argv) {
  const char* imagePath = nullptr;
  const char* outDir = nullptr;
  bool checkCrc = false;
  uint32_t wantCrc = 0;
  bool listedBanks = false;
  std::set<int> outBanks;
  MutationSpec spec;
  std::vector<const char*> coverage;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // An option given last without its value matches none of the option branches, reaches the one
    // for a leading dash and ends in usage().
    bool hasValue = i + 1 < argc;
    if (a == "--image" && hasValue) {
      imagePath = argv[++i];
    } else if (a == "--out" && hasValue) {
      outDir = argv[++i];
    } else if (a == "--crc" && hasValue) {
      checkCrc = true;
      if (!parseHex(argv[++i], &wantCrc)) fail("--crc wants a hexadecimal CRC-32");
    } else if (a == "--banks" && hasValue) {
      listedBanks = true;
      std::string list = argv[++i];
      size_t pos = 0;
      while (pos < list.size()) {
        size_t comma = list.find(',', pos);
        std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        uint32_t bank;
        if (!parseHex(item.c_str(), &bank) || bank > 0xFF) fail("--banks: %s is no bank", item.c_str());
        outBanks.insert((int)bank);
        // Goes past the comma, or to the end after the last item. For "00,80" the items are "00"
        // and "80". A trailing comma is accepted, while an empty item between two commas is
        // refused by parseHex.
        pos = comma == std::string::npos ? list.size() : comma + 1;
      }
    } else if (a == "--mutate" && hasValue) {
      std::string m = argv[++i];
      size_t atSign = m.find('@');
      std::string kind = m.substr(0, atSign);
      unsigned bank = 0, adr = 0;
      if (atSign == std::string::npos || sscanf(m.c_str() + atSign + 1, "%2x:%4x", &bank, &adr) != 2) usage();
      spec.kind = kind == "drop-idle" ? MUT_DROP_IDLE : (kind == "move-poll" ? MUT_MOVE_POLL : MUT_NONE);
      if (spec.kind == MUT_NONE) fail("--mutate: %s is no mutation (drop-idle, move-poll)", kind.c_str());
      spec.bank = (uint8_t)bank;
      spec.adr = (uint16_t)adr;
    } else if (a.size() > 1 && a[0] == '-') {
      usage();
    } else {
      coverage.push_back(argv[i]);
    }
  }
  if (imagePath && !outDir && coverage.empty() && !checkCrc) {
    Image image = loadImage(imagePath);
    printf("%s: CRC-32 0x%08x\n", imagePath, image.crc);
    snes_free(image.snes);
    return 0;
  }
  if (!imagePath || !outDir || coverage.empty()) usage();

  Image image = loadImage(imagePath);
  // Checked before any output is touched, so a wrong image leaves the generated files as they
  // were.
  if (checkCrc && image.crc != wantCrc) {
    fail("%s has CRC-32 0x%08x, but the build accepts 0x%08x: page functions hold only for the accepted image",
         imagePath, image.crc, wantCrc);
  }

  std::set<Key> keys;
  std::set<int> banks;
  for (const char* path : coverage) readCoverage(path, &keys, &banks);
  // A bank that the coverage has but the list lacks stops the run, because the build would not
  // compile its file. The other way round is allowed: taking over the list makes every named file
  // appear, if need be without page functions.
  if (listedBanks) {
    for (int bank : banks) {
      if (!outBanks.count(bank)) fail("coverage names bank %02x, which the build does not expect; configure again", bank);
    }
    banks = outBanks;
  }

  std::map<int, Page> pages;  // (bank << 6 | page) -> page
  int dropped = 0;
  int perMode[4] = {};
  // The set is sorted by bank, address and mode, and the entries are appended in that order.
  // Blocks therefore follow each other as in memory, which lets an instruction fall through into
  // its successor.
  for (const Key& key : keys) {
    Insn in;
    if (!decode(image, key, &in)) {
      dropped++;
      continue;
    }
    int fn = key.bank << 6 | key.adr >> 10;
    Page& page = pages[fn];
    page.bank = key.bank;
    page.page = key.adr >> 10;
    page.insns.push_back(in);
    perMode[key.mode]++;
  }

  std::vector<Page> ordered;
  for (auto& [fn, page] : pages) ordered.push_back(page);
  int entries = perMode[0] + perMode[1] + perMode[2] + perMode[3];
  int rewritten = 0;
  for (int bank : banks) {
    std::string s = format("// Page functions of bank %02X, translated from the image with CRC-32 0x%08x.\n", bank,
                           image.crc);
    s += "// Generated by zrq-translate.\n";
    s += "#define RC_PAGE_FUNCTIONS\n#include \"rc_helpers.h\"\n#include \"rc_rt.h\"\n\n";
    s += "// Counts the instruction just executed and says whether the call hands back: an interrupt is due, the\n";
    s += "// processor waits or stopped, or the frame boundary moved.\n";
    s += "// `e` holds the frame count and the blanking flag at the call's entry.\n";
    s += "[[maybe_unused]] static inline bool rc_next(Cpu* cpu, uint64_t e) {\n";
    s += "  rc_icount++;\n";
    s += "  const Snes* s = (const Snes*)cpu->mem;\n";
    // The second half of the exit test is compared with the value packed at entry, so it must be
    // built in exactly the way that PageWriter::write builds rc_e.
    s += "  return cpu->intWanted || cpu->waiting || cpu->stopped || ((uint64_t)s->frames << 1 | s->inVblank) != e;\n";
    s += "}\n";
    // One per bank file: the routines are static, so their numbers start again from 0 in each
    // file.
    Routines routines;
    std::string functions;
    for (const Page& page : ordered) {
      if (page.bank != bank) continue;
      functions += "\n";
      // Writing the functions is what fills routines.defs, so they are collected in a string of
      // their own. The definitions then go into the file ahead of them, as the calls need.
      functions += PageWriter(page, &routines).write(&spec);
    }
    s += routines.defs;
    s += functions;
    rewritten += writeIfChanged(format("%s/bank_%02x.cpp", outDir, bank), s);
  }
  rewritten += writeIfChanged(format("%s/table.cpp", outDir), tableSource(ordered, entries, image.crc));
  // Known only after all blocks have been produced, so the files are already written when this
  // fails.
  if (spec.kind != MUT_NONE && spec.applied == 0) {
    fail("--mutate: no translated instruction at %02X:%04X with that cycle", spec.bank, spec.adr);
  }
  printf("zrq-translate: %d entries (modes 0-3: %d, %d, %d, %d) in %zu page functions over %zu banks; %d entries "
         "outside ROM left out; %d files rewritten\n",
         entries, perMode[0], perMode[1], perMode[2], perMode[3], ordered.size(), banks.size(), dropped, rewritten);
  snes_free(image.snes);
  return 0;
}
