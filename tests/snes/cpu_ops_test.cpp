// Operations: one instruction a row, family by family, with its whole bus sequence, its poll and its
// effect on registers and flags; then the arithmetic of ADC, SBC and the compares over a table of
// operands, decimal digits A-F included.
#include <cstdio>
#include <string>

#include "snes/cpu_bus.h"

namespace {

using cputest::Scenario;

// Drives a 65816 interpreter through scenarios written as text: registers to set first, bytes to
// place in memory, the expected bus log, and the fields expected afterwards. Each test walks one
// read-only table and hands its rows to cputest::checkInstruction, so a new case is a new row. In
// a log, r and w are a read and a write at a 24-bit address, i is an idle cycle and P is the
// interrupt poll. Rows may leave out what matches the starting state: native mode, 8-bit widths,
// pc 8000, sp 01FF. The arithmetic test renders numeric rows into the same text, so both kinds
// share one checker.
static const Scenario readCases[] = {
    {"ORA d, 8-bit keeps the high byte", "a=1201", "008000: 05 10 000010: 80", "r008000 r008001 P r000010",
     "a=1281 n=1 z=0"},
    {"AND d, 16-bit", "mf=0 a=F0F0", "008000: 25 10 000010: F0 0F", "r008000 r008001 r000010 P r000011",
     "a=00F0 n=0 z=0"},
    {"EOR #, 8-bit to zero", "a=0055 n=1", "008000: 49 55", "r008000 P r008001", "a=0000 z=1 n=0"},
    {"EOR #, 16-bit", "mf=0 a=00FF", "008000: 49 FF FF", "r008000 r008001 P r008002", "a=FF00 n=1 z=0"},
    {"BIT d, 8-bit: N and V from the operand", "a=0001", "008000: 24 10 000010: C0",
     "r008000 r008001 P r000010", "z=1 n=1 v=1 a=0001"},
    {"BIT d, 16-bit: bits 15 and 14", "mf=0 a=4000 n=1", "008000: 24 10 000010: 00 40",
     "r008000 r008001 r000010 P r000011", "z=0 n=0 v=1"},
    {"BIT a,X takes the read form of the index cycle", "x=01 a=0080", "008000: 3C 00 20 002001: 80",
     "r008000 r008001 r008002 P r002001", "z=0 n=1 v=0"},
    {"BIT #, 8-bit changes only Z", "a=0001 v=1", "008000: 89 C0", "r008000 P r008001", "z=1 n=0 v=1"},
    {"BIT #, 16-bit changes only Z", "mf=0 a=8000 n=1", "008000: 89 80 00", "r008000 r008001 P r008002",
     "z=1 n=1 v=0 pc=8003"},
    {"LDY d,X, 8-bit", "x=01", "008000: B4 10 000011: 00", "r008000 r008001 i P r000011", "y=0000 z=1"},
    {"CMP d, 16-bit", "mf=0 a=1234", "008000: C5 10 000010: 34 12", "r008000 r008001 r000010 P r000011",
     "a=1234 z=1 c=1 n=0"},
    {"CPX a, 8-bit", "x=10", "008000: EC 00 20 002000: 20", "r008000 r008001 r008002 P r002000",
     "x=0010 c=0 n=1 z=0"},
    {"CPY d, 16-bit", "xf=0 y=0100", "008000: C4 10 000010: FF 00", "r008000 r008001 r000010 P r000011",
     "c=1 z=0 n=0"},
    {"ADC d, 16-bit", "mf=0 a=1234", "008000: 65 10 000010: 11 11", "r008000 r008001 r000010 P r000011",
     "a=2345 c=0"},
    {"SBC (d), 8-bit", "c=1 a=0050", "008000: F2 10 000010: 00 20 002000: 10",
     "r008000 r008001 r000010 r000011 P r002000", "a=0040 c=1"},
};

// The poll sits just before the last write, so a 16-bit store has it between its two bytes.
// Direct-page and stack addresses stay in bank 0: with dp=FF00 and offset FF the low byte goes to
// 00FFFF and the high byte to 000000, not 010000. Absolute stores take their bank from db, and
// (d,X) does so after fetching its pointer: 10 plus x=02 reads the word 3000 at 000012, and db=12
// makes the target 123000. Indexed a,X stores spend the index idle even when no page is crossed.
static const Scenario storeCases[] = {
    {"STA d, 8-bit", "a=1234 z=1 n=1", "008000: 85 10", "r008000 r008001 P w000010=34", "z=1 n=1"},
    {"STA d, 16-bit: low byte first", "mf=0 a=1234", "008000: 85 10", "r008000 r008001 w000010=34 P w000011=12",
     ""},
    {"STA d, 16-bit at FFFF: high byte to 000000", "mf=0 a=1234 dp=FF00", "008000: 85 FF",
     "r008000 r008001 w00FFFF=34 P w000000=12", ""},
    {"STX d, 16-bit", "xf=0 x=BEEF", "008000: 86 10", "r008000 r008001 w000010=EF P w000011=BE", ""},
    {"STY a, 16-bit", "xf=0 y=1234 db=7E", "008000: 8C 00 20", "r008000 r008001 r008002 w7E2000=34 P w7E2001=12",
     ""},
    {"STY d,X, 8-bit", "x=02 y=0099", "008000: 94 10", "r008000 r008001 i P w000012=99", ""},
    {"STZ d, 16-bit", "mf=0 a=FFFF", "008000: 64 10", "r008000 r008001 w000010=00 P w000011=00", "a=FFFF"},
    {"STZ d,X, 8-bit", "x=01", "008000: 74 10", "r008000 r008001 i P w000011=00", ""},
    {"STZ a, 8-bit", "db=12", "008000: 9C 00 20", "r008000 r008001 r008002 P w122000=00", ""},
    {"STZ a,X, 8-bit, no page crossed: idle", "db=12 x=01", "008000: 9E 00 20",
     "r008000 r008001 r008002 i P w122001=00", ""},
    {"STA al,X, 16-bit", "mf=0 x=02 a=5678", "008000: 9F 00 90 7E",
     "r008000 r008001 r008002 r008003 w7E9002=78 P w7E9003=56", ""},
    {"STA [d],Y, 8-bit", "y=01 a=0042", "008000: 97 20 000020: 00 90 7E",
     "r008000 r008001 r000020 r000021 r000022 P w7E9001=42", ""},
    {"STA d,S, 16-bit", "mf=0 sp=01F0 a=1234", "008000: 83 02", "r008000 r008001 i w0001F2=34 P w0001F3=12", ""},
    {"STA (d,X), 8-bit", "x=02 db=12 a=0011", "008000: 81 10 000012: 00 30",
     "r008000 r008001 i r000012 r000013 P w123000=11", ""},
};

// An 8-bit row reads, idles, polls and writes once. A 16-bit row reads low then high, idles, and
// writes back in the reverse order, so the poll before the final write falls between the high and
// the low byte. INC of 12FF therefore writes 13 at 7E0011 first and 00 at 7E0010 last. The a,X
// forms have an index idle even without a page crossing. In INC d,X, FF00 + F0 + 0F gives FFFF, so
// the high byte of the word is at 000000: 00FF becomes 0100, with 01 written there and then 00 at
// 00FFFF.
static const Scenario modifyCases[] = {
    {"ASL d, 8-bit", "", "008000: 06 10 000010: 81", "r008000 r008001 r000010 i P w000010=02",
     "c=1 n=0 z=0"},
    {"ASL d, 16-bit: high byte written first", "mf=0", "008000: 06 10 000010: 01 80",
     "r008000 r008001 r000010 r000011 i w000011=00 P w000010=02", "c=1 n=0 z=0"},
    {"LSR a, 8-bit", "n=1 db=12", "008000: 4E 00 20 122000: 01", "r008000 r008001 r008002 r122000 i P w122000=00",
     "c=1 z=1 n=0"},
    {"LSR d, 16-bit", "mf=0", "008000: 46 10 000010: 00 80",
     "r008000 r008001 r000010 r000011 i w000011=40 P w000010=00", "c=0 z=0 n=0"},
    {"ROL d, 8-bit, carry in", "c=1", "008000: 26 10 000010: 80", "r008000 r008001 r000010 i P w000010=01",
     "c=1 z=0 n=0"},
    {"ROL d, 16-bit, carry in", "mf=0 c=1", "008000: 26 10 000010: 00 80",
     "r008000 r008001 r000010 r000011 i w000011=00 P w000010=01", "c=1 n=0"},
    {"ROR d, 8-bit, carry in", "c=1", "008000: 66 10 000010: 01", "r008000 r008001 r000010 i P w000010=80",
     "c=1 n=1 z=0"},
    {"ROR d, 16-bit, carry in", "mf=0 c=1", "008000: 66 10 000010: 01 00",
     "r008000 r008001 r000010 r000011 i w000011=80 P w000010=00", "c=1 n=1 z=0"},
    {"INC a, 16-bit: 12FF becomes 1300, high byte first", "mf=0 db=7E", "008000: EE 10 00 7E0010: FF 12",
     "r008000 r008001 r008002 r7E0010 r7E0011 i w7E0011=13 P w7E0010=00", "z=0 n=0"},
    {"INC d, 8-bit to zero", "", "008000: E6 10 000010: FF", "r008000 r008001 r000010 i P w000010=00", "z=1 n=0"},
    {"DEC d, 8-bit", "", "008000: C6 10 000010: 00", "r008000 r008001 r000010 i P w000010=FF", "z=0 n=1"},
    {"DEC a,X, 16-bit, no page crossed: idle", "mf=0 db=12 x=02", "008000: DE 00 10 121002: 00 01",
     "r008000 r008001 r008002 i r121002 r121003 i w121003=00 P w121002=FF", "z=0 n=0"},
    {"INC d,X, 16-bit at FFFF wraps in bank 0", "mf=0 dp=FF00 x=0F", "008000: F6 F0 00FFFF: FF 000000: 00",
     "r008000 r008001 i r00FFFF r000000 i w000000=01 P w00FFFF=00", "z=0 n=0"},
    {"ASL a,X, 8-bit, no page crossed: idle", "x=01", "008000: 1E 00 20 002001: 40",
     "r008000 r008001 r008002 i r002001 i P w002001=80", "n=1 c=0"},
    {"ROR a,X, 8-bit", "x=01 c=0", "008000: 7E 00 20 002001: 01", "r008000 r008001 r008002 i r002001 i P w002001=00",
     "c=1 z=1"},
    {"INC a,X, 8-bit", "x=01", "008000: FE 00 20 002001: 7F", "r008000 r008001 r008002 i r002001 i P w002001=80",
     "n=1"},
    {"LSR a,X, 8-bit", "x=01", "008000: 5E 00 20 002001: 02", "r008000 r008001 r008002 i r002001 i P w002001=01",
     "c=0 n=0"},
    {"ROL a,X, 16-bit", "mf=0 x=01 c=0", "008000: 3E 00 20 002001: 00 40",
     "r008000 r008001 r008002 i r002001 r002002 i w002002=80 P w002001=00", "n=1 c=0"},
    {"TSB d, 8-bit leaves N and V", "a=000F n=1 v=1", "008000: 04 10 000010: F0",
     "r008000 r008001 r000010 i P w000010=FF", "z=1 n=1 v=1 a=000F"},
    {"TSB a, 16-bit leaves N and V", "mf=0 a=0101 n=1 v=0", "008000: 0C 00 20 002000: 00 01",
     "r008000 r008001 r008002 r002000 r002001 i w002001=01 P w002000=01", "z=0 n=1 v=0"},
    {"TRB d, 8-bit leaves N and V", "a=000F n=0 v=1", "008000: 14 10 000010: FF",
     "r008000 r008001 r000010 i P w000010=F0", "z=0 n=0 v=1"},
    {"TRB a, 16-bit leaves N and V", "mf=0 a=00FF n=1 v=1", "008000: 1C 00 20 002000: 00 12",
     "r008000 r008001 r008002 r002000 r002001 i w002001=12 P w002000=00", "z=1 n=1 v=1"},
};

// Two-cycle implied instructions: the opcode fetch, the poll, an idle.
static const Scenario impliedCases[] = {
    {"CLC", "c=1", "008000: 18", "r008000 P i", "c=0 pc=8001"},
    {"SEC", "", "008000: 38", "r008000 P i", "c=1"},
    {"CLI", "i=1", "008000: 58", "r008000 P i", "i=0"},
    {"SEI", "", "008000: 78", "r008000 P i", "i=1"},
    {"CLD", "d=1", "008000: D8", "r008000 P i", "d=0"},
    {"SED", "", "008000: F8", "r008000 P i", "d=1"},
    {"CLV", "v=1", "008000: B8", "r008000 P i", "v=0"},
    {"NOP", "p=FF", "008000: EA", "r008000 P i", "p=FF pc=8001"},
    {"NOP with an NMI pending: the idle becomes a read of k:pc", "nmiWanted=1 k=05", "058000: EA",
     "r058000 P r058001", "intWanted=1 pc=8001"},
    {"CLC with an IRQ unmasked: the idle becomes a read", "irqWanted=1", "008000: 18", "r008000 P r008001",
     "intWanted=1"},
    {"CLC with an IRQ masked: idle", "irqWanted=1 i=1", "008000: 18", "r008000 P i", "intWanted=0"},
    {"ASL A, 8-bit", "a=1281", "008000: 0A", "r008000 P i", "a=1202 c=1 n=0"},
    {"ASL A, 16-bit", "mf=0 a=8001", "008000: 0A", "r008000 P i", "a=0002 c=1"},
    {"LSR A, 8-bit", "a=FF01 n=1", "008000: 4A", "r008000 P i", "a=FF00 c=1 z=1 n=0"},
    {"LSR A, 16-bit", "mf=0 a=8000", "008000: 4A", "r008000 P i", "a=4000 c=0 z=0"},
    {"ROL A, 8-bit, carry in", "a=0080 c=1", "008000: 2A", "r008000 P i", "a=0001 c=1 z=0"},
    {"ROL A, 16-bit", "mf=0 a=4000", "008000: 2A", "r008000 P i", "a=8000 c=0 n=1"},
    {"ROR A, 8-bit, carry in", "a=AA00 c=1", "008000: 6A", "r008000 P i", "a=AA80 c=0 n=1"},
    {"ROR A, 16-bit", "mf=0 a=0001", "008000: 6A", "r008000 P i", "a=0000 c=1 z=1"},
    {"INC A, 8-bit keeps the high byte", "a=12FF", "008000: 1A", "r008000 P i", "a=1200 z=1"},
    {"INC A, 16-bit", "mf=0 a=FFFF", "008000: 1A", "r008000 P i", "a=0000 z=1"},
    {"DEC A, 8-bit", "a=0000", "008000: 3A", "r008000 P i", "a=00FF n=1"},
    {"DEC A, 16-bit", "mf=0 a=0000", "008000: 3A", "r008000 P i", "a=FFFF n=1"},
    {"INX, 8-bit", "x=FF", "008000: E8", "r008000 P i", "x=0000 z=1"},
    {"INX, 16-bit", "xf=0 x=00FF", "008000: E8", "r008000 P i", "x=0100 z=0"},
    {"INY, 8-bit", "y=7F", "008000: C8", "r008000 P i", "y=0080 n=1"},
    {"DEX, 8-bit", "x=00", "008000: CA", "r008000 P i", "x=00FF n=1"},
    {"DEY, 16-bit", "xf=0 y=0000", "008000: 88", "r008000 P i", "y=FFFF n=1"},
    {"TAX, 8-bit x", "a=1285", "008000: AA", "r008000 P i", "x=0085 n=1"},
    {"TAX, 16-bit x with 8-bit m", "xf=0 a=1285", "008000: AA", "r008000 P i", "x=1285 n=0"},
    {"TAY, 8-bit x", "a=1200", "008000: A8", "r008000 P i", "y=0000 z=1"},
    {"TXA, 8-bit m keeps the high byte of a", "a=1200 x=0085", "008000: 8A", "r008000 P i", "a=1285 n=1"},
    {"TXA, 16-bit m", "mf=0 a=1200 x=0085", "008000: 8A", "r008000 P i", "a=0085 n=0"},
    {"TYA, 16-bit", "mf=0 xf=0 y=8000", "008000: 98", "r008000 P i", "a=8000 n=1"},
    {"TXY, 8-bit", "x=80", "008000: 9B", "r008000 P i", "y=0080 n=1"},
    {"TYX, 16-bit", "xf=0 y=1234", "008000: BB", "r008000 P i", "x=1234"},
    {"TSX, 8-bit x", "sp=01F0", "008000: BA", "r008000 P i", "x=00F0 n=1"},
    {"TSX, 16-bit x", "xf=0 sp=01F0", "008000: BA", "r008000 P i", "x=01F0 n=0"},
    {"TXS, 16 bits, no flags", "xf=0 x=1234 z=1 n=1", "008000: 9A", "r008000 P i", "sp=1234 z=1 n=1"},
    {"TCS, 16 bits with 8-bit m, no flags", "a=ABCD z=1", "008000: 1B", "r008000 P i", "sp=ABCD z=1 n=0"},
    {"TSC, 16 bits with 8-bit m", "sp=8000 a=1234", "008000: 3B", "r008000 P i", "a=8000 n=1 z=0"},
    {"TCD, flags from 16 bits", "a=8000", "008000: 5B", "r008000 P i", "dp=8000 n=1 z=0"},
    {"TDC, 16 bits with 8-bit m", "a=1234", "008000: 7B", "r008000 P i", "a=0000 z=1"},
    {"XCE with c set enters emulation mode", "c=1 mf=0 xf=0 sp=1FF0 x=1234 y=5678", "008000: FB", "r008000 P i",
     "e=1 c=0 mf=1 xf=1 sp=01F0 x=0034 y=0078"},
    {"XCE with c clear leaves emulation mode, mf and xf still set", "e=1 sp=01F0", "008000: FB", "r008000 P i",
     "e=0 c=1 mf=1 xf=1 sp=01F0"},
    {"XCE with c clear in native mode", "mf=0 xf=0", "008000: FB", "r008000 P i", "e=0 c=0 mf=0 xf=0"},
};

// A push writes at sp and then decrements, high byte first, so a word lies little-endian in
// memory. With sp at 01FF, PHD of 1234 puts 12 at 0001FF and 34 at 0001FE and leaves sp at 01FD.
// PHP shows the layout of P: n is 80, mf 20, xf 10 and c 01, which add up to B1. PER adds its
// offset to the address after the instruction, within 16 bits: 8003 + 0010 pushes 8013, while FFF3
// + 0020 pushes 0013.
static const Scenario stackCases[] = {
    // pushes
    {"PHP", "n=1 c=1", "008000: 08", "r008000 i P w0001FF=B1", "sp=01FE"},
    {"PHB", "db=12", "008000: 8B", "r008000 i P w0001FF=12", "sp=01FE"},
    {"PHK", "k=05", "058000: 4B", "r058000 i P w0001FF=05", "sp=01FE"},
    {"PHD", "dp=1234", "008000: 0B", "r008000 i w0001FF=12 P w0001FE=34", "sp=01FD"},
    {"PHA, 8-bit", "a=1234", "008000: 48", "r008000 i P w0001FF=34", "sp=01FE"},
    {"PHA, 16-bit", "mf=0 a=1234", "008000: 48", "r008000 i w0001FF=12 P w0001FE=34", "sp=01FD"},
    {"PHX, 8-bit", "x=0056", "008000: DA", "r008000 i P w0001FF=56", "sp=01FE"},
    {"PHX, 16-bit", "xf=0 x=5678", "008000: DA", "r008000 i w0001FF=56 P w0001FE=78", "sp=01FD"},
    {"PHY, 8-bit", "y=009A", "008000: 5A", "r008000 i P w0001FF=9A", "sp=01FE"},
    {"PHY, 16-bit", "xf=0 y=9ABC", "008000: 5A", "r008000 i w0001FF=9A P w0001FE=BC", "sp=01FD"},
    {"PEA", "", "008000: F4 34 12", "r008000 r008001 r008002 w0001FF=12 P w0001FE=34", "sp=01FD pc=8003"},
    {"PEI", "", "008000: D4 20 000020: 34 12", "r008000 r008001 r000020 r000021 w0001FF=12 P w0001FE=34",
     "sp=01FD pc=8002"},
    {"PEI, dp low byte set, pointer word wraps in bank 0", "dp=FF01", "008000: D4 FE 00FFFF: 34 000000: 12",
     "r008000 r008001 i r00FFFF r000000 w0001FF=12 P w0001FE=34", ""},
    {"PER", "", "008000: 62 10 00", "r008000 r008001 r008002 i w0001FF=80 P w0001FE=13", "pc=8003 sp=01FD"},
    {"PER wraps within 16 bits", "pc=FFF0", "00FFF0: 62 20 00", "r00FFF0 r00FFF1 r00FFF2 i w0001FF=00 P w0001FE=13",
     ""},
    {"PHA in emulation mode wraps into page 1", "e=1 sp=0100 a=0034", "008000: 48", "r008000 i P w000100=34",
     "sp=01FF"},
    {"PHD in emulation mode wraps after each byte", "e=1 sp=0100 dp=1234", "008000: 0B",
     "r008000 i w000100=12 P w0001FF=34", "sp=01FE"},
    {"PEA in emulation mode wraps after each byte", "e=1 sp=0100", "008000: F4 34 12",
     "r008000 r008001 r008002 w000100=12 P w0001FF=34", "sp=01FE"},
    // pulls
    {"PLP", "sp=01FC", "008000: 28 0001FD: C3", "r008000 i i P r0001FD", "sp=01FD n=1 v=1 z=1 c=1 mf=0 xf=0"},
    {"PLP setting xf clears the high bytes of x and y", "xf=0 x=1234 y=5678 sp=01FE", "008000: 28 0001FF: 10",
     "r008000 i i P r0001FF", "xf=1 mf=0 x=0034 y=0078"},
    {"PLP in emulation mode keeps mf and xf set", "e=1 sp=01FE", "008000: 28 0001FF: 00", "r008000 i i P r0001FF",
     "mf=1 xf=1 p=30"},
    {"PLB", "sp=01FE", "008000: AB 0001FF: 80", "r008000 i i P r0001FF", "db=80 n=1 z=0 sp=01FF"},
    {"PLD: flags from 16 bits", "sp=01FD", "008000: 2B 0001FE: 00 80", "r008000 i i r0001FE P r0001FF",
     "dp=8000 n=1 z=0 sp=01FF"},
    {"PLA, 8-bit keeps the high byte", "a=1234 sp=01FE", "008000: 68 0001FF: 00", "r008000 i i P r0001FF",
     "a=1200 z=1"},
    {"PLA, 16-bit", "mf=0 sp=01FD", "008000: 68 0001FE: 34 12", "r008000 i i r0001FE P r0001FF", "a=1234 z=0"},
    {"PLX, 8-bit", "sp=01FE", "008000: FA 0001FF: 80", "r008000 i i P r0001FF", "x=0080 n=1"},
    {"PLX, 16-bit", "xf=0 sp=01FD", "008000: FA 0001FE: 00 00", "r008000 i i r0001FE P r0001FF", "x=0000 z=1"},
    {"PLY, 8-bit", "sp=01FE y=0012", "008000: 7A 0001FF: 00", "r008000 i i P r0001FF", "y=0000 z=1"},
    {"PLY, 16-bit", "xf=0 sp=01FD", "008000: 7A 0001FE: 00 80", "r008000 i i r0001FE P r0001FF", "y=8000 n=1"},
    {"PLA in emulation mode wraps into page 1", "e=1 sp=01FF", "008000: 68 000100: 42", "r008000 i i P r000100",
     "a=0042 sp=0100"},
    {"PLD in emulation mode wraps before each byte", "e=1 sp=01FF", "008000: 2B 000100: 34 12",
     "r008000 i i r000100 P r000101", "dp=1234 sp=0101"},
};

// The bank of a pointer depends on the mode: JMP (a) and JML [a] read it in bank 0, JMP (a,X) and
// JSR (a,X) in bank k. In both cases the address wraps within its bank, so a pointer at FFFF
// continues at 0000. Only the long forms and the returns that pull k change k. BRL adds a 16-bit
// offset to the address after the instruction: 8003 + FFFD gives 8000, and FFF3 + 0010 gives 0003
// with k still 05.
static const Scenario jumpCases[] = {
    {"JMP a", "k=05", "058000: 4C 34 12", "r058000 r058001 P r058002", "pc=1234 k=05"},
    {"JML al", "", "008000: 5C 34 12 7E", "r008000 r008001 r008002 P r008003", "pc=1234 k=7E"},
    {"JMP (a) reads the pointer in bank 0", "k=05", "058000: 6C 00 20 002000: 34 12",
     "r058000 r058001 r058002 r002000 P r002001", "pc=1234 k=05"},
    {"JMP (a), pointer at FFFF: second byte from 0000", "", "008000: 6C FF FF 00FFFF: 34 000000: 12",
     "r008000 r008001 r008002 r00FFFF P r000000", "pc=1234"},
    {"JMP (a,X) reads the pointer in bank k", "k=05 x=04", "058000: 7C 00 20 052004: 34 12",
     "r058000 r058001 r058002 i r052004 P r052005", "pc=1234 k=05"},
    {"JMP (a,X), pointer wraps within bank k", "k=05 xf=0 x=0001", "058000: 7C FE FF 05FFFF: 34 050000: 12",
     "r058000 r058001 r058002 i r05FFFF P r050000", "pc=1234"},
    {"JML [a]", "k=05", "058000: DC 00 20 002000: 34 12 7E", "r058000 r058001 r058002 r002000 r002001 P r002002",
     "pc=1234 k=7E"},
    {"JML [a], pointer wraps in bank 0", "", "008000: DC FE FF 00FFFE: 34 12 000000: 7E",
     "r008000 r008001 r008002 r00FFFE r00FFFF P r000000", "pc=1234 k=7E"},
    {"BRL backwards to itself", "", "008000: 82 FD FF", "r008000 r008001 r008002 P i", "pc=8000"},
    {"BRL wraps within the bank", "k=05 pc=FFF0", "05FFF0: 82 10 00", "r05FFF0 r05FFF1 r05FFF2 P i",
     "pc=0003 k=05"},
    {"JSR a pushes the address of its last byte", "k=05", "058000: 20 34 12",
     "r058000 r058001 r058002 i w0001FF=80 P w0001FE=02", "pc=1234 k=05 sp=01FD"},
    {"JSL al", "k=05", "058000: 22 34 12 7E", "r058000 r058001 r058002 w0001FF=05 i r058003 w0001FE=80 P w0001FD=03",
     "pc=1234 k=7E sp=01FC"},
    {"JSR (a,X) pushes before it fetches the high byte", "k=05 x=04", "058000: FC 00 20 052004: 34 12",
     "r058000 r058001 w0001FF=80 w0001FE=02 r058002 i r052004 P r052005", "pc=1234 k=05 sp=01FD"},
    {"JSR in emulation mode wraps after each byte", "e=1 sp=0100", "008000: 20 34 12",
     "r008000 r008001 r008002 i w000100=80 P w0001FF=02", "sp=01FE pc=1234"},
    {"RTS", "sp=01FC", "008000: 60 0001FD: 02 80", "r008000 i i r0001FD r0001FE P i", "pc=8003 sp=01FE"},
    {"RTS wraps within the bank", "k=05 sp=01FC", "058000: 60 0001FD: FF FF", "r058000 i i r0001FD r0001FE P i",
     "pc=0000 k=05"},
    {"RTL", "sp=01FB", "008000: 6B 0001FC: 02 80 7E", "r008000 i i r0001FC r0001FD P r0001FE",
     "pc=8003 k=7E sp=01FE"},
    {"RTL in emulation mode wraps before each byte", "e=1 sp=01FE", "008000: 6B 0001FF: 02 000100: 80 7E",
     "r008000 i i r0001FF r000100 P r000101", "pc=8003 k=7E sp=0101"},
    {"RTI restores P, pc, then k", "sp=01FB", "008000: 40 0001FC: C3 34 12 7E",
     "r008000 i i r0001FC r0001FD r0001FE P r0001FF", "pc=1234 k=7E p=C3 mf=0 xf=0 sp=01FF"},
    {"RTI setting xf clears the high bytes of x and y", "xf=0 x=1234 y=5678 sp=01FB", "008000: 40 0001FC: 10",
     "r008000 i i r0001FC r0001FD r0001FE P r0001FF", "x=0034 y=0078"},
    {"RTI in emulation mode pulls k too", "e=1 sp=01FB", "008000: 40 0001FC: 00 34 12 05",
     "r008000 i i r0001FC r0001FD r0001FE P r0001FF", "pc=1234 k=05 mf=1 xf=1 p=30 e=1"},
};

// Taken: offset, poll, idle. Not taken: poll, offset. No extra cycle for a page crossing.
static const Scenario branchCases[] = {
    {"BPL taken", "n=0", "008000: 10 10", "r008000 r008001 P i", "pc=8012"},
    {"BPL not taken", "n=1", "008000: 10 10", "r008000 P r008001", "pc=8002"},
    {"BMI taken", "n=1", "008000: 30 10", "r008000 r008001 P i", "pc=8012"},
    {"BMI not taken", "n=0", "008000: 30 10", "r008000 P r008001", "pc=8002"},
    {"BVC taken", "v=0", "008000: 50 10", "r008000 r008001 P i", "pc=8012"},
    {"BVC not taken", "v=1", "008000: 50 10", "r008000 P r008001", "pc=8002"},
    {"BVS taken", "v=1", "008000: 70 10", "r008000 r008001 P i", "pc=8012"},
    {"BVS not taken", "v=0", "008000: 70 10", "r008000 P r008001", "pc=8002"},
    {"BRA", "p=FF", "008000: 80 10", "r008000 r008001 P i", "pc=8012"},
    {"BCC taken", "c=0", "008000: 90 10", "r008000 r008001 P i", "pc=8012"},
    {"BCC not taken", "c=1", "008000: 90 10", "r008000 P r008001", "pc=8002"},
    {"BCS taken", "c=1", "008000: B0 10", "r008000 r008001 P i", "pc=8012"},
    {"BCS not taken", "c=0", "008000: B0 10", "r008000 P r008001", "pc=8002"},
    {"BNE taken", "z=0", "008000: D0 10", "r008000 r008001 P i", "pc=8012"},
    {"BNE not taken", "z=1", "008000: D0 10", "r008000 P r008001", "pc=8002"},
    {"BEQ taken", "z=1", "008000: F0 10", "r008000 r008001 P i", "pc=8012"},
    {"BEQ not taken", "z=0", "008000: F0 10", "r008000 P r008001", "pc=8002"},
    {"BRA backwards to itself", "", "008000: 80 FE", "r008000 r008001 P i", "pc=8000"},
    {"BRA across a page: no extra cycle", "pc=80F0", "0080F0: 80 20", "r0080F0 r0080F1 P i", "pc=8112"},
    {"BRA across a page in emulation mode: no extra cycle", "e=1 pc=80F0", "0080F0: 80 20", "r0080F0 r0080F1 P i",
     "pc=8112"},
    {"BRA at the end of a bank wraps within it", "k=05 pc=FFF0", "05FFF0: 80 20", "r05FFF0 r05FFF1 P i",
     "pc=0012 k=05"},
    {"BRA backwards past 0000 wraps within the bank", "k=05 pc=0000", "050000: 80 80", "r050000 r050001 P i",
     "pc=FF82 k=05"},
};

// BRK and COP push k, the address two past the opcode, then P, and only afterwards set i, clear d
// and load pc with k=00. The first row pushes 39: mf 20, xf 10, d 08 and c 01, so the old d is
// kept on the stack for the return. SEP and REP work on P as a whole: 30 with the bits of C3 set
// gives F3. Emulation mode forces mf and xf back on, so REP #$FF leaves 30. When xf becomes set,
// the high bytes of x and y are lost, while a keeps all 16 bits.
static const Scenario miscCases[] = {
    {"BRK, native: k, pc past the signature, P; vector FFE6", "k=05 d=1 c=1", "058000: 00 EE 00FFE6: 00 90",
     "r058000 r058001 w0001FF=05 w0001FE=80 w0001FD=02 w0001FC=39 r00FFE6 P r00FFE7",
     "pc=9000 k=00 i=1 d=0 c=1 sp=01FB"},
    {"BRK, native, 16-bit widths in P", "mf=0 xf=0 i=1", "008000: 00 00 00FFE6: 00 90",
     "r008000 r008001 w0001FF=00 w0001FE=80 w0001FD=02 w0001FC=04 r00FFE6 P r00FFE7", "pc=9000 mf=0 xf=0"},
    {"COP, native: vector FFE4", "k=05", "058000: 02 00 00FFE4: 00 A0",
     "r058000 r058001 w0001FF=05 w0001FE=80 w0001FD=02 w0001FC=30 r00FFE4 P r00FFE5", "pc=A000 k=00 i=1"},
    {"BRK, emulation mode: k pushed, vector FFE6, pushes wrap in page 1", "e=1 sp=0101 k=05",
     "058000: 00 00 00FFE6: 00 90", "r058000 r058001 w000101=05 w000100=80 w0001FF=02 w0001FE=30 r00FFE6 P r00FFE7",
     "pc=9000 k=00 sp=01FD e=1"},
    {"COP, emulation mode: vector FFE4", "e=1 d=1", "008000: 02 00 00FFE4: 00 A0",
     "r008000 r008001 w0001FF=00 w0001FE=80 w0001FD=02 w0001FC=38 r00FFE4 P r00FFE5", "pc=A000 d=0 sp=01FB"},
    {"REP #$30, native", "", "008000: C2 30", "r008000 r008001 P i", "mf=0 xf=0 pc=8002"},
    {"SEP #$30, native: x and y cut to 8 bits, a kept", "mf=0 xf=0 x=1234 y=5678 a=ABCD", "008000: E2 30",
     "r008000 r008001 P i", "mf=1 xf=1 x=0034 y=0078 a=ABCD"},
    {"SEP #$10, native: the high bytes of x and y cleared", "mf=0 xf=0 x=1234 y=5678", "008000: E2 10",
     "r008000 r008001 P i", "xf=1 mf=0 x=0034 y=0078"},
    {"SEP #$C3", "", "008000: E2 C3", "r008000 r008001 P i", "p=F3"},
    {"REP #$30, emulation mode: mf and xf stay set", "e=1", "008000: C2 30", "r008000 r008001 P i",
     "mf=1 xf=1 e=1"},
    {"REP #$FF, emulation mode", "e=1 p=FF", "008000: C2 FF", "r008000 r008001 P i", "p=30"},
    {"XBA: flags from the new low byte", "a=12F0", "008000: EB", "r008000 i P i", "a=F012 n=0 z=0"},
    {"XBA: flags from 8 bits with 16-bit m", "mf=0 a=0080", "008000: EB", "r008000 i P i", "a=8000 z=1 n=0"},
    {"XBA: N from bit 7 of the new low byte", "a=8000", "008000: EB", "r008000 i P i", "a=0080 n=1 z=0"},
    {"WDM: a two-byte no-operation", "p=C3 a=1234", "008000: 42 FF", "r008000 P r008001",
     "pc=8002 p=C3 a=1234 sp=01FF"},
    {"WAI: two idles, no poll", "", "008000: CB", "r008000 i i", "waiting=1 pc=8001"},
    {"STP: two idles, no poll", "", "008000: DB", "r008000 i i", "stopped=1 pc=8001"},
    {"MVN, one byte: the opcode again", "xf=0 x=1000 y=2000 a=0002", "008000: 54 7E 12 121000: 5A",
     "r008000 r008001 r008002 r121000 w7E2000=5A i P i", "pc=8000 a=0001 x=1001 y=2001 db=7E"},
    {"MVN, last byte: past the instruction", "xf=0 x=1000 y=2000 a=0000", "008000: 54 7E 12 121000: 5A",
     "r008000 r008001 r008002 r121000 w7E2000=5A i P i", "pc=8003 a=FFFF x=1001 y=2001 db=7E"},
    {"MVP, one byte: downwards", "xf=0 x=1000 y=2000 a=0002", "008000: 44 7E 12 121000: A5",
     "r008000 r008001 r008002 r121000 w7E2000=A5 i P i", "pc=8000 a=0001 x=0FFF y=1FFF db=7E"},
    {"MVP, 8-bit index: 00 wraps to FF", "x=00 y=00 a=0005", "008000: 44 7E 12",
     "r008000 r008001 r008002 r120000 w7E0000=00 i P i", "x=00FF y=00FF a=0004"},
};

// Reads end with the access that brings the last operand byte, and the poll comes just before it.
// With 8-bit widths only the low byte of a changes: 1201 OR 80 gives 1281. BIT takes Z from the
// AND but N and V from the operand itself, so a=01 with C0 gives z=1, n=1 and v=1; its immediate
// form touches Z alone. A compare sets c when the register is not below the operand: CPX of 10
// with 20 leaves c=0 and n=1.
TEST(CpuOps, ReadOperations) {
  for (const Scenario& s : readCases) cputest::checkInstruction(s);
}

// Stores must leave the flags alone. The first row starts with z and n both set and stores 34, a
// value that would clear both if a store updated them.
TEST(CpuOps, StoreOperations) {
  for (const Scenario& s : storeCases) cputest::checkInstruction(s);
}

// Several rows start a flag at the opposite of its expected value, so that an update left out
// would show. LSR a, for instance, starts with n=1 and must clear it. The TSB and TRB rows do the
// reverse and pick operands that would change N or V if these were handled as in BIT: TRB a reads
// 1200, whose top bits are clear, yet n and v stay 1. Only Z follows the AND with a, taken before
// the write.
TEST(CpuOps, ReadModifyWrite) {
  for (const Scenario& s : modifyCases) cputest::checkInstruction(s);
}

// When the poll finds an interrupt to take, the idle turns into a read at k:pc without advancing
// pc; a masked IRQ leaves it an idle. Transfers use the width of their destination: TXA with 8-bit
// m turns 1200 into 1285, and with 16-bit m into 0085. TCS, TSC, TCD and TDC move 16 bits whatever
// m is. XCE swaps c and e. Entering emulation mode cuts x and y to 8 bits and moves sp from 1FF0
// to 01F0; leaving it keeps the narrow widths until the program changes them.
TEST(CpuOps, ImpliedTwoCycle) {
  for (const Scenario& s : impliedCases) cputest::checkInstruction(s);
}

// A pull increments sp before it reads and spends two idles after the opcode, where a push spends
// one. In emulation mode sp wraps inside page 1 after every pushed byte and before every pulled
// one: from 0100 a push writes at 0100 and leaves 01FF, and from 01FF a pull reads at 0100. PLP of
// C3 sets n, v, z and c but clears mf and xf, since their bits 20 and 10 are absent.
TEST(CpuOps, PushesAndPulls) {
  for (const Scenario& s : stackCases) cputest::checkInstruction(s);
}

// Calls and returns have to agree on the stacked address. JSR at 8000 pushes 8002, its own last
// byte, and RTS adds one to reach 8003; JSL and RTL do the same with k, which is pushed first and
// pulled last. The increment stays in 16 bits, so RTS of FFFF goes to 0000 in the same bank. RTI
// adds nothing: it pulls P, then the exact pc, then k. JSR (a,X) pushes between its two operand
// bytes, yet still stacks 8002.
TEST(CpuOps, JumpsCallsReturns) {
  for (const Scenario& s : jumpCases) cputest::checkInstruction(s);
}

// The offset is signed and counts from the address after the branch: 8002 + 10 gives 8012, and FE,
// being -2, leads back to 8000. Only pc takes part, so 0002 - 80 gives FF82 with k unchanged. A
// branch not taken ends with the offset read, which puts the poll ahead of it; a taken one ends
// with an idle, which moves the poll behind the read. Each conditional branch runs with its flag
// both set and clear.
TEST(CpuOps, Branches) {
  for (const Scenario& s : branchCases) cputest::checkInstruction(s);
}

// A block move handles one byte per step and sets pc back to its own opcode until a, the byte
// count less one, goes from 0000 to FFFF. With operand bytes 7E 12 it reads bank 12, writes bank
// 7E and leaves db at 7E. An 8-bit index wraps from 00 to FF. XBA takes its flags from the new low
// byte even with 16-bit m: 0080 becomes 8000 with z=1 and n=0. WAI and STP only set their state
// here; what follows needs further steps.
TEST(CpuOps, SoftwareInterruptsFlagsAndMoves) {
  for (const Scenario& s : miscCases) cputest::checkInstruction(s);
}

// Arithmetic over operands. Each row is one immediate instruction; reg and result are the whole
// register, so the 8-bit rows also show the high byte of A kept. The compares leave the register and
// V alone (every row starts with V set) and ignore D.
enum ArithOp { ADC, SBC, CMP, CPX, CPY };

// Inputs come first, then the expected outcome. Rows are filled by position, so moving a field
// means rewriting the table.
struct ArithCase {
  // Indexes the three arrays in the Arithmetic test, which must keep the order of the enum.
  ArithOp op;
  // Width of the register the instruction works on: the accumulator, or the index registers for
  // CPX and CPY.
  bool wide;
  bool d;
  // For SBC a set carry means no borrow: decimal 42 - 15 with carry gives 27, while 10 - 01
  // without it gives 08. Compares must ignore it.
  bool carryIn;
  uint16_t reg;
  // Has to fit in one byte when wide is false, since only the low byte is then fetched.
  uint16_t operand;
  // Equals reg in the compare rows, which only set flags.
  uint16_t result;
  // Expected flags in the order c, v, z, n, which is not their order in P.
  bool c, v, z, n;
};

// Decimal digits are corrected one at a time with a carry between them. 58 + 46 + 1: the low
// digits make 15, leaving 5 and a carry; the high ones make 10, leaving 0 and c=1, so the result
// is 05. V comes from the sum before the top digit is corrected, here A5, which is why v=1
// although 05 is positive; N and Z come from the final value. Digits above 9 follow the same
// steps: F + 1 is 16, so 6 stays and 1 is carried, giving 16.
static const ArithCase arithCases[] = {
    // decimal ADC, 8-bit
    {ADC, false, true, false, 0x0015, 0x27, 0x0042, 0, 0, 0, 0},
    {ADC, false, true, false, 0x0099, 0x01, 0x0000, 1, 0, 1, 0},
    {ADC, false, true, true, 0x0058, 0x46, 0x0005, 1, 1, 0, 0},
    {ADC, false, true, true, 0x0079, 0x00, 0x0080, 0, 1, 0, 1},
    {ADC, false, true, false, 0x0009, 0x09, 0x0018, 0, 0, 0, 0},
    {ADC, false, true, false, 0x1250, 0x50, 0x1200, 1, 1, 1, 0},
    {ADC, false, true, false, 0x000F, 0x01, 0x0016, 0, 0, 0, 0},  // digit F
    {ADC, false, true, false, 0x000A, 0x00, 0x0010, 0, 0, 0, 0},  // digit A
    {ADC, false, true, false, 0x00AB, 0x00, 0x0011, 1, 0, 0, 0},  // digits A, B
    {ADC, false, true, true, 0x00FF, 0xFF, 0x0055, 1, 0, 0, 0},   // digits F
    // decimal ADC, 16-bit
    {ADC, true, true, false, 0x1999, 0x0001, 0x2000, 0, 0, 0, 0},
    {ADC, true, true, false, 0x9999, 0x0001, 0x0000, 1, 0, 1, 0},
    {ADC, true, true, false, 0x1234, 0x5678, 0x6912, 0, 0, 0, 0},
    {ADC, true, true, false, 0x4999, 0x4001, 0x9000, 0, 1, 0, 1},
    {ADC, true, true, false, 0x00FF, 0x0000, 0x0165, 0, 0, 0, 0},  // digit F
    {ADC, true, true, false, 0xFFFF, 0x0001, 0x6666, 1, 0, 0, 0},  // digits F
    // decimal SBC, 8-bit
    {SBC, false, true, true, 0x0042, 0x15, 0x0027, 1, 0, 0, 0},
    {SBC, false, true, true, 0x0000, 0x01, 0x0099, 0, 0, 0, 1},
    {SBC, false, true, true, 0x0050, 0x01, 0x0049, 1, 0, 0, 0},
    {SBC, false, true, false, 0x0010, 0x01, 0x0008, 1, 0, 0, 0},
    {SBC, false, true, false, 0x3400, 0x00, 0x3499, 0, 0, 0, 1},
    {SBC, false, true, true, 0x0080, 0x01, 0x0079, 1, 1, 0, 0},
    {SBC, false, true, true, 0x0000, 0x0F, 0x009B, 0, 0, 0, 1},  // digit F: the low digit goes below 0
    {SBC, false, true, true, 0x003A, 0x00, 0x003A, 1, 0, 0, 0},  // digit A
    {SBC, false, true, true, 0x000A, 0x05, 0x0005, 1, 0, 0, 0},  // digit A
    {SBC, false, true, true, 0x0020, 0x0C, 0x001E, 1, 0, 0, 0},  // digit C
    {SBC, false, true, true, 0x0000, 0xF0, 0x00B0, 0, 0, 0, 1},  // digit F: the last correction goes below 0
    // decimal SBC, 16-bit
    {SBC, true, true, true, 0x2000, 0x0001, 0x1999, 1, 0, 0, 0},
    {SBC, true, true, true, 0x0000, 0x0001, 0x9999, 0, 0, 0, 1},
    {SBC, true, true, true, 0x1000, 0x0001, 0x0999, 1, 0, 0, 0},
    {SBC, true, true, true, 0x1234, 0x0567, 0x0667, 1, 0, 0, 0},
    {SBC, true, true, true, 0x8000, 0x0001, 0x7999, 1, 1, 0, 0},
    {SBC, true, true, true, 0x0000, 0x00F0, 0x99B0, 0, 0, 0, 1},  // digit F: the tens go below 0
    {SBC, true, true, true, 0x0000, 0xF000, 0xB000, 0, 0, 0, 1},  // digit F: the last correction goes below 0
    // binary ADC and SBC
    {ADC, false, false, false, 0x007F, 0x01, 0x0080, 0, 1, 0, 1},
    {ADC, false, false, false, 0xAB7F, 0x01, 0xAB80, 0, 1, 0, 1},
    {ADC, false, false, false, 0x00FF, 0x01, 0x0000, 1, 0, 1, 0},
    {ADC, false, false, false, 0x0080, 0x80, 0x0000, 1, 1, 1, 0},
    {ADC, false, false, true, 0x0010, 0x20, 0x0031, 0, 0, 0, 0},
    {ADC, true, false, false, 0x7FFF, 0x0001, 0x8000, 0, 1, 0, 1},
    {ADC, true, false, false, 0xFFFF, 0x0001, 0x0000, 1, 0, 1, 0},
    {ADC, true, false, false, 0x8000, 0x8000, 0x0000, 1, 1, 1, 0},
    {ADC, true, false, true, 0x1234, 0x4321, 0x5556, 0, 0, 0, 0},
    {SBC, false, false, true, 0x0080, 0x01, 0x007F, 1, 1, 0, 0},
    {SBC, false, false, true, 0x0000, 0x01, 0x00FF, 0, 0, 0, 1},
    {SBC, false, false, false, 0x0005, 0x03, 0x0001, 1, 0, 0, 0},
    {SBC, false, false, true, 0x007F, 0xFF, 0x0080, 0, 1, 0, 1},
    {SBC, true, false, true, 0x8000, 0x0001, 0x7FFF, 1, 1, 0, 0},
    {SBC, true, false, true, 0x0000, 0x0001, 0xFFFF, 0, 0, 0, 1},
    {SBC, true, false, true, 0x1234, 0x1234, 0x0000, 1, 0, 1, 0},
    // compares
    {CMP, false, false, false, 0x0040, 0x40, 0x0040, 1, 1, 1, 0},
    {CMP, false, false, true, 0x0040, 0x41, 0x0040, 0, 1, 0, 1},
    {CMP, false, false, false, 0x0041, 0x40, 0x0041, 1, 1, 0, 0},
    {CMP, false, false, false, 0x1240, 0x40, 0x1240, 1, 1, 1, 0},
    {CMP, false, true, false, 0x0000, 0x70, 0x0000, 0, 1, 0, 1},  // binary even with D set
    {CMP, true, false, false, 0x1234, 0x1234, 0x1234, 1, 1, 1, 0},
    {CMP, true, false, true, 0x1234, 0x1235, 0x1234, 0, 1, 0, 1},
    {CMP, true, false, false, 0x8000, 0x0001, 0x8000, 1, 1, 0, 0},
    {CPX, false, false, false, 0x0010, 0x20, 0x0010, 0, 1, 0, 1},
    {CPX, true, false, false, 0x0100, 0x00FF, 0x0100, 1, 1, 0, 0},
    {CPX, true, true, false, 0x0000, 0x7000, 0x0000, 0, 1, 0, 1},
    {CPY, false, false, false, 0x0080, 0x80, 0x0080, 1, 1, 1, 0},
    {CPY, true, false, false, 0x0000, 0x8000, 0x0000, 0, 1, 0, 1},
};

// Turns each numeric row into a scenario. The first one becomes the setup "mf=1 xf=1 d=1 c=0 v=1
// a=15", the memory "008000: 69 27 00" and the expectation "a=42 c=0 v=0 z=0 n=0 pc=8002".
TEST(CpuOps, Arithmetic) {
  // Immediate-mode opcodes, indexed by ArithOp like the two arrays below.
  static const uint8_t opcodes[] = {0x69, 0xE9, 0xC9, 0xE0, 0xC0};
  static const char* const names[] = {"ADC", "SBC", "CMP", "CPX", "CPY"};
  // The register that is both set up and checked.
  static const char* const regs[] = {"a", "a", "a", "x", "y"};
  for (const ArithCase& t : arithCases) {
    // Decides whether xf or mf controls the width.
    bool index = t.op == CPX || t.op == CPY;
    // Extra length of a 16-bit immediate, added to the expected pc.
    int wide = t.wide ? 1 : 0;
    // Ample for the longest text; snprintf would cut off anything longer.
    char name[64], setup[96], memory[64], expect[96];
    // The star takes the digit count from the arguments, so operand 1 prints as 01 or 0001 by
    // width.
    snprintf(name, sizeof name, "%s #%0*X with %s=%04X c=%d d=%d", names[t.op], t.wide ? 4 : 2, t.operand,
             regs[t.op], t.reg, t.carryIn, t.d);
    // The width flag that does not matter is kept at 1. A wide ADC gives mf=0 xf=1 and a wide CPX
    // gives mf=1 xf=0, so an instruction that looked at the wrong flag would fetch one byte too
    // few. V starts set, so that a compare which cleared it would fail.
    snprintf(setup, sizeof setup, "mf=%d xf=%d d=%d c=%d v=1 %s=%X", index || !t.wide, !index || !t.wide, t.d,
             t.carryIn, regs[t.op], t.reg);
    // The third byte is 00 in an 8-bit row and is not fetched there, as the expected bus log
    // confirms.
    snprintf(memory, sizeof memory, "008000: %02X %02X %02X", opcodes[t.op], t.operand & 0xFF, t.operand >> 8);
    snprintf(expect, sizeof expect, "%s=%X c=%d v=%d z=%d n=%d pc=%X", regs[t.op], t.result, t.c, t.v, t.z, t.n,
             0x8002 + wide);
    // The poll precedes the last operand byte, so its place moves with the width. The string has
    // to outlive the call below, because the scenario takes only a pointer into it.
    std::string bus = t.wide ? "r008000 r008001 P r008002" : "r008000 P r008001";
    cputest::checkInstruction({name, setup, memory, bus.c_str(), expect});
  }
}

}  // namespace
