// Addressing modes: one instruction a row, in both widths, with the idle cycles that depend on the
// direct page, on the index width and on page crossings, and with the wrap rules of each mode. The
// operation is a load (or a store where the index cycle depends on it), so the bus sequence is the
// mode's cycles followed by the operand access.
#include "snes/cpu_bus.h"

namespace {

using cputest::Scenario;

// Addresses are worked out by hand from the setup, so changing a register means redoing the bus
// column. In "LDA (d),Y, 8-bit x, page crossed" the pointer at 000040 is 12F8; adding y=10 gives
// 1308, a new page, hence the idle, and db=12 makes it 121308. Data addresses carry out of the
// bank (12FFF0 + 20 is 130010), while direct page, stack and pointer reads wrap within bank 0. P
// stands directly before the last access in each row, between the two bytes of a 16-bit operand.
// An empty expect still leaves the bus sequence and the poll checked.
static const Scenario modeCases[] = {
    // d
    {"LDA d, 8-bit, dp low byte 0: no idle", "dp=0100 a=1200", "008000: A5 20 000120: 85",
     "r008000 r008001 P r000120", "a=1285 n=1 z=0 pc=8002"},
    {"LDA d, 16-bit", "mf=0 dp=0100", "008000: A5 20 000120: 34 12", "r008000 r008001 r000120 P r000121",
     "a=1234 n=0 z=0 pc=8002"},
    {"LDA d, 8-bit, dp low byte set: idle", "dp=0101 a=00FF", "008000: A5 20", "r008000 r008001 i P r000121",
     "a=0000 z=1 n=0"},
    {"LDA d, 16-bit, dp low byte set: idle", "mf=0 dp=01FF", "008000: A5 20 00021F: 00 80",
     "r008000 r008001 i r00021F P r000220", "a=8000 n=1 z=0"},
    {"LDA d, 16-bit at dp + o = FFFF: high byte from 000000", "mf=0 dp=FF00",
     "008000: A5 FF 00FFFF: 34 000000: 12", "r008000 r008001 r00FFFF P r000000", "a=1234"},
    {"LDY d, 16-bit", "xf=0 dp=0100", "008000: A4 20 000120: 00 80", "r008000 r008001 r000120 P r000121",
     "y=8000 n=1"},
    {"STX d, 8-bit", "x=0042", "008000: 86 20", "r008000 r008001 P w000020=42", "pc=8002"},
    // d,X
    {"LDA d,X, 8-bit", "x=05", "008000: B5 20 000025: 7F", "r008000 r008001 i P r000025", "a=007F n=0"},
    {"LDA d,X, 16-bit m and x, dp low byte set", "mf=0 xf=0 dp=0201 x=0105", "008000: B5 21 000327: CD AB",
     "r008000 r008001 i i r000327 P r000328", "a=ABCD n=1"},
    {"LDA d,X, 16-bit index wraps in bank 0", "xf=0 dp=FFF0 x=0010", "008000: B5 08 000008: 42",
     "r008000 r008001 i i P r000008", "a=0042"},
    {"LDA d,X, 16-bit at FFFF: high byte from 000000", "mf=0 x=0F dp=FF00",
     "008000: B5 F0 00FFFF: 34 000000: 12", "r008000 r008001 i r00FFFF P r000000", "a=1234"},
    {"STA d,X, 16-bit", "mf=0 x=02 a=BEEF", "008000: 95 10", "r008000 r008001 i w000012=EF P w000013=BE", ""},
    {"LDY d,X, 16-bit x", "xf=0 x=0100", "008000: B4 10 000110: 01 00", "r008000 r008001 i r000110 P r000111",
     "y=0001"},
    // d,Y
    {"LDX d,Y, 8-bit", "y=04", "008000: B6 30 000034: 80", "r008000 r008001 i P r000034", "x=0080 n=1"},
    {"LDX d,Y, 16-bit", "xf=0 y=1000 x=1234", "008000: B6 30", "r008000 r008001 i r001030 P r001031",
     "x=0000 z=1"},
    {"STX d,Y, 16-bit, dp low byte set", "xf=0 dp=0001 y=0002 x=1234", "008000: 96 30",
     "r008000 r008001 i i w000033=34 P w000034=12", ""},
    // d,S
    {"LDA d,S, 8-bit", "sp=01F0", "008000: A3 03 0001F3: 11", "r008000 r008001 i P r0001F3", "a=0011"},
    {"LDA d,S, 16-bit at FFFF: high byte from 000000", "mf=0 sp=FFFE", "008000: A3 01 00FFFF: 22 000000: 11",
     "r008000 r008001 i r00FFFF P r000000", "a=1122"},
    {"LDA d,S ignores the direct page", "sp=01F0 dp=0101", "008000: A3 03 0001F3: 11",
     "r008000 r008001 i P r0001F3", "a=0011"},
    // (d)
    {"LDA (d), 8-bit", "db=12", "008000: B2 40 000040: 34 56 125634: 99",
     "r008000 r008001 r000040 r000041 P r125634", "a=0099 n=1"},
    {"LDA (d), 16-bit, dp low byte set, operand carries into the next bank", "mf=0 db=12 dp=0001",
     "008000: B2 FE 0000FF: FF FF 12FFFF: 01 130000: 02", "r008000 r008001 i r0000FF r000100 r12FFFF P r130000",
     "a=0201"},
    {"LDA (d), pointer at 00FFFF: second byte from 000000", "db=12 dp=FF00",
     "008000: B2 FF 00FFFF: 34 000000: 56 125634: 01", "r008000 r008001 r00FFFF r000000 P r125634", "a=0001"},
    // (d,X)
    {"LDA (d,X), 8-bit", "db=12 x=04", "008000: A1 10 000014: 00 30 123000: 05",
     "r008000 r008001 i r000014 r000015 P r123000", "a=0005"},
    {"LDA (d,X), 16-bit m and x, dp low byte set", "mf=0 xf=0 db=12 dp=0010 x=0100",
     "008000: A1 10 000120: 00 30 123000: 05 06", "r008000 r008001 i i r000120 r000121 r123000 P r123001",
     "a=0605"},
    {"LDA (d,X), pointer at 00FFFF: second byte from 000000", "xf=0 db=12 dp=FF00 x=00FF",
     "008000: A1 00 00FFFF: 34 000000: 56", "r008000 r008001 i r00FFFF r000000 P r125634", ""},
    // (d),Y
    {"LDA (d),Y, 8-bit x, no page crossed: no idle", "db=12 y=10", "008000: B1 40 000040: 20 12 121230: 01",
     "r008000 r008001 r000040 r000041 P r121230", "a=0001"},
    {"LDA (d),Y, 8-bit x, page crossed: idle", "db=12 y=10", "008000: B1 40 000040: F8 12 121308: 02",
     "r008000 r008001 r000040 r000041 i P r121308", "a=0002"},
    {"LDA (d),Y, 16-bit x: idle", "xf=0 db=12 y=0010", "008000: B1 40 000040: 20 12",
     "r008000 r008001 r000040 r000041 i P r121230", ""},
    {"STA (d),Y, no page crossed: idle", "db=12 y=10 a=0077", "008000: 91 40 000040: 20 12",
     "r008000 r008001 r000040 r000041 i P w121230=77", ""},
    {"STA (d),Y, 16-bit, 16-bit x", "mf=0 xf=0 db=12 y=0010 a=BEEF", "008000: 91 40 000040: 20 12",
     "r008000 r008001 r000040 r000041 i w121230=EF P w121231=BE", ""},
    {"LDA (d),Y, 16-bit, FFF0 + 20 crosses into the next bank", "mf=0 db=12 y=20",
     "008000: B1 40 000040: F0 FF 130010: 34 12", "r008000 r008001 r000040 r000041 i r130010 P r130011",
     "a=1234"},
    {"LDA (d),Y, dp low byte set", "dp=0001 db=12 y=10", "008000: B1 40 000041: 20 12",
     "r008000 r008001 i r000041 r000042 P r121230", ""},
    // (d,S),Y
    {"LDA (d,S),Y, 8-bit", "sp=01F0 db=12 y=05", "008000: B3 02 0001F2: 00 30 123005: 09",
     "r008000 r008001 i r0001F2 r0001F3 i P r123005", "a=0009"},
    {"LDA (d,S),Y, 16-bit, carries into the next bank", "mf=0 xf=0 sp=01F0 db=12 y=0100",
     "008000: B3 02 0001F2: 80 FF 130080: 01 02", "r008000 r008001 i r0001F2 r0001F3 i r130080 P r130081",
     "a=0201"},
    {"STA (d,S),Y, pointer at 00FFFF: second byte from 000000", "sp=FFF0 db=12 a=0066",
     "008000: 93 0F 00FFFF: 34 000000: 56", "r008000 r008001 i r00FFFF r000000 i P w125634=66", ""},
    // [d]
    {"LDA [d], 8-bit", "", "008000: A7 20 000020: 00 90 7E 7E9000: 44",
     "r008000 r008001 r000020 r000021 r000022 P r7E9000", "a=0044"},
    {"LDA [d], 16-bit, dp low byte set, carries into the next bank", "mf=0 dp=0001",
     "008000: A7 20 000021: FF FF 7E 7EFFFF: 01 7F0000: 02",
     "r008000 r008001 i r000021 r000022 r000023 r7EFFFF P r7F0000", "a=0201"},
    {"LDA [d], pointer bytes wrap in bank 0", "dp=FF00", "008000: A7 FE 00FFFE: 00 90 000000: 7E 7E9000: 44",
     "r008000 r008001 r00FFFE r00FFFF r000000 P r7E9000", "a=0044"},
    // [d],Y
    {"LDA [d],Y, 8-bit x, a page crossed takes no idle", "y=10", "008000: B7 20 000020: F8 90 7E 7E9108: 05",
     "r008000 r008001 r000020 r000021 r000022 P r7E9108", "a=0005"},
    {"LDA [d],Y, 16-bit, wraps at 24 bits", "mf=0 xf=0 y=8000", "008000: B7 20 000020: 00 90 FF 001000: 01 02",
     "r008000 r008001 r000020 r000021 r000022 r001000 P r001001", "a=0201"},
    // a
    {"LDA a, 8-bit", "db=12", "008000: AD 34 56 125634: 80", "r008000 r008001 r008002 P r125634",
     "a=0080 n=1 pc=8003"},
    {"LDA a, 16-bit at db:FFFF: high byte from the next bank", "mf=0 db=12",
     "008000: AD FF FF 12FFFF: 34 130000: 12", "r008000 r008001 r008002 r12FFFF P r130000", "a=1234"},
    {"LDX a, 16-bit", "xf=0 db=12", "008000: AE 00 20 122000: FF 7F", "r008000 r008001 r008002 r122000 P r122001",
     "x=7FFF n=0"},
    {"STY a, 8-bit", "db=12 y=0042", "008000: 8C 00 20", "r008000 r008001 r008002 P w122000=42", "pc=8003"},
    {"STA a, 16-bit at db:FFFF: high byte into the next bank", "mf=0 db=12 a=1234", "008000: 8D FF FF",
     "r008000 r008001 r008002 w12FFFF=34 P w130000=12", ""},
    // a,X
    {"LDA a,X, 8-bit x, no page crossed: no idle", "db=12 x=10", "008000: BD 20 12 121230: 01",
     "r008000 r008001 r008002 P r121230", "a=0001"},
    {"LDA a,X, 8-bit x, page crossed: idle", "db=12 x=10", "008000: BD F8 12 121308: 02",
     "r008000 r008001 r008002 i P r121308", "a=0002"},
    {"LDA a,X, 16-bit x: idle", "xf=0 db=12 x=0010", "008000: BD 20 12", "r008000 r008001 r008002 i P r121230", ""},
    {"STA a,X, no page crossed: idle", "db=12 x=10 a=0055", "008000: 9D 20 12",
     "r008000 r008001 r008002 i P w121230=55", ""},
    {"LDA a,X, 16-bit, FFF0 + 20 crosses into the next bank", "mf=0 db=12 x=20",
     "008000: BD F0 FF 130010: 34 12", "r008000 r008001 r008002 i r130010 P r130011", "a=1234"},
    {"LDA a,X, 8-bit x, FFF0 + 20 crosses: idle", "db=12 x=20", "008000: BD F0 FF 130010: 34",
     "r008000 r008001 r008002 i P r130010", "a=0034"},
    {"LDA a,X, 16-bit index carries into the next bank", "xf=0 db=12 x=8000", "008000: BD 00 90",
     "r008000 r008001 r008002 i P r131000", ""},
    {"LDY a,X, 16-bit", "xf=0 db=12 x=0001", "008000: BC 00 20 122001: 34 12",
     "r008000 r008001 r008002 i r122001 P r122002", "y=1234"},
    // a,Y
    {"LDA a,Y, 8-bit x, no page crossed: no idle", "db=12 y=10", "008000: B9 20 12",
     "r008000 r008001 r008002 P r121230", ""},
    {"LDA a,Y, 8-bit x, page crossed: idle", "db=12 y=10", "008000: B9 F8 12",
     "r008000 r008001 r008002 i P r121308", ""},
    {"LDA a,Y, 16-bit x: idle", "xf=0 db=12 y=0010", "008000: B9 20 12", "r008000 r008001 r008002 i P r121230", ""},
    {"STA a,Y, no page crossed: idle", "db=12 y=10 a=0033", "008000: 99 20 12",
     "r008000 r008001 r008002 i P w121230=33", ""},
    {"LDA a,Y, 16-bit m", "mf=0 db=12 y=10", "008000: B9 20 12 121230: 34 12",
     "r008000 r008001 r008002 r121230 P r121231", "a=1234"},
    {"LDX a,Y, 16-bit x", "xf=0 db=12 y=0002", "008000: BE 00 20 122002: 78 56",
     "r008000 r008001 r008002 i r122002 P r122003", "x=5678"},
    {"LDX a,Y, 8-bit x, no page crossed", "db=12 y=02", "008000: BE 00 20 122002: 78",
     "r008000 r008001 r008002 P r122002", "x=0078"},
    // al
    {"LDA al, 8-bit", "", "008000: AF 00 90 7E 7E9000: 44", "r008000 r008001 r008002 r008003 P r7E9000",
     "a=0044 pc=8004"},
    {"LDA al, 16-bit, carries into the next bank", "mf=0", "008000: AF FF FF 7E 7EFFFF: 01 7F0000: 02",
     "r008000 r008001 r008002 r008003 r7EFFFF P r7F0000", "a=0201"},
    {"STA al, 16-bit at FFFFFF: high byte to 000000", "mf=0 a=1234", "008000: 8F FF FF FF",
     "r008000 r008001 r008002 r008003 wFFFFFF=34 P w000000=12", ""},
    // al,X
    {"LDA al,X, 8-bit x, a page crossed takes no idle", "x=10", "008000: BF F8 90 7E 7E9108: 05",
     "r008000 r008001 r008002 r008003 P r7E9108", "a=0005"},
    {"LDA al,X, 16-bit, wraps at 24 bits", "mf=0 xf=0 x=8000", "008000: BF 00 90 FF 001000: 01 02",
     "r008000 r008001 r008002 r008003 r001000 P r001001", "a=0201"},
    // immediate
    {"LDA #, 8-bit", "a=1200", "008000: A9 85", "r008000 P r008001", "a=1285 n=1 pc=8002"},
    {"LDA #, 16-bit", "mf=0", "008000: A9 34 12", "r008000 r008001 P r008002", "a=1234 pc=8003"},
    {"LDX #, 8-bit x with 16-bit m", "mf=0", "008000: A2 80 12", "r008000 P r008001", "x=0080 n=1 pc=8002"},
    {"LDY #, 16-bit x with 8-bit m", "xf=0", "008000: A0 34 12", "r008000 r008001 P r008002", "y=1234 pc=8003"},
    {"LDA #, 16-bit at the end of a bank wraps within k", "mf=0 k=01 pc=FFFE", "01FFFE: A9 34 010000: 12",
     "r01FFFE r01FFFF P r010000", "a=1234 pc=0001 k=01"},
};

// One test covers the whole table, so the row's name in the failure message is what identifies a
// broken case; keep names distinct. A failed EXPECT lets the row go on, and the ASSERT on the step
// count returns only from checkInstruction, so later rows still run. Rows do not depend on their
// order: every Run builds its own processor and sparse memory, and its destructor clears the
// global cpu_execHook, so bytes stored by one STA row are not there for the next.
TEST(CpuModes, AddressingModes) {
  // A row runs once plainly, then once more for each logged access with an NMI raised during it.
  // For the first row the log has three entries and P follows two of them, so an NMI in access 0
  // or 1 must leave intWanted true, and one in access 2 must leave it as the plain run did. Rows
  // here must hold a single instruction, without a "|" in bus, and must not set nmiAt: setup
  // tokens are applied after the constructor argument and would override the access being probed.
  for (const Scenario& s : modeCases) cputest::checkInstruction(s);
}

}  // namespace
