// The sound processor on a flat 64 KiB bus that records every cycle: cycle counts of all opcodes
// against the published opcode map, access order of every access group, flag results, the divider,
// direct-page wrapping, the reset sequence, SLEEP/STOP and the status byte layout.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "spc.h"

namespace {

// The processor makes one bus call per cycle, so one entry stands for one cycle. Idle entries
// carry address and value 0.
struct Access {
  char kind;  // 'r' read, 'w' write, 'i' idle, 'W' idle of a stopped processor
  uint16_t adr;
  uint8_t val;
};

// Plain memory with no mirrors or registers, so an address in the log is the one the processor
// computed.
struct FlatBus {
  uint8_t mem[0x10000];
  // Turned off for the exhaustive divider run, where the log would otherwise grow with each of its
  // cycles.
  bool record;
  std::vector<Access> log;
};

// The void pointer is the bus given to spc_init. The read is logged before the value is returned,
// so entries stand in the order of the cycles.
uint8_t flatRead(void* m, uint16_t adr) {
  FlatBus* bus = (FlatBus*)m;
  if (bus->record) bus->log.push_back({'r', adr, bus->mem[adr]});
  return bus->mem[adr];
}

void flatWrite(void* m, uint16_t adr, uint8_t val) {
  FlatBus* bus = (FlatBus*)m;
  if (bus->record) bus->log.push_back({'w', adr, val});
  bus->mem[adr] = val;
}

// The processor passes true while stopped, which the log keeps apart as 'W'; the access patterns
// accept 'i' alone.
void flatIdle(void* m, bool waiting) {
  FlatBus* bus = (FlatBus*)m;
  if (bus->record) bus->log.push_back({waiting ? 'W' : 'i', 0, 0});
}

// This lies above both direct pages and the stack page, 0x0000 to 0x01FF, so direct-page writes
// and pushes cannot overwrite the program.
const uint16_t kOrigin = 0x0200;  // where each test program starts

// Joins one processor to one bus. The processor holds a pointer to the bus member, so a rig must
// stay where it was built; the destructor body frees the processor while the bus still exists.
struct SpcRig {
  FlatBus bus;
  Spc* spc;

  SpcRig() {
    memset(bus.mem, 0, sizeof(bus.mem));
    bus.record = true;
    spc = spc_init(&bus, flatRead, flatWrite, flatIdle);
    spc_reset(spc, true);
    // The hard reset leaves a request that the next run would serve with the reset sequence.
    // Clearing it makes the first step execute an opcode. With sp at 0xEF the first push lands at
    // 0x01EF.
    spc->resetWanted = false;
    spc->pc = kOrigin;
    spc->sp = 0xEF;
  }
  ~SpcRig() { spc_free(spc); }

  // Bytes beyond the list keep their earlier contents, so a second load replaces just the bytes it
  // names.
  void load(std::initializer_list<uint8_t> bytes) {
    uint16_t adr = kOrigin;
    for (uint8_t b : bytes) bus.mem[adr++] = b;
  }

  // Runs one step from kOrigin and returns its number of cycles.
  int step() {
    // Clearing the log here makes its size the count for this step alone; with recording off the
    // result would be 0.
    bus.log.clear();
    spc->pc = kOrigin;
    spc_runOpcode(spc);
    return (int)bus.log.size();
  }
};

// Flag masks in the status byte's own bit positions.
enum : uint8_t { C = 0x01, Z = 0x02, I = 0x04, H = 0x08, B = 0x10, P = 0x20, V = 0x40, N = 0x80 };

uint8_t flagsOf(const Spc* s) {
  return (s->n ? N : 0) | (s->v ? V : 0) | (s->p ? P : 0) | (s->b ? B : 0) | (s->h ? H : 0) | (s->i ? I : 0) |
         (s->z ? Z : 0) | (s->c ? C : 0);
}

// Each masked value turns into a bool, so 0x80 from N becomes true. All eight flags are
// overwritten, including those the argument leaves clear.
void setFlags(Spc* s, uint8_t f) {
  s->n = f & N;
  s->v = f & V;
  s->p = f & P;
  s->b = f & B;
  s->h = f & H;
  s->i = f & I;
  s->z = f & Z;
  s->c = f & C;
}

// The published opcode map (length in bytes, cycles not taken, cycles taken). The map leaves SLEEP
// and STOP open; the instruction itself makes its dummy read and one idle cycle.
static const uint8_t tsvCycles[256] = {
    // x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  4,  6,  8,  // 0x
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  6,  5,  2,  2,  4,  6,  // 1x
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  4,  5,  4,  // 2x
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  6,  5,  2,  2,  3,  8,  // 3x
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  4,  6,  6,  // 4x
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  4,  5,  2,  2,  4,  3,  // 5x
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  4,  5,  5,  // 6x
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2,  3,  6,  // 7x
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  2,  4,  5,  // 8x
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2, 12,  5,  // 9x
     3,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  2,  4,  4,  // Ax
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2,  3,  4,  // Bx
     3,  8,  4,  5,  4,  5,  4,  7,  2,  5,  6,  4,  5,  2,  4,  9,  // Cx
     2,  8,  4,  5,  5,  6,  6,  7,  4,  5,  5,  5,  2,  2,  6,  3,  // Dx
     2,  8,  4,  5,  3,  4,  3,  6,  2,  4,  5,  3,  4,  3,  4,  3,  // Ex
     2,  8,  4,  5,  4,  5,  5,  6,  3,  4,  5,  4,  2,  2,  4,  3,  // Fx
};
// It differs from the table above where an opcode is a conditional branch, and there by 2 cycles:
// 0x10 goes from 2 to 4, 0x03 from 5 to 7 and 0xDE from 6 to 8.
static const uint8_t tsvTakenCycles[256] = {
    // x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
     2,  8,  4,  7,  3,  4,  3,  6,  2,  6,  5,  4,  5,  4,  6,  8,  // 0x
     4,  8,  4,  7,  4,  5,  5,  6,  5,  5,  6,  5,  2,  2,  4,  6,  // 1x
     2,  8,  4,  7,  3,  4,  3,  6,  2,  6,  5,  4,  5,  4,  7,  4,  // 2x
     4,  8,  4,  7,  4,  5,  5,  6,  5,  5,  6,  5,  2,  2,  3,  8,  // 3x
     2,  8,  4,  7,  3,  4,  3,  6,  2,  6,  4,  4,  5,  4,  6,  6,  // 4x
     4,  8,  4,  7,  4,  5,  5,  6,  5,  5,  4,  5,  2,  2,  4,  3,  // 5x
     2,  8,  4,  7,  3,  4,  3,  6,  2,  6,  4,  4,  5,  4,  7,  5,  // 6x
     4,  8,  4,  7,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2,  3,  6,  // 7x
     2,  8,  4,  7,  3,  4,  3,  6,  2,  6,  5,  4,  5,  2,  4,  5,  // 8x
     4,  8,  4,  7,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2, 12,  5,  // 9x
     3,  8,  4,  7,  3,  4,  3,  6,  2,  6,  4,  4,  5,  2,  4,  4,  // Ax
     4,  8,  4,  7,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2,  3,  4,  // Bx
     3,  8,  4,  7,  4,  5,  4,  7,  2,  5,  6,  4,  5,  2,  4,  9,  // Cx
     4,  8,  4,  7,  5,  6,  6,  7,  4,  5,  5,  5,  2,  2,  8,  3,  // Dx
     2,  8,  4,  7,  3,  4,  3,  6,  2,  4,  5,  3,  4,  3,  4,  3,  // Ex
     4,  8,  4,  7,  4,  5,  5,  6,  3,  4,  5,  4,  2,  2,  6,  3,  // Fx
};
// The length gives the pc after an instruction that does not jump. For a taken branch it is the
// base to which the distance is added.
static const uint8_t tsvLength[256] = {
    // x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
     1,  1,  2,  3,  2,  3,  1,  2,  2,  3,  3,  2,  3,  1,  3,  1,  // 0x
     2,  1,  2,  3,  2,  3,  3,  2,  3,  1,  2,  2,  1,  1,  3,  3,  // 1x
     1,  1,  2,  3,  2,  3,  1,  2,  2,  3,  3,  2,  3,  1,  3,  2,  // 2x
     2,  1,  2,  3,  2,  3,  3,  2,  3,  1,  2,  2,  1,  1,  2,  3,  // 3x
     1,  1,  2,  3,  2,  3,  1,  2,  2,  3,  3,  2,  3,  1,  3,  2,  // 4x
     2,  1,  2,  3,  2,  3,  3,  2,  3,  1,  2,  2,  1,  1,  3,  3,  // 5x
     1,  1,  2,  3,  2,  3,  1,  2,  2,  3,  3,  2,  3,  1,  3,  1,  // 6x
     2,  1,  2,  3,  2,  3,  3,  2,  3,  1,  2,  2,  1,  1,  2,  1,  // 7x
     1,  1,  2,  3,  2,  3,  1,  2,  2,  3,  3,  2,  3,  2,  1,  3,  // 8x
     2,  1,  2,  3,  2,  3,  3,  2,  3,  1,  2,  2,  1,  1,  1,  1,  // 9x
     1,  1,  2,  3,  2,  3,  1,  2,  2,  3,  3,  2,  3,  2,  1,  1,  // Ax
     2,  1,  2,  3,  2,  3,  3,  2,  3,  1,  2,  2,  1,  1,  1,  1,  // Bx
     1,  1,  2,  3,  2,  3,  1,  2,  2,  3,  3,  2,  3,  2,  1,  1,  // Cx
     2,  1,  2,  3,  2,  3,  3,  2,  2,  2,  2,  2,  1,  1,  3,  1,  // Dx
     1,  1,  2,  3,  2,  3,  1,  2,  2,  3,  3,  2,  3,  1,  1,  1,  // Ex
     2,  1,  2,  3,  2,  3,  3,  2,  2,  2,  3,  2,  1,  1,  2,  1,  // Fx
};
static_assert(sizeof(tsvCycles) == 256 && sizeof(tsvTakenCycles) == 256 && sizeof(tsvLength) == 256);

// Two machine states under which every conditional branch goes once each way. The operand bytes
// after the opcode are both $10: the direct-page byte and the branch distance.
struct BranchState {
  uint8_t flags;  // n, v, z, c; p stays clear so that d = $10 means $0010
  // mem10 is the byte at $0010, which the bit branches test, 0x2E and 0xDE compare with a, and
  // 0x6E decrements; 0xFE decrements y.
  uint8_t a, y, mem10;
};
// With the first state a equals mem10, and mem10 and y both count down to 0, so those branches
// fall through; the second state reverses each. 0x01 and 0xFE are bit complements, so each bit
// branch also goes once each way.
static const BranchState branchStates[2] = {
    {0, 0x01, 0x01, 0x01},
    {N | V | Z | C, 0x01, 0xFF, 0xFE},
};

// Whether the opcode branches under the state, from the instruction's definition.
bool expectTaken(uint8_t op, const BranchState& s) {
  switch (op) {
    case 0x10: return !(s.flags & N);
    case 0x30: return s.flags & N;
    case 0x50: return !(s.flags & V);
    case 0x70: return s.flags & V;
    case 0x90: return !(s.flags & C);
    case 0xB0: return s.flags & C;
    case 0xD0: return !(s.flags & Z);
    case 0xF0: return s.flags & Z;
    case 0x2E: case 0xDE: return s.a != s.mem10;
    // The cast keeps the result to 8 bits, as the decrement in the processor wraps; 0x01 gives 0
    // and does not branch, 0xFE gives 0xFD and does.
    case 0x6E: return (uint8_t)(s.mem10 - 1) != 0;
    case 0xFE: return (uint8_t)(s.y - 1) != 0;
  }
  // The top three bits of the opcode are the bit number and 0x10 selects branch-if-clear. 0x73
  // tests bit 3 for clear: mem10 = 0x01 branches and 0xFE does not.
  if ((op & 0x0F) == 0x03) {
    bool wantSet = !(op & 0x10);
    return (((s.mem10 >> (op >> 5)) & 1) != 0) == wantSet;
  }
  return false;
}

bool isConditional(uint8_t op) {
  // The first mask picks the eight flag branches 0x10, 0x30 to 0xF0, the second the sixteen bit
  // branches; the other four are named one by one.
  return (op & 0x1F) == 0x10 || (op & 0x0F) == 0x03 || op == 0x2E || op == 0xDE || op == 0x6E || op == 0xFE;
}

// Instructions that load pc from somewhere other than the next instruction.
bool movesPc(uint8_t op) {
  // The low digit 1 covers the sixteen TCALLs. Conditional branches are left out, since the caller
  // tells their two outcomes apart with expectTaken.
  return (op & 0x0F) == 0x01 || op == 0x0F || op == 0x1F || op == 0x2F || op == 0x3F || op == 0x4F ||
         op == 0x5F || op == 0x6F || op == 0x7F;
}

// Everything an earlier opcode may have changed is set again, because one rig serves all 256.
// Memory is cleared before the program is loaded, and stopped is lifted, as SLEEP and STOP leave
// it set and the next opcode would otherwise just idle.
void prepare(SpcRig& rig, uint8_t op, const BranchState& s) {
  memset(rig.bus.mem, 0, sizeof(rig.bus.mem));
  rig.load({op, 0x10, 0x10});
  rig.bus.mem[0x0010] = s.mem10;
  setFlags(rig.spc, s.flags);
  rig.spc->a = s.a;
  rig.spc->x = 0;
  rig.spc->y = s.y;
  rig.spc->sp = 0xEF;
  rig.spc->stopped = false;
}

// Runs the 256 opcodes under both states and checks cycles and the final pc. Counting the outcomes
// makes sure that no conditional branch passes with one side untested.
TEST(Spc, EveryOpcodeTakesItsPublishedCycles) {
  SpcRig rig;
  int takenSeen[256] = {}, notTakenSeen[256] = {};
  for (int op = 0; op < 256; op++) {
    for (const BranchState& s : branchStates) {
      prepare(rig, op, s);
      bool taken = expectTaken(op, s);
      int cycles = rig.step();
      int expected = taken ? tsvTakenCycles[op] : tsvCycles[op];
      EXPECT_EQ(cycles, expected) << "opcode " << std::hex << op << (taken ? " taken" : "");
      (taken ? takenSeen : notTakenSeen)[op]++;
      // Instructions that load pc themselves have no next-instruction address to check; later
      // tests follow the calls, returns and BRA.
      if (!movesPc(op) && !taken) {
        EXPECT_EQ(rig.spc->pc, kOrigin + tsvLength[op]) << "length of opcode " << std::hex << op;
      }
      if (taken) {
        // The distance is counted from the next instruction: opcode 0x10 taken ends at 0x0200 + 2
        // + 0x10 = 0x0212.
        EXPECT_EQ(rig.spc->pc, kOrigin + tsvLength[op] + 0x10) << "target of opcode " << std::hex << op;
      }
    }
    if (isConditional(op)) {
      EXPECT_TRUE(takenSeen[op] && notTakenSeen[op]) << "branch " << std::hex << op << " not run both ways";
    }
  }
}

// Access groups of the instruction set. Letters, after the opcode fetch: f fetch (read at the next
// program byte, which then advances), d dummy read (read at the next program byte, which stays),
// r read and w write at some other address, R and W read and write of the operand address (all of a
// row's R and W hit one address), i idle. A conditional row adds "ii" when the branch is taken.
struct AccessGroup {
  // Two-digit hexadecimal opcodes separated by blanks, split by opcodesOf.
  const char* opcodes;
  // One letter per cycle after the opcode fetch, so the pattern's length plus 1 is the cycle
  // count. "fRif" gives 5 cycles, and 7 once "ii" is added.
  const char* pattern;
};
// An opcode belongs to exactly one row, which the coverage test enforces. Different rows may share
// a pattern, as 0C and EA do with "ffRW".
static const AccessGroup accessGroups[] = {
    {"00 1C 1D 20 3C 3D 40 5C 5D 60 7C 7D 80 9C 9D BC BD DC DD E0 FC FD", "d"},
    {"08 28 48 68 88 A8 8D AD C8 CD E8", "f"},
    {"04 24 44 64 84 A4 3E 7E E4 EB F8", "fR"},
    {"02 12 22 32 42 52 62 72 82 92 A2 B2 C2 D2 E2 F2 0B 2B 4B 6B 8B AB C4 CB D8", "fRW"},
    {"05 25 45 65 85 A5 1E 5E E5 E9 EC", "ffR"},
    {"0C 2C 4C 6C 8C AC C5 C9 CC", "ffRW"},
    {"06 26 46 66 86 A6 E6", "dR"},
    {"C6", "dRW"},
    {"07 27 47 67 87 A7 E7", "firrR"},
    {"C7", "firrRW"},
    {"14 34 54 74 94 B4 F4 FB F9", "fiR"},
    {"1B 3B 5B 7B 9B BB D4 DB D9", "fiRW"},
    {"15 35 55 75 95 B5 F5 16 36 56 76 96 B6 F6", "ffiR"},
    {"D5 D6", "ffiRW"},
    {"17 37 57 77 97 B7 F7", "frriR"},
    {"D7", "frriRW"},
    {"09 29 49 89 A9", "frfRW"},
    {"69", "frfRi"},
    {"FA", "frfW"},
    {"18 38 58 98 B8 8F", "ffRW"},
    {"78", "ffRi"},
    {"19 39 59 99 B9", "drRW"},
    {"79", "drRi"},
    {"10 30 50 70 90 B0 D0 F0", "f"},
    {"2F", "fii"},
    {"03 23 43 63 83 A3 C3 E3 13 33 53 73 93 B3 D3 F3 2E", "fRif"},
    {"DE", "fiRif"},
    {"6E", "fRWf"},
    {"FE", "dif"},
    {"5F", "ff"},
    {"1F", "ffirr"},
    {"3F", "ffiwwii"},
    {"4F", "fiwwi"},
    {"01 11 21 31 41 51 61 71 81 91 A1 B1 C1 D1 E1 F1", "diwwirr"},
    {"0F", "dwwwirr"},
    {"6F", "dirr"},
    {"7F", "dirrr"},
    {"0D 2D 4D 6D", "dwi"},
    {"8E AE CE EE", "dir"},
    {"0A 2A 8A", "ffRi"},
    {"4A 6A AA", "ffR"},
    {"CA", "ffRiW"},
    {"EA", "ffRW"},
    {"0E 4E", "ffRRW"},
    {"1A 3A", "fRWrw"},
    {"5A", "frr"},
    {"7A 9A BA", "frir"},
    {"DA", "fRWw"},
    {"AF", "diW"},
    {"BF", "dRi"},
    {"CF", "diiiiiii"},
    {"9E", "diiiiiiiiii"},
    {"9F", "diii"},
    {"A0 BE C0 DF ED EF FF", "di"},
};

// stoi reads each word in base 16 and throws on one that does not start with a hexadecimal digit,
// so such a typing error in the table ends the test instead of being skipped.
std::vector<int> opcodesOf(const AccessGroup& g) {
  std::vector<int> ops;
  std::istringstream in(g.opcodes);
  std::string word;
  while (in >> word) ops.push_back(std::stoi(word, nullptr, 16));
  return ops;
}

// Empty when the log follows the pattern, otherwise what differs.
std::string matchPattern(const std::vector<Access>& log, const std::string& pattern) {
  std::ostringstream err;
  if (log.empty() || log[0].kind != 'r' || log[0].adr != kOrigin) return "no opcode fetch first";
  // The sizes must agree before the loop, which reads log[k + 1] for each letter of the pattern.
  if (log.size() != pattern.size() + 1) {
    err << log.size() << " cycles for pattern " << pattern;
    return err.str();
  }
  // Address of the next program byte. For "fRif" the fetches must be at 0x0201 and 0x0202, with
  // the operand read between them.
  uint16_t next = kOrigin + 1;
  // An int, so that -1 can mean "no operand address yet" beside the full 16-bit range.
  int operand = -1;
  for (size_t k = 0; k < pattern.size(); k++) {
    const Access& a = log[k + 1];
    char want = pattern[k];
    bool ok = true;
    switch (want) {
      // The address moves on with a fetch, while a dummy read below checks the same address and
      // leaves it.
      case 'f': ok = a.kind == 'r' && a.adr == next++; break;
      case 'd': ok = a.kind == 'r' && a.adr == next; break;
      case 'i': ok = a.kind == 'i'; break;
      case 'r': ok = a.kind == 'r'; break;
      case 'w': ok = a.kind == 'w'; break;
      case 'R': case 'W':
        // The first R or W accepts whatever address it finds and fixes it; later ones must hit the
        // same address. A read-modify-write that stored elsewhere would fail here.
        ok = a.kind == (want == 'R' ? 'r' : 'w') && (operand < 0 || operand == a.adr);
        operand = a.adr;
        break;
    }
    if (!ok) {
      err << "cycle " << k + 1 << " is '" << a.kind << "' at " << std::hex << a.adr << ", pattern " << pattern;
      return err.str();
    }
  }
  return "";
}

// Checks the two hand-written tables against each other without running the processor. A missing
// or doubled opcode shows as a row count other than 1, and a pattern of the wrong length disagrees
// with the cycle map.
TEST(Spc, AccessGroupsCoverEveryOpcodeOnceAndAgreeWithTheMap) {
  int rows[256] = {};
  for (const AccessGroup& g : accessGroups) {
    for (int op : opcodesOf(g)) {
      rows[op]++;
      int length = 1 + (int)strlen(g.pattern);
      EXPECT_EQ(length, tsvCycles[op]) << "opcode " << std::hex << op;
      EXPECT_EQ(isConditional(op) ? length + 2 : length, tsvTakenCycles[op]) << "opcode " << std::hex << op;
    }
  }
  for (int op = 0; op < 256; op++) EXPECT_EQ(rows[op], 1) << "opcode " << std::hex << op;
}

TEST(Spc, AccessOrderFollowsEachGroup) {
  SpcRig rig;
  for (const AccessGroup& g : accessGroups) {
    for (int op : opcodesOf(g)) {
      for (const BranchState& s : branchStates) {
        prepare(rig, op, s);
        rig.step();
        std::string pattern = g.pattern;
        if (expectTaken(op, s) && isConditional(op)) pattern += "ii";
        // The comparison is with an empty string so that a failure prints the cycle and address at
        // which the order broke.
        EXPECT_EQ(matchPattern(rig.bus.log, pattern), "") << "opcode " << std::hex << op;
      }
    }
  }
}

// The published results of DIV YA,X, written out case by case.
void divClosedForm(uint16_t ya, uint8_t x, uint8_t* a, uint8_t* y, bool* v) {
  // V is set when the quotient does not fit in 8 bits, that is when Y is at least X.
  unsigned yHigh = ya >> 8;
  *v = yHigh >= x;
  // Below 2X the quotient is under 512, and its low 8 bits with the true remainder are the result.
  // X = 0 can never enter here, so there is no division by zero, and 256 - x in the other branch
  // is at least 1. For YA = 0x0400 and X = 1, Y is 4: A = 255 - 512 / 255 = 0xFD and Y = 1 + 512 %
  // 255 = 3.
  if (yHigh < 2u * x) {
    *a = (uint8_t)(ya / x);
    *y = (uint8_t)(ya % x);
  } else {
    *a = (uint8_t)(255 - (ya - 512 * x) / (256 - x));
    *y = (uint8_t)(x + (ya - 512 * x) % (256 - x));
  }
}

// Runs 256 times 65536 divisions, more than 16 million. It calls the processor directly rather
// than through step(), so it has to rewind pc itself, and it gives up after 10 failures to keep
// the log short.
TEST(Spc, DivMatchesItsClosedFormForEveryOperand) {
  SpcRig rig;
  rig.bus.record = false;
  rig.load({0x9E});
  Spc* spc = rig.spc;
  int failures = 0;
  for (int x = 0; x < 256 && failures < 10; x++) {
    for (int ya = 0; ya < 0x10000; ya++) {
      spc->pc = kOrigin;
      spc->a = ya & 0xFF;
      spc->y = ya >> 8;
      spc->x = x;
      spc_runOpcode(spc);
      uint8_t a, y;
      bool v;
      divClosedForm(ya, x, &a, &y, &v);
      // H compares the low digits of Y and X as they were before the division, so it is worked out
      // from the loop values and not from the registers afterwards.
      bool h = ((ya >> 8) & 15) >= (x & 15);
      // Z and N follow the quotient in A; the remainder in Y has no part in them.
      if (spc->a != a || spc->y != y || spc->v != v || spc->h != h || spc->z != (a == 0) ||
          spc->n != ((a & 0x80) != 0)) {
        ADD_FAILURE() << "DIV YA=" << std::hex << ya << " X=" << x << ": A=" << +spc->a << " Y=" << +spc->y
                      << " want A=" << +a << " Y=" << +y;
        if (++failures >= 10) break;
      }
    }
  }
}

TEST(Spc, DivEdgeCases) {
  struct Row {
    uint16_t ya;
    uint8_t x, a, y;
    uint8_t flags;  // of n, v, h, z
  };
  // The rows are a zero divisor, an overflow past 2X, a plain 100 / 7 = 14 remainder 2, and a
  // dividend below the divisor, whose quotient 0 sets Z.
  static const Row rows[] = {
      {0x0000, 0x00, 0xFF, 0x00, N | V | H},
      {0x0400, 0x01, 0xFD, 0x03, N | V | H},
      {0x0064, 0x07, 0x0E, 0x02, 0},
      {0x0005, 0x07, 0x00, 0x05, Z},
  };
  for (const Row& r : rows) {
    SpcRig rig;
    rig.load({0x9E});
    rig.spc->a = r.ya & 0xFF;
    rig.spc->y = r.ya >> 8;
    rig.spc->x = r.x;
    rig.step();
    EXPECT_EQ(rig.spc->a, r.a) << std::hex << r.ya << "/" << +r.x;
    EXPECT_EQ(rig.spc->y, r.y) << std::hex << r.ya << "/" << +r.x;
    EXPECT_EQ(flagsOf(rig.spc) & (N | V | H | Z), r.flags) << std::hex << r.ya << "/" << +r.x;
  }
}

// One row of an 8-bit flag table: A and operand in, carry and half carry in, A and flags out. The
// flags the row does not expect are set beforehand, so that each must be written.
struct ByteFlagRow {
  // m is the byte after the opcode. DAA and DAS take no operand, so their rows leave it 0.
  uint8_t a, m, flagsIn, result, flagsOut;
};

void runByteFlagRows(uint8_t opcode, const ByteFlagRow* rows, size_t count, uint8_t checked) {
  for (size_t k = 0; k < count; k++) {
    const ByteFlagRow& r = rows[k];
    SpcRig rig;
    rig.load({opcode, r.m});
    // C and H go in as the row says, because they are inputs. The other checked flags are set when
    // the row expects them clear: for ADC 0x0F + 0x01 the run starts with N, V and Z set, and all
    // three must fall.
    setFlags(rig.spc, r.flagsIn | (checked & ~r.flagsOut & ~(C | H)));
    rig.spc->a = r.a;
    rig.step();
    EXPECT_EQ(rig.spc->a, r.result) << "opcode " << std::hex << +opcode << " row " << k;
    EXPECT_EQ(flagsOf(rig.spc) & checked, r.flagsOut) << "opcode " << std::hex << +opcode << " row " << k;
  }
}

// V marks a signed overflow and C an unsigned one: 0x7F + 0x01 sets V but not C, 0xFF + 0x01 sets
// C but not V, and 0x80 + 0x80 sets both. The last row enters with H set and must lose it, since 2
// + 4 does not carry out of the low digit.
TEST(Spc, AdcFlags) {
  static const ByteFlagRow rows[] = {
      {0x00, 0x00, 0, 0x00, Z},
      {0x0F, 0x01, 0, 0x10, H},
      {0x7F, 0x01, 0, 0x80, N | V | H},
      {0xFF, 0x01, 0, 0x00, C | Z | H},
      {0x80, 0x80, 0, 0x00, C | V | Z},
      {0x0E, 0x01, C, 0x10, H},
      {0xFF, 0xFF, C, 0xFF, C | H | N},
      {0x7F, 0x7F, C, 0xFF, N | V | H},
      {0x12, 0x34, H, 0x46, 0},
  };
  runByteFlagRows(0x88, rows, std::size(rows), N | V | H | Z | C);
}

// Carry means "no borrow", going in as well as coming out. 0x05 - 0x05 with C clear takes one more
// and gives 0xFF with C clear. H follows the same sense for the low digit, so 0x05 - 0x03 sets it
// and 0x10 - 0x01 does not.
TEST(Spc, SbcFlags) {
  static const ByteFlagRow rows[] = {
      {0x10, 0x01, C, 0x0F, C},
      {0x00, 0x01, C, 0xFF, N},
      {0x80, 0x01, C, 0x7F, C | V},
      {0x05, 0x05, 0, 0xFF, N},
      {0x05, 0x03, C, 0x02, C | H},
      {0x7F, 0xFF, C, 0x80, N | V | H},
      {0x34, 0x12, C, 0x22, C | H},
      {0x34, 0x34, C, 0x00, C | H | Z},
  };
  runByteFlagRows(0xA8, rows, std::size(rows), N | V | H | Z | C);
}

// With C set or A above 0x99 the adjustment adds 0x60 and sets C; with H set or a low digit above
// 9 it adds 6. 0x9F becomes 0xFF and then 0x105, leaving 0x05 with C. H is read but not changed,
// so 0x0A gives 0x10 with H still clear.
TEST(Spc, DaaFlags) {
  static const ByteFlagRow rows[] = {
      {0x9A, 0, 0, 0x00, C | Z},
      {0x15, 0, 0, 0x15, 0},
      {0x0A, 0, 0, 0x10, 0},
      {0x15, 0, C, 0x75, C},
      {0x12, 0, H, 0x18, H},
      {0x99, 0, 0, 0x99, N},
      {0xA0, 0, 0, 0x00, C | Z},
      {0x9F, 0, 0, 0x05, C},
  };
  runByteFlagRows(0xDF, rows, std::size(rows), N | Z | C | H);
}

// The mirror of DAA after a subtraction, where clear C and H mean a borrow. 0x66 with both clear
// loses 0x60 and 6 and becomes 0. 0x9A with both set loses the same amounts because its digits are
// out of range, giving 0x34, and C falls.
TEST(Spc, DasFlags) {
  static const ByteFlagRow rows[] = {
      {0x15, 0, C | H, 0x15, C | H},
      {0x15, 0, H, 0xB5, H | N},
      {0x1A, 0, C | H, 0x14, C | H},
      {0x15, 0, C, 0x0F, C},
      {0x9A, 0, C | H, 0x34, H},
      {0x66, 0, 0, 0x00, Z},
  };
  runByteFlagRows(0xBE, rows, std::size(rows), N | Z | C | H);
}

// The word operations ignore the incoming carry: 0x1234 + 0x4321 with C set is still 0x5555. H
// belongs to bit 11, so 0x0FFF + 1 sets it and 0x00FF + 1 does not. Z looks at all 16 bits of the
// result.
TEST(Spc, AddwSubwFlags) {
  struct Row {
    uint8_t opcode;
    uint16_t ya, word;
    uint8_t carryIn;
    uint16_t result;
    uint8_t flags;
  };
  static const Row rows[] = {
      {0x7A, 0x0000, 0x0000, C, 0x0000, Z},
      {0x7A, 0x0FFF, 0x0001, 0, 0x1000, H},
      {0x7A, 0x7FFF, 0x0001, C, 0x8000, N | V | H},
      {0x7A, 0xFFFF, 0x0001, 0, 0x0000, C | Z | H},
      {0x7A, 0x8000, 0x8000, 0, 0x0000, C | V | Z},
      {0x7A, 0x1234, 0x4321, C, 0x5555, 0},
      {0x7A, 0x00FF, 0x0001, 0, 0x0100, 0},
      {0x9A, 0x1000, 0x0001, 0, 0x0FFF, C},
      {0x9A, 0x0000, 0x0001, C, 0xFFFF, N},
      {0x9A, 0x8000, 0x0001, 0, 0x7FFF, C | V},
      {0x9A, 0x1234, 0x1234, 0, 0x0000, C | Z | H},
      {0x9A, 0x7FFF, 0xFFFF, C, 0x8000, N | V | H},
      {0x9A, 0x5678, 0x1234, C, 0x4444, C | H},
      {0x9A, 0x0100, 0x0001, 0, 0x00FF, C | H},
  };
  for (const Row& r : rows) {
    SpcRig rig;
    rig.load({r.opcode, 0x40});
    // The word lies low byte first at $40 and $41, inside the direct page because p is clear.
    rig.bus.mem[0x40] = r.word & 0xFF;
    rig.bus.mem[0x41] = r.word >> 8;
    // C is preset only where the row asks for it; the other four flags start opposite to what is
    // expected when that is clear.
    setFlags(rig.spc, r.carryIn | ((N | V | H | Z) & ~r.flags));
    rig.spc->a = r.ya & 0xFF;
    rig.spc->y = r.ya >> 8;
    rig.step();
    EXPECT_EQ(rig.spc->y << 8 | rig.spc->a, r.result) << std::hex << +r.opcode << " " << r.ya << "," << r.word;
    EXPECT_EQ(flagsOf(rig.spc) & (N | V | H | Z | C), r.flags) << std::hex << +r.opcode << " " << r.ya << "," << r.word;
  }
}

// 1 times 0x80 is 0x0080: A is not zero, yet Z is set because Y is. Likewise 12 times 11 is 0x0084
// and N stays clear although bit 7 of A is set.
TEST(Spc, MulFlagsComeFromY) {
  struct Row {
    uint8_t y, a;
    uint16_t ya;
    uint8_t flags;
  };
  static const Row rows[] = {
      {0x01, 0x80, 0x0080, Z},
      {0xFF, 0xFF, 0xFE01, N},
      {0x10, 0x10, 0x0100, 0},
      {0x00, 0xFF, 0x0000, Z},
      {0x0C, 0x0B, 0x0084, Z},
  };
  for (const Row& r : rows) {
    SpcRig rig;
    rig.load({0xCF});
    setFlags(rig.spc, (N | Z) & ~r.flags);
    rig.spc->y = r.y;
    rig.spc->a = r.a;
    rig.step();
    EXPECT_EQ(rig.spc->y << 8 | rig.spc->a, r.ya) << std::hex << +r.y << "*" << +r.a;
    EXPECT_EQ(flagsOf(rig.spc) & (N | Z), r.flags) << std::hex << +r.y << "*" << +r.a;
  }
}

// The accesses away from the program (the operands' own addresses), without idles.
using Pokes = std::vector<std::pair<uint16_t, uint8_t>>;
using Accesses = std::vector<std::pair<char, uint16_t>>;

// pokes are bytes put into memory beforehand, mainly pointers. accesses lists what the instruction
// must touch outside its own program bytes, in order.
struct WrapRow {
  const char* what;
  std::vector<uint8_t> program;
  uint8_t x, y;
  bool p;
  Pokes pokes;
  Accesses accesses;
};

// Direct-page addresses wrap inside the page that p selects: $F0 + 0x20 gives 0x0010, or 0x0110
// with p set, and a pointer at $FF takes its high byte from $00 of the same page. Adding Y to the
// pointer or X to an absolute address wraps at 64 KiB instead, so 0xFFF8 + 0x10 reads 0x0008.
TEST(Spc, DirectPageAndAbsoluteWrap) {
  const WrapRow rows[] = {
      {"MOV A,$56 with p", {0xE4, 0x56}, 0, 0, true, {}, {{'r', 0x0156}}},
      {"MOV A,$F0+X", {0xF4, 0xF0}, 0x20, 0, false, {}, {{'r', 0x0010}}},
      {"MOV A,$F0+X with p", {0xF4, 0xF0}, 0x20, 0, true, {}, {{'r', 0x0110}}},
      {"MOV X,$F0+Y", {0xF9, 0xF0}, 0, 0x20, false, {}, {{'r', 0x0010}}},
      {"MOV $F0+X,A", {0xD4, 0xF0}, 0x20, 0, false, {}, {{'r', 0x0010}, {'w', 0x0010}}},
      {"MOV A,[$FF]+Y", {0xF7, 0xFF}, 0, 0x10, false, {{0x00FF, 0x34}, {0x0000, 0x12}},
       {{'r', 0x00FF}, {'r', 0x0000}, {'r', 0x1244}}},
      {"MOV A,[$FF]+Y with p", {0xF7, 0xFF}, 0, 0x10, true, {{0x01FF, 0x34}, {0x0100, 0x12}},
       {{'r', 0x01FF}, {'r', 0x0100}, {'r', 0x1244}}},
      {"MOV A,[$FF]+Y past $FFFF", {0xF7, 0xFF}, 0, 0x10, false, {{0x00FF, 0xF8}, {0x0000, 0xFF}},
       {{'r', 0x00FF}, {'r', 0x0000}, {'r', 0x0008}}},
      {"MOV A,[$F0+X]", {0xE7, 0xF0}, 0x0F, 0, false, {{0x00FF, 0x78}, {0x0000, 0x56}},
       {{'r', 0x00FF}, {'r', 0x0000}, {'r', 0x5678}}},
      {"INCW $FF", {0x3A, 0xFF}, 0, 0, false, {{0x00FF, 0xFF}},
       {{'r', 0x00FF}, {'w', 0x00FF}, {'r', 0x0000}, {'w', 0x0000}}},
      {"MOVW YA,$FF with p", {0xBA, 0xFF}, 0, 0, true, {}, {{'r', 0x01FF}, {'r', 0x0100}}},
      {"MOVW $FF,YA", {0xDA, 0xFF}, 0, 0, false, {}, {{'r', 0x00FF}, {'w', 0x00FF}, {'w', 0x0000}}},
      {"MOV A,!$FFFF+X", {0xF5, 0xFF, 0xFF}, 0x01, 0, false, {}, {{'r', 0x0000}}},
      {"JMP [!$FFFF+X]", {0x1F, 0xFF, 0xFF}, 0, 0, false, {}, {{'r', 0xFFFF}, {'r', 0x0000}}},
      {"OR (X),(Y) with p", {0x19}, 0x05, 0x06, true, {}, {{'r', 0x0106}, {'r', 0x0105}, {'w', 0x0105}}},
      {"MOV $20,$10 with p", {0xFA, 0x10, 0x20}, 0, 0, true, {}, {{'r', 0x0110}, {'w', 0x0120}}},
      {"MOV (X),A with p", {0xC6}, 0x80, 0, true, {}, {{'r', 0x0180}, {'w', 0x0180}}},
      {"MOV (X)+,A at X=$FF", {0xAF}, 0xFF, 0, false, {}, {{'w', 0x00FF}}},
      {"SET1 $FF.7 with p", {0xE2, 0xFF}, 0, 0, true, {}, {{'r', 0x01FF}, {'w', 0x01FF}}},
      {"MOV1 C,$1FFF.7", {0xAA, 0xFF, 0xFF}, 0, 0, false, {}, {{'r', 0x1FFF}}},
  };
  for (const WrapRow& r : rows) {
    SpcRig rig;
    uint16_t adr = kOrigin;
    for (uint8_t b : r.program) rig.bus.mem[adr++] = b;
    for (auto [at, val] : r.pokes) rig.bus.mem[at] = val;
    rig.spc->x = r.x;
    rig.spc->y = r.y;
    rig.spc->p = r.p;
    rig.step();
    Accesses seen;
    for (const Access& a : rig.bus.log) {
      // Fetches and dummy reads fall in the four bytes from kOrigin and are dropped with the
      // idles. A row whose operand address lay in that range would lose the access, so none may
      // use it.
      if (a.kind == 'i' || (a.adr >= kOrigin && a.adr < kOrigin + 4)) continue;
      seen.push_back({a.kind, a.adr});
    }
    EXPECT_EQ(seen, r.accesses) << r.what;
  }
}

// X moves on after the access, so the store goes to the old address 0x007F. The second half loads
// a new opcode and continues with the X of 0x80 that the first one left.
TEST(Spc, MovXIncrementAndStoreValues) {
  SpcRig rig;
  rig.load({0xAF});
  rig.spc->x = 0x7F;
  rig.spc->a = 0x42;
  rig.step();
  EXPECT_EQ(rig.spc->x, 0x80);
  EXPECT_EQ(rig.bus.mem[0x007F], 0x42);

  rig.load({0xBF});
  rig.bus.mem[0x0080] = 0x99;
  // Z is set first to show that the load clears it. The store before it needs no such check, as
  // this test asks nothing of its flags.
  rig.spc->z = true;
  rig.step();
  EXPECT_EQ(rig.spc->a, 0x99);
  EXPECT_EQ(rig.spc->x, 0x81);
  EXPECT_TRUE(rig.spc->n);
  EXPECT_FALSE(rig.spc->z);
}

// The processor is left stopped, with a register and a flag dirtied, so the test also shows that a
// hard reset clears these and wakes it.
TEST(Spc, HardResetRunsTheResetSequence) {
  SpcRig rig;
  rig.bus.mem[0xFFFE] = 0xC0;
  rig.bus.mem[0xFFFF] = 0xFF;
  rig.spc->a = 0x12;
  rig.spc->i = true;
  rig.spc->stopped = true;
  spc_reset(rig.spc, true);
  rig.bus.log.clear();
  spc_runOpcode(rig.spc);
  Accesses seen;
  for (const Access& a : rig.bus.log) seen.push_back({a.kind, a.adr});
  // The three stack cycles are reads at 0x0100, 0x01FF and 0x01FE: sp starts at 0, falls by one
  // each time and wraps in its page, ending at 0xFD. The vector at 0xFFFE is fetched last, low
  // byte first.
  Accesses want = {{'r', 0x0000}, {'r', 0x0000}, {'r', 0x0100}, {'r', 0x01FF},
                                                 {'r', 0x01FE}, {'i', 0},      {'r', 0xFFFE}, {'r', 0xFFFF}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(rig.spc->pc, 0xFFC0);
  EXPECT_EQ(rig.spc->sp, 0xFD);
  EXPECT_EQ(rig.spc->a, 0);
  EXPECT_FALSE(rig.spc->i);
  EXPECT_FALSE(rig.spc->stopped);
  EXPECT_FALSE(rig.spc->resetWanted);
}

// A soft reset leaves the accumulator and carry alone and only notes the request; the sequence
// itself would run with the next opcode call, which this test does not make.
TEST(Spc, SoftResetKeepsRegisters) {
  SpcRig rig;
  rig.spc->a = 0x12;
  rig.spc->sp = 0x40;
  rig.spc->c = true;
  spc_reset(rig.spc, false);
  EXPECT_EQ(rig.spc->a, 0x12);
  EXPECT_TRUE(rig.spc->c);
  EXPECT_TRUE(rig.spc->resetWanted);
}

TEST(Spc, SleepAndStopIdleUntilReset) {
  for (uint8_t op : {0xEF, 0xFF}) {
    SpcRig rig;
    // 0xE8 0x55 would load 0x55 into A, so A still being 0 at the end shows that execution never
    // went past the stop.
    rig.load({op, 0xE8, 0x55});
    rig.step();
    EXPECT_TRUE(rig.spc->stopped);
    uint16_t pc = rig.spc->pc;
    for (int k = 0; k < 5; k++) {
      rig.bus.log.clear();
      spc_runOpcode(rig.spc);
      // Each further call must cost one waiting cycle, so a caller that counts cycles still makes
      // progress while the processor is stopped.
      ASSERT_EQ(rig.bus.log.size(), 1u);
      EXPECT_EQ(rig.bus.log[0].kind, 'W');
    }
    EXPECT_EQ(rig.spc->pc, pc);
    EXPECT_EQ(rig.spc->a, 0);
  }
}

TEST(Spc, StatusByteLayout) {
  struct Row {
    // A pointer to member, so one loop can set each flag by name and tie it to its bit without
    // relying on setFlags for that bit.
    bool Spc::*flag;
    uint8_t bit;
  };
  static const Row rows[] = {{&Spc::c, 0x01}, {&Spc::z, 0x02}, {&Spc::i, 0x04}, {&Spc::h, 0x08},
                             {&Spc::b, 0x10}, {&Spc::p, 0x20}, {&Spc::v, 0x40}, {&Spc::n, 0x80}};
  for (const Row& r : rows) {
    SpcRig rig;
    rig.load({0x0D});  // PUSH PSW
    setFlags(rig.spc, 0);
    rig.spc->*r.flag = true;
    rig.step();
    // The push writes at 0x01EF and then lowers sp. POP raises sp first and reads the same
    // address, which is why the test can place its byte there.
    EXPECT_EQ(rig.bus.mem[0x01EF], r.bit);
    EXPECT_EQ(rig.spc->sp, 0xEE);

    rig.load({0x8E});  // POP PSW
    // All flags start set, so popping a byte with one bit must clear the other seven.
    setFlags(rig.spc, 0xFF);
    rig.bus.mem[0x01EF] = r.bit;
    rig.step();
    EXPECT_EQ(flagsOf(rig.spc), r.bit);
    EXPECT_EQ(rig.spc->sp, 0xEF);
  }
}

// The vector of TCALL n is at 0xFFDE - 2n, so TCALL 8 reads 0xFFCE and TCALL 15 reads 0xFFC0.
// PCALL takes its page from the fixed high byte 0xFF. The pushed address is that of the next
// instruction: 0x0203 after the three-byte CALL and 0x0201 after a TCALL.
TEST(Spc, CallsPushHighByteFirstAndReturn) {
  struct Row {
    std::vector<uint8_t> program;
    Pokes pokes;
    uint16_t target;
    uint16_t pushed;  // the return address on the stack
  };
  const Row rows[] = {
      {{0x3F, 0x34, 0x12}, {}, 0x1234, 0x0203},               // CALL
      {{0x4F, 0x80}, {}, 0xFF80, 0x0202},                     // PCALL
      {{0x01}, {{0xFFDE, 0x11}, {0xFFDF, 0x22}}, 0x2211, 0x0201},  // TCALL 0
      {{0xF1}, {{0xFFC0, 0x33}, {0xFFC1, 0x44}}, 0x4433, 0x0201},  // TCALL 15
      {{0x81}, {{0xFFCE, 0x55}, {0xFFCF, 0x66}}, 0x6655, 0x0201},  // TCALL 8
  };
  for (const Row& r : rows) {
    SpcRig rig;
    uint16_t adr = kOrigin;
    for (uint8_t b : r.program) rig.bus.mem[adr++] = b;
    for (auto [at, val] : r.pokes) rig.bus.mem[at] = val;
    rig.step();
    EXPECT_EQ(rig.spc->pc, r.target);
    EXPECT_EQ(rig.spc->sp, 0xED);
    // The high byte is pushed first and so sits at the higher address, with sp two lower
    // afterwards.
    EXPECT_EQ(rig.bus.mem[0x01EF], r.pushed >> 8);
    EXPECT_EQ(rig.bus.mem[0x01EE], r.pushed & 0xFF);

    // RET replaces the opcode at kOrigin, where step() starts again. It uses the stack the call
    // has just left, so both directions are checked against one layout.
    rig.bus.mem[kOrigin] = 0x6F;  // RET
    rig.step();
    EXPECT_EQ(rig.spc->pc, r.pushed);
    EXPECT_EQ(rig.spc->sp, 0xEF);
  }
}

TEST(Spc, BrkPushesTheOldFlagsAndRetiRestoresThem) {
  SpcRig rig;
  rig.load({0x0F});
  rig.bus.mem[0xFFDE] = 0x00;
  rig.bus.mem[0xFFDF] = 0x30;
  setFlags(rig.spc, I | C);
  rig.step();
  EXPECT_EQ(rig.spc->pc, 0x3000);
  EXPECT_EQ(rig.bus.mem[0x01EF], 0x02);
  EXPECT_EQ(rig.bus.mem[0x01EE], 0x01);
  EXPECT_EQ(rig.bus.mem[0x01ED], I | C);
  EXPECT_TRUE(rig.spc->b);
  EXPECT_FALSE(rig.spc->i);

  rig.bus.mem[kOrigin] = 0x7F;  // RETI
  rig.step();
  EXPECT_EQ(rig.spc->pc, 0x0201);
  EXPECT_EQ(flagsOf(rig.spc), I | C);
  EXPECT_EQ(rig.spc->sp, 0xEF);
}

// The distance is added to 0x0202, the address after BRA. 0x7F reaches 0x0281, 0x80 means -128 and
// gives 0x0182, and 0xFE means -2, which lands on the branch itself.
TEST(Spc, BranchDistancesAreSigned) {
  struct Row {
    uint8_t rel;
    uint16_t target;
  };
  static const Row rows[] = {{0x00, 0x0202}, {0x7F, 0x0281}, {0x80, 0x0182}, {0xFE, 0x0200}};
  for (const Row& r : rows) {
    SpcRig rig;
    rig.load({0x2F, r.rel});
    rig.step();
    EXPECT_EQ(rig.spc->pc, r.target) << std::hex << +r.rel;
  }
}

// Writes the processor through a saving handler and reads the bytes into a second rig, so nothing
// can match merely because it was never changed.
TEST(Spc, StateRoundTrip) {
  SpcRig rig;
  Spc* s = rig.spc;
  s->a = 0x11;
  s->x = 0x22;
  s->y = 0x33;
  s->sp = 0x44;
  s->pc = 0x5566;
  setFlags(s, N | H | C | P);
  s->stopped = true;
  StateHandler* w = sh_init(true, nullptr, 0);
  spc_handleState(s, w);
  // Ten bools (the eight flags, stopped and resetWanted), four byte registers and the 16-bit pc. A
  // new field changes this sum and with it the layout of saved states.
  EXPECT_EQ(w->offset, 10 + 4 + 2);

  SpcRig other;
  // The reader is given the writer's buffer, so w is kept until the load is done and both are
  // freed at the end.
  StateHandler* r = sh_init(false, w->data, w->offset);
  spc_handleState(other.spc, r);
  EXPECT_EQ(other.spc->a, 0x11);
  EXPECT_EQ(other.spc->x, 0x22);
  EXPECT_EQ(other.spc->y, 0x33);
  EXPECT_EQ(other.spc->sp, 0x44);
  EXPECT_EQ(other.spc->pc, 0x5566);
  EXPECT_EQ(flagsOf(other.spc), N | H | C | P);
  EXPECT_TRUE(other.spc->stopped);
  EXPECT_FALSE(other.spc->resetWanted);
  sh_free(w);
  sh_free(r);
}

}  // namespace
