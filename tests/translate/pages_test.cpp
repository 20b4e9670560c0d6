// Page functions against the interpreter, on the synthetic image of layout.h that the build translated
// (its tables are linked into this test). Each bus callback is logged; the interpreter's step and the
// page function's call must make the same callbacks in the same order and leave the same record,
// also when an NMI is raised at any one of those callbacks, which pins down where each side polls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cart.h"
#include "cpu.h"
#include "layout.h"
#include "rc_rt.h"
#include "snes.h"

extern const unsigned char pages_image[];
extern const int pages_image_size;

namespace {

struct Event {
  char kind;  // r, w, i
  uint32_t adr;
  uint8_t val;
  bool operator==(const Event& o) const { return kind == o.kind && adr == o.adr && val == o.val; }
};

std::string show(const std::vector<Event>& log) {
  std::string s;
  char buf[32];
  for (const Event& e : log) {
    snprintf(buf, sizeof(buf), " %c%06x=%02x", e.kind, e.adr, e.val);
    s += buf;
  }
  return s;
}

// The image as the machine maps it, loaded once.
const Cart* imageCart() {
  static Snes* snes = [] {
    Snes* s = snes_init();
    testing::internal::CaptureStdout();
    bool ok = snes_loadRom(s, pages_image, pages_image_size);
    testing::internal::GetCapturedStdout();
    if (ok) return s;
    snes_free(s);
    return (Snes*)nullptr;
  }();
  return snes ? snes->cart : nullptr;
}

// A machine of flat memory: ROM from the image, elsewhere a fixed pattern, writes kept on top.
struct Bus {
  Snes snes;  // first: page functions read inVblank and frames through cpu->mem
  std::unordered_map<uint32_t, uint8_t> written;
  std::vector<Event> log;
  Cpu* cpu = nullptr;
  int nmiAt = -1;     // raise the NMI line at this callback
  int vblankAt = -1;  // start the vertical blank at this callback
  int framesAt = -1;  // end a frame at this callback

  void clear() {
    written.clear();
    log.clear();
    nmiAt = vblankAt = framesAt = -1;
    snes.inVblank = false;
    snes.frames = 0;
  }
  uint8_t peek(uint32_t adr) const {
    auto it = written.find(adr);
    if (it != written.end()) return it->second;
    if (isRomAddress(adr >> 16, adr & 0xFFFF)) return cart_read((Cart*)imageCart(), adr >> 16, adr & 0xFFFF);
    uint32_t h = adr * 2654435761u;
    return (uint8_t)(h >> 24 ^ h >> 13);
  }
  void event() {
    int n = (int)log.size();
    if (n == nmiAt) cpu->nmiWanted = true;
    if (n == vblankAt) snes.inVblank = true;
    if (n == framesAt) snes.frames++;
  }
};

uint8_t busRead(void* mem, uint32_t adr) {
  Bus* b = (Bus*)mem;
  b->event();
  uint8_t v = b->peek(adr);
  b->log.push_back({'r', adr, v});
  return v;
}

void busWrite(void* mem, uint32_t adr, uint8_t val) {
  Bus* b = (Bus*)mem;
  b->event();
  b->log.push_back({'w', adr, val});
  b->written[adr] = val;
}

void busIdle(void* mem, bool waiting) {
  Bus* b = (Bus*)mem;
  b->event();
  b->log.push_back({'i', 0, (uint8_t)waiting});
}

struct Rig {
  std::unique_ptr<Bus> bus = std::make_unique<Bus>();
  Cpu* cpu;
  Rig() {
    cpu = cpu_init(bus.get(), busRead, busWrite, busIdle);
    bus->cpu = cpu;
  }
  ~Rig() { cpu_free(cpu); }
};

// The processor record without its context and callbacks.
std::string state(const Cpu* c) {
  char buf[256];
  snprintf(buf, sizeof(buf),
           "a=%04x x=%04x y=%04x sp=%04x pc=%04x dp=%04x k=%02x db=%02x c%d z%d v%d n%d i%d d%d xf%d mf%d e%d "
           "wait%d stop%d irq%d nmi%d int%d reset%d",
           c->a, c->x, c->y, c->sp, c->pc, c->dp, c->k, c->db, c->c, c->z, c->v, c->n, c->i, c->d, c->xf, c->mf,
           c->e, c->waiting, c->stopped, c->irqWanted, c->nmiWanted, c->intWanted, c->resetWanted);
  return buf;
}

struct RegSetup {
  const char* what;
  uint16_t a, x, y, sp, dp;
  uint8_t db;
  uint8_t p;  // n v - - d i z c; the widths come from the mode index
  bool e;
};

const RegSetup setups[] = {
    {"flags clear", 0x1234, 0x0010, 0x0020, 0x1f80, 0x0000, 0x7e, 0x00, false},
    {"flags set, direct page off its page start", 0x80ff, 0x00ff, 0x0001, 0x1f80, 0x0123, 0x7f, 0xcf, false},
    {"page and bank crossings", 0x0001, 0x80f0, 0xfff0, 0x0100, 0xff00, 0xff, 0x41, false},
    {"decimal, carry", 0x0999, 0x0001, 0x00fe, 0x1ff0, 0x00ff, 0x00, 0x09, false},
    {"emulation mode", 0x5a5a, 0x00ab, 0x00cd, 0x01f0, 0x0000, 0x00, 0x83, true},
};

void place(Cpu* cpu, uint32_t adr, int mode, const RegSetup& s) {
  cpu->a = s.a;
  cpu->x = s.x;
  cpu->y = s.y;
  cpu->sp = s.sp;
  cpu->dp = s.dp;
  cpu->db = s.db;
  cpu->e = s.e;
  cpu->k = adr >> 16;
  cpu->pc = adr & 0xFFFF;
  cpu->c = s.p & 0x01;
  cpu->z = s.p & 0x02;
  cpu->i = s.p & 0x04;
  cpu->d = s.p & 0x08;
  cpu->v = s.p & 0x40;
  cpu->n = s.p & 0x80;
  cpu->mf = mode & 1;
  cpu->xf = mode & 2;
  if (cpu->xf) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
  if (cpu->e) cpu->sp = 0x100 | (cpu->sp & 0xFF);
  cpu->waiting = cpu->stopped = cpu->irqWanted = cpu->nmiWanted = cpu->intWanted = cpu->resetWanted = false;
}

RcChunkFn pageFunction(uint32_t adr) {
  const RcChunkFn* bank = rc_banks[adr >> 16];
  return bank ? bank[(adr & 0xFFFF) >> 10] : nullptr;
}

struct Outcome {
  bool took;
  uint64_t count;
  std::vector<Event> log;
  std::string state;
};

// One call of the page function, then the same number of interpreter steps on a second rig.
struct Pair {
  Outcome page, interp;
};

Pair runBoth(uint32_t adr, int mode, const RegSetup& s, int nmiAt, uint16_t forceA = 0, bool forceAOn = false) {
  static Rig pr, ir;
  Pair out;
  for (Rig* r : {&pr, &ir}) {
    r->bus->clear();
    place(r->cpu, adr, mode, s);
    if (forceAOn) r->cpu->a = forceA;
    r->bus->nmiAt = nmiAt;
  }
  RcChunkFn fn = pageFunction(adr);
  uint64_t before = rc_icount;
  out.page.took = fn && fn(pr.cpu);
  out.page.count = rc_icount - before;
  out.page.log = pr.bus->log;
  out.page.state = state(pr.cpu);
  cpu_execHook = nullptr;
  for (uint64_t i = 0; i < out.page.count; i++) cpu_runOpcode(ir.cpu);
  out.interp.took = true;
  out.interp.count = out.page.count;
  out.interp.log = ir.bus->log;
  out.interp.state = state(ir.cpu);
  return out;
}

TEST(PageFunctions, ImageLoads) { ASSERT_NE(imageCart(), nullptr); }

// Every opcode in every mode index, with both operand sets, under every setup that fits the mode:
// the same callbacks and the same record as one interpreter step, with and without an NMI raised
// at each of the instruction's callbacks.
TEST(PageFunctions, SameBusCyclesAsTheInterpreter) {
  ASSERT_NE(imageCart(), nullptr);
  int runs = 0;
  for (int set = 0; set < 2; set++) {
    for (int op = 0; op < 256; op++) {
      for (int mode = 0; mode < 4; mode++) {
        uint32_t adr = layout::traceAddress(set, op, mode);
        ASSERT_NE(pageFunction(adr), nullptr) << std::hex << adr;
        bool move = op == 0x44 || op == 0x54;
        for (const RegSetup& s : setups) {
          if (s.e && mode != 3) continue;
          // Block moves run one pass per instruction: three passes keep the comparison short.
          Pair plain = runBoth(adr, mode, s, -1, 2, move);
          char what[160];
          snprintf(what, sizeof(what), "opcode %02x mode %d at %06x, %s", op, mode, adr, s.what);
          ASSERT_TRUE(plain.page.took) << what;
          ASSERT_EQ(plain.page.count, move ? 3u : 1u) << what;
          ASSERT_EQ(show(plain.page.log), show(plain.interp.log)) << what;
          ASSERT_EQ(plain.page.state, plain.interp.state) << what;
          int cycles = (int)plain.page.log.size();
          for (int at = 0; at < cycles; at++) {
            Pair p = runBoth(adr, mode, s, at, 2, move);
            ASSERT_EQ(show(p.page.log), show(p.interp.log)) << what << ", NMI at callback " << at;
            ASSERT_EQ(p.page.state, p.interp.state) << what << ", NMI at callback " << at;
            runs++;
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 10000);
}

// --- the hand-off rules, on the runs of bank 0x82 ---

struct Call {
  bool took;
  uint64_t count;
  std::vector<Event> log;
  Cpu after;
};

Call call(uint32_t adr, int mode, const RegSetup& s, int nmiAt = -1, int vblankAt = -1, int framesAt = -1,
          void (*prepare)(Cpu*) = nullptr) {
  static Rig r;
  r.bus->clear();
  place(r.cpu, adr, mode, s);
  if (prepare) prepare(r.cpu);
  r.bus->nmiAt = nmiAt;
  r.bus->vblankAt = vblankAt;
  r.bus->framesAt = framesAt;
  Call c;
  RcChunkFn fn = pageFunction(adr);
  uint64_t before = rc_icount;
  c.took = fn && fn(r.cpu);
  c.count = rc_icount - before;
  c.log = r.bus->log;
  c.after = *r.cpu;
  return c;
}

const RegSetup& native = setups[0];
const RegSetup& emulation = setups[4];

TEST(PageFunctions, KeyWithoutEntryDoesNothing) {
  struct Case {
    uint32_t adr;
    int mode;
    const char* what;
  } cases[] = {
      {layout::runNops + 0x50, 0, "an address of the page without an entry"},
      {layout::runNops, 3, "an entry's address in a mode it was not translated in"},
      {layout::runNops + 4, 0, "inside an instruction"},
  };
  for (const Case& c : cases) {
    static Rig r;
    r.bus->clear();
    place(r.cpu, c.adr, c.mode, native);
    std::string before = state(r.cpu);
    uint64_t count = rc_icount;
    ASSERT_NE(pageFunction(c.adr), nullptr) << c.what;
    EXPECT_FALSE(pageFunction(c.adr)(r.cpu)) << c.what;
    EXPECT_TRUE(r.bus->log.empty()) << c.what;
    EXPECT_EQ(state(r.cpu), before) << c.what;
    EXPECT_EQ(rc_icount, count) << c.what;
  }
}

// NOP (2 callbacks, poll after the first), NOP, NOP, LDA $1234 16-bit (5 callbacks, poll before the
// last), NOP, NOP: an NMI raised at callback j is seen by the first poll after it, and the call ends
// right after that instruction; raised after the last poll, the run goes to its end.
TEST(PageFunctions, InterruptOrFrameBoundaryEndsTheCallAfterTheInstruction) {
  struct Case {
    int at;
    uint64_t count;
    uint16_t pc;
  } cases[] = {{0, 1, 0x8001},  {1, 2, 0x8002},  {2, 2, 0x8002},  {3, 3, 0x8003},  {5, 4, 0x8006},
               {9, 4, 0x8006},  {10, 5, 0x8007}, {12, 6, 0x8008}, {14, 6, 0x8008}, {-1, 6, 0x8008}};
  for (const Case& c : cases) {
    Call nmi = call(layout::runNops, 0, native, c.at);
    EXPECT_TRUE(nmi.took) << c.at;
    EXPECT_EQ(nmi.count, c.count) << "NMI at callback " << c.at;
    EXPECT_EQ(nmi.after.pc, c.pc) << "NMI at callback " << c.at;
    EXPECT_EQ(nmi.after.intWanted, c.at >= 0 && c.at < 14) << "NMI at callback " << c.at;
  }
  // The vertical blank or a new frame starting during an instruction: the call ends after it.
  struct Boundary {
    int at;
    uint64_t count;
  } boundaries[] = {{0, 1}, {1, 1}, {2, 2}, {6, 4}, {10, 4}, {11, 5}, {14, 6}};
  for (const Boundary& b : boundaries) {
    Call v = call(layout::runNops, 0, native, -1, b.at);
    EXPECT_EQ(v.count, b.count) << "vertical blank at callback " << b.at;
    Call f = call(layout::runNops, 0, native, -1, -1, b.at);
    EXPECT_EQ(f.count, b.count) << "frame end at callback " << b.at;
    EXPECT_FALSE(f.after.intWanted);
  }
}

TEST(PageFunctions, BlockMoveRunsOnePassPerByte) {
  Call c = call(layout::runMove, 0, native, -1, -1, -1, [](Cpu* cpu) {
    cpu->a = 2;
    cpu->x = 0x1000;
    cpu->y = 0x2000;
  });
  EXPECT_TRUE(c.took);
  EXPECT_EQ(c.count, 4u);  // three passes of MVN, then the NOP after it
  EXPECT_EQ(c.after.a, 0xFFFF);
  EXPECT_EQ(c.after.x, 0x1003);
  EXPECT_EQ(c.after.y, 0x2003);
  EXPECT_EQ(c.after.db, 0x7E);
  EXPECT_EQ(c.after.pc, 0x8104);
  std::vector<Event> writes;
  for (const Event& e : c.log) {
    if (e.kind == 'w') writes.push_back(e);
  }
  ASSERT_EQ(writes.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(writes[i].adr, 0x7E2000u + i);
  // Each pass: opcode, destination and source bank fetches, the read, the write, two idles.
  ASSERT_EQ(c.log.size(), 3u * 7 + 2);
  for (int pass = 0; pass < 3; pass++) {
    EXPECT_EQ(c.log[pass * 7].adr, layout::runMove);
    EXPECT_EQ(c.log[pass * 7 + 3].adr, 0x7F1000u + pass);
  }
}

TEST(PageFunctions, ModeChecksAfterFlagChanges) {
  // REP #$30 expects both widths 16 bits after it: true in native mode, so the run goes on with the
  // 16-bit LDA; in emulation mode the widths stay 8 bits and the call ends, although the next
  // address has an entry for mode index 3.
  Call n = call(layout::runRep, 3, native);
  EXPECT_EQ(n.count, 2u);
  EXPECT_EQ(n.after.a, 0x1234);
  EXPECT_EQ(n.after.pc, 0x8205);
  Call e = call(layout::runRep, 3, emulation);
  EXPECT_TRUE(e.took);
  EXPECT_EQ(e.count, 1u);
  EXPECT_TRUE(e.after.mf);
  EXPECT_TRUE(e.after.xf);
  EXPECT_EQ(e.after.pc, 0x8202);
  // SEP #$20 from mode 0 goes on with the entry for mode 1.
  Call s = call(layout::runSep, 0, native);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.after.a & 0xFF, 0x55);
  EXPECT_EQ(s.after.pc, 0x9104);
}

TEST(PageFunctions, WhereACallHandsBack) {
  struct Case {
    const char* what;
    uint32_t adr;
    uint64_t count;
    uint16_t pc;
  } cases[] = {
      {"a branch to the next page's entry returns", layout::runBranchOut, 1, 0x8400},
      {"a branch within the page goes on", layout::runBranchIn, 2, 0x8315},
      {"JSR to an entry of the same page returns", layout::runJsr, 1, 0x8330},
      {"JSL to an entry of the same page returns", layout::runJsl, 1, 0x8330},
      {"the last instruction of a page returns", layout::runLast, 1, 0x8800},
      {"an instruction running into the next page returns", layout::runSpill, 1, 0x8C01},
      {"a jump back into its own page goes on", layout::runJmpBack, 2, 0x8F01},
  };
  for (const Case& c : cases) {
    Call r = call(c.adr, 0, native);
    EXPECT_TRUE(r.took) << c.what;
    EXPECT_EQ(r.count, c.count) << c.what;
    EXPECT_EQ(r.after.pc, c.pc) << c.what;
  }
  // Operand bytes in the next page are fetched there; the bank never changes.
  Call spill = call(layout::runSpill, 0, native);
  ASSERT_GE(spill.log.size(), 3u);
  EXPECT_EQ(spill.log[1].adr, 0x828BFFu);
  EXPECT_EQ(spill.log[2].adr, 0x828C00u);
  EXPECT_EQ(spill.after.a, 0x1234);
  Call back = call(layout::runJmpBack, 0, native);
  ASSERT_GE(back.log.size(), 3u);
  EXPECT_EQ(back.log[1].adr, 0x829000u);
  EXPECT_EQ(back.log[2].adr, 0x829001u);
  EXPECT_EQ(back.log[3].adr, 0x828F00u);
}

}  // namespace
