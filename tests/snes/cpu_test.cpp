// The processor's steps over several calls of cpu_runOpcode: reset, waiting and stopped, interrupt
// entries and where their poll falls, the execution hook, emulation-mode stack rules, block moves;
// and the save-state fields.
#include <cstddef>
#include <cstring>

#include "snes/cpu_bus.h"

namespace {

using cputest::Scenario;

static const Scenario resetCases[] = {
    {"hard reset: the first step is the reset sequence",
     "a=1234 x=5678 y=9ABC xf=0 sp=3456 pc=4567 k=12 dp=7777 db=34 d=1 c=1 irqWanted=1 nmiWanted=1 intWanted=1 "
     "waiting=1 stopped=1 reset=hard",
     "00FFFC: 00 80", "r000000 i r000100 r0001FF r0001FE r00FFFC r00FFFD",
     "sp=01FD e=1 mf=1 xf=1 i=1 d=0 c=0 z=0 v=0 n=0 k=00 pc=8000 a=0000 x=0000 y=0000 dp=0000 db=00 irqWanted=0 "
     "nmiWanted=0 intWanted=0 waiting=0 stopped=0 resetWanted=0"},
    {"hard reset: the hook is first offered the instruction after the sequence", "reset=hard hook=decline",
     "00FFFC: 00 80 008000: EA", "r000000 i r000100 r0001FF r0001FE r00FFFC r00FFFD | h r008000 P i", "pc=8001"},
    {"soft reset while stopped: the reset sequence next, registers kept",
     "stopped=1 k=05 pc=1234 sp=1FF0 mf=0 xf=0 a=ABCD x=1234 y=5678 dp=1000 db=7E d=1 irqWanted=1 hook=decline "
     "reset=soft",
     "00FFFC: 00 90 009000: EA", "r051234 i r0001F0 r0001EF r0001EE r00FFFC r00FFFD | h r009000 P i",
     "sp=01ED e=1 mf=1 xf=1 a=ABCD x=0034 y=0078 dp=1000 db=7E k=00 pc=9001 d=0 i=1 irqWanted=1 stopped=0"},
    {"soft reset while waiting", "waiting=1 irqWanted=1 reset=soft", "",
     "r008000 i r0001FF r0001FE r0001FD r00FFFC r00FFFD", "waiting=0 sp=01FC irqWanted=1"},
    {"soft reset drops a pending NMI and entry", "nmiWanted=1 intWanted=1 reset=soft", "",
     "r008000 i r0001FF r0001FE r0001FD r00FFFC r00FFFD", "nmiWanted=0 intWanted=0 sp=01FC"},
    {"reset: the stack reads wrap in page 1", "sp=0101 reset=soft", "",
     "r008000 i r000101 r000100 r0001FF r00FFFC r00FFFD", "sp=01FE"},
    {"reset: a 16-bit sp is read through page 1", "sp=1234 reset=soft", "",
     "r008000 i r000134 r000133 r000132 r00FFFC r00FFFD", "sp=0131"},
};

// The sequence has the shape of an interrupt entry with reads in place of pushes, so sp drops by
// three and nothing is written. A hard reset starts from sp 0, reads 0100, 01FF and 01FE, and ends
// at 01FD. A soft reset keeps the low byte of sp: 1FF0 is read as 01F0 and ends at 01ED. It also
// keeps the IRQ line, but drops a pending NMI or entry.
TEST(Cpu, Reset) {
  for (const Scenario& s : resetCases) cputest::checkScenario(s);
}

// Raised lines count accesses from the first step: WAI's fetch and two idles are 0 to 2, the first
// waiting idle is 3.
static const Scenario waitCases[] = {
    {"WAI with no line: idles with waiting true, no hook", "hook=decline", "008000: CB EA", "h r008000 i i | I | I | I",
     "waiting=1 pc=8001 intWanted=0"},
    {"STP: idles with waiting true whatever the lines", "hook=decline irqAt=4 nmiAt=4", "008000: DB EA",
     "h r008000 i i | I | I | I", "stopped=1 nmiWanted=1 irqWanted=1 intWanted=0 pc=8001"},
    {"WAI with i set and an IRQ: two idles, no entry, then the next instruction", "i=1 hook=decline irqAt=3",
     "008000: CB EA", "h r008000 i i | I | i P i | h r008001 P i", "waiting=0 intWanted=0 pc=8002 irqWanted=1"},
    {"WAI with i clear and an IRQ: the entry follows the wake-up", "irqAt=3", "008000: CB 00FFEE: 00 A0",
     "r008000 i i | I | i P i | r008001 i w0001FF=00 w0001FE=80 w0001FD=01 w0001FC=30 r00FFEE r00FFEF",
     "pc=A000 i=1 waiting=0 intWanted=0 sp=01FB"},
    {"WAI woken by an NMI with i set", "i=1 nmiAt=3", "008000: CB 00FFEA: 00 90",
     "r008000 i i | I | i P i | r008001 i w0001FF=00 w0001FE=80 w0001FD=01 w0001FC=34 r00FFEA r00FFEB",
     "pc=9000 nmiWanted=0"},
    {"an NMI raised during the wake-up's first idle is seen by its poll", "i=1 irqAt=3 nmiAt=4",
     "008000: CB 00FFEA: 00 90",
     "r008000 i i | I | i P i | r008001 i w0001FF=00 w0001FE=80 w0001FD=01 w0001FC=34 r00FFEA r00FFEB",
     "pc=9000 nmiWanted=0 irqWanted=1"},
    {"an NMI raised during its second idle waits for the next instruction's poll", "i=1 irqAt=3 nmiAt=5 hook=decline",
     "008000: CB EA", "h r008000 i i | I | i P i | h r008001 P r008002", "intWanted=1 nmiWanted=1 pc=8002"},
};

// A raised line ends WAI even when i masks it; the mask only decides whether an entry follows. The
// wake-up is a step of its own, idle, poll, idle, at accesses 4 and 5 when the line rises at 3. An
// NMI at 4 is therefore seen by that poll, while one at 5 waits for the poll of the next
// instruction.
TEST(Cpu, WaitAndStop) {
  for (const Scenario& s : waitCases) cputest::checkScenario(s);
}

static const Scenario hookCases[] = {
    {"a hook that declines: the same step fetches and runs one instruction", "hook=decline", "008000: E8",
     "h r008000 P i", "x=0001 pc=8001"},
    {"a hook that takes the step: no access by the interpreter", "hook=take", "008000: E8", "h", "x=0000 pc=8000"},
    {"the hook is offered every instruction boundary", "hook=decline", "008000: EA EA", "h r008000 P i | h r008001 P i",
     "pc=8002"},
    {"no hook while an entry is due; offered again after it", "hook=decline intWanted=1 irqWanted=1",
     "00FFEE: 00 A0 00A000: EA",
     "r008000 i w0001FF=00 w0001FE=80 w0001FD=00 w0001FC=30 r00FFEE r00FFEF | h r00A000 P i", "pc=A001"},
};

// A pending entry goes ahead of the hook, so a hook cannot run an instruction that the interrupt
// should precede. When a hook takes the step, pc and x stay as they were, since the interpreter
// itself does nothing.
TEST(Cpu, ExecutionHook) {
  for (const Scenario& s : hookCases) cputest::checkScenario(s);
}

// An entry's accesses: 0 the dummy read, 1 the idle, 2 to 5 the pushes, 6 and 7 the vector.
static const Scenario interruptCases[] = {
    {"IRQ entry, native", "k=05 pc=1234 d=1 c=1 irqWanted=1 intWanted=1", "00FFEE: 00 A0",
     "r051234 i w0001FF=05 w0001FE=12 w0001FD=34 w0001FC=39 r00FFEE r00FFEF",
     "pc=A000 k=00 i=1 d=0 c=1 sp=01FB intWanted=0 irqWanted=1 nmiWanted=0"},
    {"NMI entry, native", "k=05 pc=1234 mf=0 xf=0 nmiWanted=1 intWanted=1 irqWanted=1", "00FFEA: 00 90",
     "r051234 i w0001FF=05 w0001FE=12 w0001FD=34 w0001FC=00 r00FFEA r00FFEB",
     "pc=9000 k=00 nmiWanted=0 irqWanted=1 intWanted=0 mf=0 xf=0 i=1"},
    {"IRQ entry, emulation mode: k pushed, the native vector", "e=1 pc=1234 irqWanted=1 intWanted=1",
     "00FFEE: 00 A0 00FFFE: 00 B0", "r001234 i w0001FF=00 w0001FE=12 w0001FD=34 w0001FC=30 r00FFEE r00FFEF",
     "pc=A000 sp=01FB e=1"},
    {"NMI entry, emulation mode: the pushes wrap in page 1", "e=1 sp=0101 pc=1234 k=05 nmiWanted=1 intWanted=1",
     "00FFEA: 00 90 00FFFA: 00 B0", "r051234 i w000101=05 w000100=12 w0001FF=34 w0001FE=30 r00FFEA r00FFEB",
     "pc=9000 k=00 sp=01FD"},
    {"an entry due with the line already low still takes the IRQ vector", "intWanted=1", "00FFEE: 00 A0",
     "r008000 i w0001FF=00 w0001FE=80 w0001FD=00 w0001FC=30 r00FFEE r00FFEF", "pc=A000"},
    {"an NMI raised during an IRQ entry's pushes takes the vector; the IRQ follows the handler's RTI",
     "irqWanted=1 intWanted=1 nmiAt=4", "00FFEA: 00 90 00FFEE: 00 A0 009000: 40",
     "r008000 i w0001FF=00 w0001FE=80 w0001FD=00 w0001FC=30 r00FFEA r00FFEB | "
     "r009000 i i r0001FC r0001FD r0001FE P r0001FF | "
     "r008000 i w0001FF=00 w0001FE=80 w0001FD=00 w0001FC=30 r00FFEE r00FFEF",
     "pc=A000 nmiWanted=0 irqWanted=1 i=1"},
    {"an NMI raised during the push of P still takes over", "irqWanted=1 intWanted=1 nmiAt=5", "00FFEA: 00 90",
     "r008000 i w0001FF=00 w0001FE=80 w0001FD=00 w0001FC=30 r00FFEA r00FFEB", "pc=9000 nmiWanted=0 irqWanted=1"},
    {"an NMI raised during the vector read comes too late", "irqWanted=1 intWanted=1 nmiAt=6", "00FFEE: 00 A0",
     "r008000 i w0001FF=00 w0001FE=80 w0001FD=00 w0001FC=30 r00FFEE r00FFEF", "pc=A000 nmiWanted=1"},
};

// The vector is chosen after the pushes, so an NMI raised at access 4 or 5 turns an IRQ entry into
// an NMI entry, while one at 6 stays pending. Taking an NMI clears nmiWanted. irqWanted follows
// the line and remains set, which lets the IRQ enter once RTI restores a clear i.
TEST(Cpu, InterruptEntry) {
  for (const Scenario& s : interruptCases) cputest::checkScenario(s);
}

// Instructions that change I, with the IRQ line high throughout.
static const Scenario pollCases[] = {
    {"CLI: the IRQ it unmasks is taken after the following instruction", "i=1 irqWanted=1",
     "008000: 58 EA EA 00FFEE: 00 A0",
     "r008000 P i | r008001 P r008002 | r008002 i w0001FF=00 w0001FE=80 w0001FD=02 w0001FC=30 r00FFEE r00FFEF",
     "pc=A000 i=1"},
    {"SEI: an IRQ pending at it is still taken", "irqWanted=1", "008000: 78 EA 00FFEE: 00 A0",
     "r008000 P r008001 | r008001 i w0001FF=00 w0001FE=80 w0001FD=01 w0001FC=34 r00FFEE r00FFEF", "pc=A000"},
    {"PLP clearing I: decided with the old I, taken after the next instruction", "i=1 sp=01FE irqWanted=1",
     "008000: 28 EA 0001FF: 30", "r008000 i i P r0001FF | r008001 P r008002", "i=0 intWanted=1 pc=8002"},
    {"PLP setting I: decided with the old I, taken", "sp=01FE irqWanted=1", "008000: 28 0001FF: 34 00FFEE: 00 A0",
     "r008000 i i P r0001FF | r008001 i w0001FF=00 w0001FE=80 w0001FD=01 w0001FC=34 r00FFEE r00FFEF", "pc=A000"},
    {"RTI restoring a clear I: its poll takes the IRQ", "i=1 sp=01FB irqWanted=1",
     "008000: 40 0001FC: 30 00 90 00 00FFEE: 00 A0",
     "r008000 i i r0001FC r0001FD r0001FE P r0001FF | r009000 i w0001FF=00 w0001FE=90 w0001FD=00 w0001FC=30 r00FFEE "
     "r00FFEF",
     "pc=A000"},
    {"RTI restoring a set I: its poll masks the IRQ", "sp=01FB irqWanted=1",
     "008000: 40 0001FC: 34 00 90 00 009000: EA",
     "r008000 i i r0001FC r0001FD r0001FE P r0001FF | r009000 P i", "intWanted=0 pc=9001"},
    {"REP #$04: polled before I clears", "i=1 irqWanted=1", "008000: C2 04 EA",
     "r008000 r008001 P i | r008002 P r008003", "i=0 intWanted=1"},
    {"SEP #$04: polled before I sets", "irqWanted=1", "008000: E2 04 00FFEE: 00 A0",
     "r008000 r008001 P i | r008002 i w0001FF=00 w0001FE=80 w0001FD=02 w0001FC=34 r00FFEE r00FFEF", "pc=A000"},
};

TEST(Cpu, PollPositionAroundI) {
  for (const Scenario& s : pollCases) cputest::checkScenario(s);
}

// TCS and TXS can leave sp outside page 1 in emulation mode, and the next stack use or flag update
// brings it back. After sp=1234 a push still writes at 001234, and then 1233 becomes 0133. A pull
// increments first, so 12FF becomes 0100 before the read.
static const Scenario emulationCases[] = {
    {"TCS keeps 16 bits; the next push writes there, then wraps into page 1", "e=1 a=1234", "008000: 1B 48",
     "r008000 P i | r008001 i P w001234=34", "sp=0133"},
    {"TXS keeps the 8-bit x as it is, outside page 1", "e=1 x=0080", "008000: 9A 08",
     "r008000 P i | r008001 i P w000080=30", "sp=017F"},
    {"a flag update after TCS brings sp into page 1", "e=1 a=1234", "008000: 1B C2 00",
     "r008000 P i | r008001 r008002 P i", "sp=0134"},
    {"a pull after TCS wraps into page 1 before it reads", "e=1 a=12FF", "008000: 1B 68 000100: 77",
     "r008000 P i | r008001 i i P r000100", "sp=0100 a=1277"},
    {"a call after TCS: the first byte at the 16-bit sp, the second in page 1", "e=1 a=1200", "008000: 1B 20 34 12",
     "r008000 P i | r008001 r008002 r008003 i w001200=80 P w0001FF=03", "sp=01FE pc=1234"},
};

TEST(Cpu, EmulationModeStack) {
  for (const Scenario& s : emulationCases) cputest::checkScenario(s);
}

// Every byte is a complete instruction with its own fetches, hook offer and poll, which is what
// lets an interrupt in between. In the IRQ row the line rises at access 4, the write, and the
// entry pushes 8000, the address of the move itself. Since a, x and y hold the progress, returning
// there resumes with the one byte left.
static const Scenario moveCases[] = {
    {"MVN with a = 2: three bytes in three steps", "x=1000 y=2000 xf=0 a=0002 hook=decline",
     "008000: 54 7E 12 121000: 11 22 33",
     "h r008000 r008001 r008002 r121000 w7E2000=11 i P i | h r008000 r008001 r008002 r121001 w7E2001=22 i P i | "
     "h r008000 r008001 r008002 r121002 w7E2002=33 i P i",
     "a=FFFF db=7E pc=8003 x=1003 y=2003"},
    {"MVP with a = 2: downwards", "x=1002 y=2002 xf=0 a=0002", "008000: 44 7E 12 121000: 11 22 33",
     "r008000 r008001 r008002 r121002 w7E2002=33 i P i | r008000 r008001 r008002 r121001 w7E2001=22 i P i | "
     "r008000 r008001 r008002 r121000 w7E2000=11 i P i",
     "a=FFFF db=7E pc=8003 x=0FFF y=1FFF"},
    {"MVN with 8-bit x: FF goes on at 00", "x=00FF y=0010 a=0001", "008000: 54 7E 12 1200FF: AA 120000: BB",
     "r008000 r008001 r008002 r1200FF w7E0010=AA i P i | r008000 r008001 r008002 r120000 w7E0011=BB i P i",
     "a=FFFF x=0001 y=0012 pc=8003"},
    {"an IRQ between iterations returns to the block move", "x=1000 y=2000 xf=0 a=0001 irqAt=4",
     "008000: 54 7E 12 00FFEE: 00 A0",
     "r008000 r008001 r008002 r121000 w7E2000=00 i P i | r008000 i w0001FF=00 w0001FE=80 w0001FD=00 w0001FC=20 "
     "r00FFEE r00FFEF",
     "pc=A000 a=0000 x=1001 y=2001 db=7E"},
};

TEST(Cpu, BlockMoves) {
  for (const Scenario& s : moveCases) cputest::checkScenario(s);
}

// Save state: bools c z v n i d xf mf e waiting stopped irqWanted nmiWanted intWanted resetWanted,
// bytes k db, words a x y sp pc dp, little-endian.
struct StateField {
  // Key for cputest::findField.
  const char* name;
  // Position in the saved bytes, not in the Cpu struct.
  int offset;
  int size;
  uint32_t marker;  // a value whose bytes show where the field lands
};

// The offsets leave no gap: 15 bools, 2 bytes and 6 words make 29 bytes. Inserting or reordering a
// field shifts the later ones, and states already saved would then load wrongly.
static const StateField stateFields[] = {
    {"c", 0, 1, 1},          {"z", 1, 1, 1},          {"v", 2, 1, 1},          {"n", 3, 1, 1},
    {"i", 4, 1, 1},          {"d", 5, 1, 1},          {"xf", 6, 1, 1},         {"mf", 7, 1, 1},
    {"e", 8, 1, 1},          {"waiting", 9, 1, 1},    {"stopped", 10, 1, 1},   {"irqWanted", 11, 1, 1},
    {"nmiWanted", 12, 1, 1}, {"intWanted", 13, 1, 1}, {"resetWanted", 14, 1, 1}, {"k", 15, 1, 0xC3},
    {"db", 16, 1, 0xC3},     {"a", 17, 2, 0xA55A},    {"x", 19, 2, 0xA55A},    {"y", 21, 2, 0xA55A},
    {"sp", 23, 2, 0xA55A},   {"pc", 25, 2, 0xA55A},   {"dp", 27, 2, 0xA55A},
};

// Copies the bytes out before sh_free releases the handler; sh->offset is the length written.
std::vector<uint8_t> saveCpu(Cpu* cpu) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  cpu_handleState(cpu, sh);
  std::vector<uint8_t> out(sh->data, sh->data + sh->offset);
  sh_free(sh);
  return out;
}

// Returns how many bytes were consumed, so that a caller can tell whether the whole state was
// read.
int loadCpu(Cpu* cpu, const std::vector<uint8_t>& data) {
  StateHandler* sh = sh_init(false, data.data(), (int)data.size());
  cpu_handleState(cpu, sh);
  int used = sh->offset;
  sh_free(sh);
  return used;
}

// The caller frees the result with cpu_free. The bus must outlive it, since the two point at each
// other.
Cpu* blankCpu(cputest::TestBus* bus) {
  Cpu* cpu = cpu_init(bus, cputest::busRead, cputest::busWrite, cputest::busIdle);
  // Clears everything from a to the end of the struct, and so relies on the bus pointer and
  // callbacks being declared before a and on all state coming after it.
  memset(&cpu->a, 0, sizeof(Cpu) - offsetof(Cpu, a));
  bus->cpu = cpu;
  return cpu;
}

// Sets one field at a time and requires every other byte to be zero, which catches a field that
// lands in the wrong place or spills into its neighbour.
TEST(CpuState, EachFieldAtItsOffset) {
  for (const StateField& f : stateFields) {
    cputest::TestBus bus;
    Cpu* cpu = blankCpu(&bus);
    cputest::findField(f.name)->set(cpu, f.marker);
    std::vector<uint8_t> data = saveCpu(cpu);
    // Stops here on a wrong length, because the loop below indexes 29 bytes.
    ASSERT_EQ(data.size(), 29u);
    for (int i = 0; i < 29; i++) {
      uint8_t want = 0;
      if (i == f.offset) want = f.marker & 0xFF;
      // High byte of a word: sp at offset 23 with A55A gives 5A at 23 and A5 at 24.
      if (i == f.offset + 1 && f.size == 2) want = f.marker >> 8;
      EXPECT_EQ(data[i], want) << f.name << " byte " << i;
    }
    cpu_free(cpu);
  }
}

TEST(CpuState, RoundTrip) {
  cputest::TestBus bus;
  Cpu* cpu = blankCpu(&bus);
  // These values keep the width rules, with mf and xf set in emulation mode and x and y below
  // 0100. Otherwise loading would alter them and the comparison would fail.
  cputest::setFields(cpu, "c=1 v=1 i=1 xf=1 mf=1 e=1 stopped=1 nmiWanted=1 intWanted=1 k=12 db=7E a=1234 x=0056 "
                          "y=0078 sp=01F3 pc=8765 dp=4321");
  std::vector<uint8_t> data = saveCpu(cpu);
  cputest::TestBus other;
  Cpu* copy = blankCpu(&other);
  // Set in the copy but clear in the saved state, so loading has to clear them and not merely set
  // bits.
  copy->z = copy->n = copy->waiting = true;
  EXPECT_EQ(loadCpu(copy, data), 29);
  for (const cputest::CpuField& f : cputest::cpuFields) EXPECT_EQ(f.get(copy), f.get(cpu)) << f.name;
  // The bus and callbacks are not part of the state; the copy must keep its own.
  EXPECT_EQ(copy->mem, &other);
  EXPECT_EQ(copy->read, cputest::busRead);
  cpu_free(cpu);
  cpu_free(copy);
}

// cpu_reset leaves the bus sequence to the next step, so a state saved in between must carry the
// request. The copy then runs the sequence on its own bus.
TEST(CpuState, SavedRightAfterResetRunsTheResetSequence) {
  cputest::TestBus bus;
  Cpu* cpu = blankCpu(&bus);
  cpu->pc = 0x1234;
  cpu->a = 0x5555;
  cpu_reset(cpu, true);
  std::vector<uint8_t> data = saveCpu(cpu);
  cputest::TestBus other;
  Cpu* copy = blankCpu(&other);
  // The reset vector, low byte first, for pc 8000.
  other.mem[0x00FFFC] = 0x00;
  other.mem[0x00FFFD] = 0x80;
  // A stale pc. If loading failed to replace it, the first read would be at 004444 and not at
  // 000000.
  copy->pc = 0x4444;
  loadCpu(copy, data);
  EXPECT_TRUE(copy->resetWanted);
  cpu_runOpcode(copy);
  EXPECT_EQ(cputest::renderLog(other.log), "r000000 i r000100 r0001FF r0001FE r00FFFC r00FFFD");
  EXPECT_EQ(copy->pc, 0x8000);
  EXPECT_EQ(copy->sp, 0x01FD);
  cpu_free(cpu);
  cpu_free(copy);
}

// A state from elsewhere that breaks the width invariants is brought back into range on loading.
struct BrokenState {
  const char* name;
  const char* setup;
  const char* expect;
};

// Emulation mode forces both widths to 8 bits, and an 8-bit index clears the high bytes of x and
// y. The second row also shows that mf is left at 0 in native mode.
static const BrokenState brokenStates[] = {
    {"emulation mode with 16-bit widths", "e=1 mf=0 xf=0 x=1234 y=5678", "mf=1 xf=1 x=0034 y=0078"},
    {"8-bit index with high bytes set", "xf=1 mf=0 x=1234 y=5678", "mf=0 x=0034 y=0078"},
};

TEST(CpuState, LoadingRestoresTheWidthInvariants) {
  for (const BrokenState& b : brokenStates) {
    cputest::TestBus bus;
    Cpu* cpu = blankCpu(&bus);
    cputest::setFields(cpu, b.setup);
    std::vector<uint8_t> data = saveCpu(cpu);
    cputest::TestBus other;
    Cpu* copy = blankCpu(&other);
    loadCpu(copy, data);
    // No instruction runs here, so the setup, memory and bus texts stay empty and just the name
    // and the expectation are given.
    cputest::checkFields({b.name, "", "", "", b.expect}, copy);
    cpu_free(cpu);
    cpu_free(copy);
  }
}

}  // namespace
