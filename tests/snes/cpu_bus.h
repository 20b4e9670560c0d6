// The processor on a recording bus: sparse memory, a log of every access in order, interrupt lines
// raised from inside a chosen access, and an execution hook that logs its calls. Cases are written
// as text so that a table row reads like the bus sequence it expects:
//
//   setup   "mf=0 x=1234 ..."  fields of the Cpu in hex (see cpuFields), assigned raw after the
//           defaults (native mode, mf and xf set, flags clear, sp 01FF, pc 8000, everything else 0);
//           "p=NN" sets the eight status flags at once. Also: "irqAt=N" / "nmiAt=N" raise the line
//           during bus access N (decimal, counted from 0 over the whole run), "reset=hard" or
//           "reset=soft" calls cpu_reset after the assignments, "hook=decline" or "hook=take"
//           installs a hook that returns false or true.
//   memory  "008000: A5 20 000120: 85": an address, then the bytes from there on; unset bytes are 0.
//   bus     "r008000 i w0001FF=12 I h P |": read, idle, write with its byte, idle with waiting true,
//           a hook call, the poll (no access: it marks where the poll must be), the end of a step.
//   expect  "a=1234 c=1 ...": fields after the run, in hex; fields not named are not checked.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu.h"

namespace cputest {

struct Scenario {
  const char* name;
  const char* setup;
  const char* memory;
  const char* bus;
  const char* expect;
};

struct Access {
  char kind;  // r w i I (idle waiting) h (hook call) | (step end)
  uint32_t adr;
  uint8_t val;
};

struct TestBus {
  std::unordered_map<uint32_t, uint8_t> mem;
  std::vector<Access> log;
  Cpu* cpu = nullptr;
  int accesses = 0;  // bus accesses so far, the index the lines are raised at
  int irqAt = -1;
  int nmiAt = -1;
};

inline void busRecord(TestBus* bus, char kind, uint32_t adr, uint8_t val) {
  bus->log.push_back({kind, adr, val});
  if (bus->accesses == bus->irqAt) bus->cpu->irqWanted = true;
  if (bus->accesses == bus->nmiAt) bus->cpu->nmiWanted = true;
  bus->accesses++;
}

inline uint8_t busRead(void* mem, uint32_t adr) {
  TestBus* bus = (TestBus*)mem;
  busRecord(bus, 'r', adr, 0);
  auto it = bus->mem.find(adr);
  return it == bus->mem.end() ? 0 : it->second;
}

inline void busWrite(void* mem, uint32_t adr, uint8_t val) {
  TestBus* bus = (TestBus*)mem;
  busRecord(bus, 'w', adr, val);
  bus->mem[adr] = val;
}

inline void busIdle(void* mem, bool waiting) { busRecord((TestBus*)mem, waiting ? 'I' : 'i', 0, 0); }

inline bool declineHook(Cpu* cpu) {
  ((TestBus*)cpu->mem)->log.push_back({'h', 0, 0});
  return false;
}

inline bool takeHook(Cpu* cpu) {
  ((TestBus*)cpu->mem)->log.push_back({'h', 0, 0});
  return true;
}

inline uint32_t packFlags(const Cpu* c) {
  return c->n << 7 | c->v << 6 | c->mf << 5 | c->xf << 4 | c->d << 3 | c->i << 2 | c->z << 1 | c->c;
}

inline void unpackFlags(Cpu* c, uint32_t p) {
  c->n = p & 0x80;
  c->v = p & 0x40;
  c->mf = p & 0x20;
  c->xf = p & 0x10;
  c->d = p & 0x08;
  c->i = p & 0x04;
  c->z = p & 0x02;
  c->c = p & 0x01;
}

struct CpuField {
  const char* name;
  uint32_t (*get)(const Cpu*);
  void (*set)(Cpu*, uint32_t);
};

#define CPUTEST_FIELD(f) {#f, [](const Cpu* c) -> uint32_t { return c->f; }, [](Cpu* c, uint32_t v) { c->f = v; }}
static const CpuField cpuFields[] = {
    CPUTEST_FIELD(a),         CPUTEST_FIELD(x),         CPUTEST_FIELD(y),         CPUTEST_FIELD(sp),
    CPUTEST_FIELD(pc),        CPUTEST_FIELD(dp),        CPUTEST_FIELD(k),         CPUTEST_FIELD(db),
    CPUTEST_FIELD(c),         CPUTEST_FIELD(z),         CPUTEST_FIELD(v),         CPUTEST_FIELD(n),
    CPUTEST_FIELD(i),         CPUTEST_FIELD(d),         CPUTEST_FIELD(xf),        CPUTEST_FIELD(mf),
    CPUTEST_FIELD(e),         CPUTEST_FIELD(waiting),   CPUTEST_FIELD(stopped),   CPUTEST_FIELD(irqWanted),
    CPUTEST_FIELD(nmiWanted), CPUTEST_FIELD(intWanted), CPUTEST_FIELD(resetWanted),
    {"p", packFlags, unpackFlags},
};
#undef CPUTEST_FIELD

inline const CpuField* findField(const std::string& name) {
  for (const CpuField& f : cpuFields)
    if (name == f.name) return &f;
  return nullptr;
}

inline std::vector<std::string> tokens(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text ? text : "");
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

inline uint32_t hex(const std::string& s) { return (uint32_t)strtoul(s.c_str(), nullptr, 16); }

// "key=value" split; false when there is no '='.
inline bool keyValue(const std::string& t, std::string* key, std::string* value) {
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = t.substr(0, eq);
  *value = t.substr(eq + 1);
  return true;
}

// Assigns one "field=hex" token; false when it names no field.
inline bool setField(Cpu* cpu, const std::string& t) {
  std::string key, value;
  const CpuField* f = keyValue(t, &key, &value) ? findField(key) : nullptr;
  if (f) f->set(cpu, hex(value));
  return f != nullptr;
}

inline void setFields(Cpu* cpu, const char* text) {
  for (const std::string& t : tokens(text))
    if (!setField(cpu, t)) ADD_FAILURE() << "unknown field in " << t;
}

inline void loadMemory(TestBus* bus, const char* memory) {
  uint32_t at = 0;
  for (const std::string& t : tokens(memory)) {
    if (t.back() == ':') {
      at = hex(t.substr(0, t.size() - 1));
    } else {
      bus->mem[at] = (uint8_t)hex(t);
      at = (at + 1) & 0xFFFFFF;
    }
  }
}

inline std::string renderLog(const std::vector<Access>& log) {
  std::string out;
  char buf[16];
  for (const Access& a : log) {
    if (a.kind == 'r') {
      snprintf(buf, sizeof buf, "r%06X", a.adr);
    } else if (a.kind == 'w') {
      snprintf(buf, sizeof buf, "w%06X=%02X", a.adr, a.val);
    } else {
      snprintf(buf, sizeof buf, "%c", a.kind);
    }
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// The expected sequence without its poll marks, and the number of accesses before the first mark
// (-1 without one).
inline std::string expectedLog(const char* bus, int* pollAt, int* steps) {
  std::string out;
  int count = 0;
  *pollAt = -1;
  *steps = 1;
  for (const std::string& t : tokens(bus)) {
    if (t == "P") {
      if (*pollAt < 0) *pollAt = count;
      continue;
    }
    if (t == "|") (*steps)++;
    if (t[0] == 'r' || t[0] == 'w' || t == "i" || t == "I") count++;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

// A processor over its own bus, set up from a row, freed with the run.
struct Run {
  TestBus bus;
  Cpu* cpu;
  explicit Run(const Scenario& s, int nmiAt = -1) {
    cpu = cpu_init(&bus, busRead, busWrite, busIdle);
    bus.cpu = cpu;
    bus.nmiAt = nmiAt;
    Cpu& c = *cpu;
    c.a = c.x = c.y = 0;
    c.sp = 0x01FF;
    c.pc = 0x8000;
    c.dp = 0;
    c.k = c.db = 0;
    c.c = c.z = c.v = c.n = c.i = c.d = false;
    c.mf = c.xf = true;
    c.e = c.waiting = c.stopped = false;
    c.irqWanted = c.nmiWanted = c.intWanted = c.resetWanted = false;
    loadMemory(&bus, s.memory);
    const char* reset = nullptr;
    for (const std::string& t : tokens(s.setup)) {
      std::string key, value;
      if (!keyValue(t, &key, &value)) {
        ADD_FAILURE() << s.name << ": setup token " << t;
      } else if (key == "irqAt") {
        bus.irqAt = atoi(value.c_str());
      } else if (key == "nmiAt") {
        bus.nmiAt = atoi(value.c_str());
      } else if (key == "reset" && (value == "hard" || value == "soft")) {
        reset = value.c_str()[0] == 'h' ? "hard" : "soft";
      } else if (key == "hook" && (value == "take" || value == "decline")) {
        cpu_execHook = value == "take" ? takeHook : declineHook;
      } else if (!setField(cpu, t)) {
        ADD_FAILURE() << s.name << ": unknown setup field " << key;
      }
    }
    if (reset) cpu_reset(cpu, reset[0] == 'h');
  }
  ~Run() {
    cpu_execHook = nullptr;
    cpu_free(cpu);
  }
  void steps(int n) {
    for (int i = 0; i < n; i++) {
      if (i) bus.log.push_back({'|', 0, 0});
      cpu_runOpcode(cpu);
    }
  }
};

inline void checkFields(const Scenario& s, const Cpu* cpu, const char* what = "") {
  for (const std::string& t : tokens(s.expect)) {
    std::string key, value;
    const CpuField* f = keyValue(t, &key, &value) ? findField(key) : nullptr;
    if (!f) {
      ADD_FAILURE() << s.name << ": expect token " << t;
      continue;
    }
    EXPECT_EQ(f->get(cpu), hex(value)) << s.name << what << ": field " << key;
  }
}

// Runs as many steps as the row's bus has, and compares the log and the fields.
inline void checkScenario(const Scenario& s) {
  int pollAt, steps;
  std::string want = expectedLog(s.bus, &pollAt, &steps);
  Run run(s);
  run.steps(steps);
  EXPECT_EQ(renderLog(run.bus.log), want) << s.name;
  checkFields(s, run.cpu);
}

// One instruction: the log and the fields as in checkScenario, then the poll's place. An NMI raised
// during access j is seen by the poll exactly when the poll comes after that access, so for every j
// intWanted ends true exactly when j lies before the poll mark (or when it is true anyway). A row
// without a mark wants no poll at all.
inline void checkInstruction(const Scenario& s) {
  int pollAt, steps;
  std::string want = expectedLog(s.bus, &pollAt, &steps);
  ASSERT_EQ(steps, 1) << s.name;
  bool base;
  size_t length;
  {
    Run run(s);
    run.steps(1);
    EXPECT_EQ(renderLog(run.bus.log), want) << s.name;
    checkFields(s, run.cpu);
    base = run.cpu->intWanted;
    length = run.bus.log.size();
  }
  for (size_t j = 0; j < length; j++) {
    Run run(s, (int)j);
    run.steps(1);
    EXPECT_EQ(run.cpu->intWanted, base || (int)j < pollAt) << s.name << ": NMI raised during access " << j;
  }
}

}  // namespace cputest
