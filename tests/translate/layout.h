// The synthetic image of the page-function tests, shared by the tool that writes it (with its coverage
// file, from which the build translates it) and by the tests that run its page functions.
//
// Banks 0x80 and 0x81 hold the bus-trace cases: every opcode in every mode index, 8 bytes apart so that
// no case's successor or branch target is another entry; bank 0x80 with small operand bytes, bank
// 0x81 with large ones (page crossings, negative offsets). Bank 0x82 holds short runs of code for the
// hand-off rules: an entry list with bytes and the modes each entry is translated in.
#pragma once
#include <cstdint>

namespace layout {

static const int imageSize = 0x20000;  // LoROM: banks 0x80-0x83 at image offsets 0, 0x8000, ...

static const uint8_t traceOperands[2][3] = {{0x12, 0x34, 0x56}, {0xf0, 0xff, 0x7e}};

inline uint32_t traceAddress(int set, int op, int mode) {
  return (uint32_t)(0x80 + set) << 16 | (uint32_t)(0x8000 + (op * 4 + mode) * 8);
}

struct Placed {
  uint32_t adr;  // 24-bit
  uint8_t len;
  uint8_t bytes[4];
  uint8_t modes;  // bit m: translated in mode index m
};

// Named addresses of bank 0x82 used by the tests.
static const uint32_t runNops = 0x828000;     // NOP NOP NOP LDA $1234 NOP NOP, mode 0
static const uint32_t runMove = 0x828100;     // MVN from 0x7F to 0x7E, then NOP, mode 0
static const uint32_t runRep = 0x828200;      // REP #$30 (mode 3), then LDA # in modes 0 and 3
static const uint32_t runBranchOut = 0x8283f0;  // BRA to 0x828400, the next page's first entry
static const uint32_t runBranchIn = 0x828310;   // BRA +2 to an entry of the same page
static const uint32_t runJsr = 0x828320;      // JSR $8330, an entry of this page
static const uint32_t runJsl = 0x828324;      // JSL $828330
static const uint32_t runLast = 0x8287ff;     // NOP, the last byte of its page; the next page has 0x828800
static const uint32_t runSpill = 0x828bfe;    // LDA #$1234 in mode 0, operand bytes in the next page
static const uint32_t runJmpBack = 0x828fff;  // JMP $8F00: operand in the next page, target in its own
static const uint32_t runSep = 0x829100;      // SEP #$20 (mode 0), then LDA # in mode 1

static const Placed runs[] = {
    {0x828000, 1, {0xea}, 1},
    {0x828001, 1, {0xea}, 1},
    {0x828002, 1, {0xea}, 1},
    {0x828003, 3, {0xad, 0x34, 0x12}, 1},
    {0x828006, 1, {0xea}, 1},
    {0x828007, 1, {0xea}, 1},
    {0x828100, 3, {0x54, 0x7e, 0x7f}, 1},
    {0x828103, 1, {0xea}, 1},
    {0x828200, 2, {0xc2, 0x30}, 1 << 3},
    {0x828202, 3, {0xa9, 0x34, 0x12}, 1 | 1 << 3},
    {0x8283f0, 2, {0x80, 0x0e}, 1},
    {0x828400, 1, {0xea}, 1},
    {0x828310, 2, {0x80, 0x02}, 1},
    {0x828314, 1, {0xea}, 1},
    {0x828320, 3, {0x20, 0x30, 0x83}, 1},
    {0x828324, 4, {0x22, 0x30, 0x83, 0x82}, 1},
    {0x828330, 1, {0xea}, 1},
    {0x8287ff, 1, {0xea}, 1},
    {0x828800, 1, {0xea}, 1},
    {0x828bfe, 3, {0xa9, 0x34, 0x12}, 1},
    {0x828c01, 1, {0xea}, 1},
    {0x828f00, 1, {0xea}, 1},
    {0x828fff, 3, {0x4c, 0x00, 0x8f}, 1},
    {0x829100, 2, {0xe2, 0x20}, 1},
    {0x829102, 2, {0xa9, 0x55}, 1 << 1},
};

}  // namespace layout
