/*
 * Checks the serial joypad port: strobe, bit-by-bit reads, reset, choice of port and saved layout.
 * The sequence test plays each script on a fresh Input, setting buttons straight in currentState
 * and joining the bits read into a string. Only the port test builds a whole machine, because it
 * goes through snes_setButtonState.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input.h"
#include "snes.h"

namespace {

// One port, driven through a script of operations; each read's bit is collected in order.
struct Op {
  char kind;  // 'h' strobe high, 'l' strobe low, 'r' read n times, 'p' press button n, 'u' release n
  int n;
};

struct ReadCase {
  const char* what;
  std::vector<Op> ops;
  std::string bits;
};

TEST(Input, ReadSequences) {
  const ReadCase cases[] = {
      {"B held: one, fifteen zeros, then ones", {{'p', 0}, {'h', 0}, {'l', 0}, {'r', 18}}, "100000000000000011"},
      {"every button in order", {{'p', 3}, {'p', 11}, {'h', 0}, {'l', 0}, {'r', 16}}, "0001000000010000"},
      {"latch high reads the held B each time", {{'h', 0}, {'r', 2}, {'p', 0}, {'r', 2}}, "0011"},
      {"reads while high do not shift", {{'p', 1}, {'h', 0}, {'r', 3}, {'l', 0}, {'r', 3}}, "000010"},
      {"after reset, no strobe: sixteen zeros then ones", {{'p', 0}, {'r', 17}}, "00000000000000001"},
      {"pressed after the fall: seen at the next strobe",
       {{'h', 0}, {'l', 0}, {'p', 0}, {'r', 1}, {'h', 0}, {'l', 0}, {'r', 1}},
       "01"},
  };
  for (const ReadCase& c : cases) {
    Input* in = input_init(nullptr);
    input_reset(in);
    std::string bits;
    for (const Op& op : c.ops) {
      switch (op.kind) {
        case 'h': input_latch(in, true); break;
        case 'l': input_latch(in, false); break;
        case 'p': in->currentState |= 1 << op.n; break;
        case 'u': in->currentState &= ~(1 << op.n); break;
        case 'r':
          // input_read gives 0 or 1, so the sum is the character to compare.
          for (int i = 0; i < op.n; i++) bits += (char)('0' + input_read(in));
          break;
      }
    }
    EXPECT_EQ(bits, c.bits) << c.what;
    input_free(in);
  }
}

TEST(Input, ResetKeepsTheHeldButtons) {
  Input* in = input_init(nullptr);
  // Buttons 0 and 11 are held and the strobe is high before the reset, which must clear the latch
  // but not the buttons.
  in->currentState = 0x0801;
  input_latch(in, true);
  input_reset(in);
  EXPECT_EQ(in->currentState, 0x0801);
  EXPECT_FALSE(in->latchLine);
  EXPECT_EQ(in->latchedState, 0);
  input_free(in);
}

TEST(Input, SetButtonStateChoosesThePort) {
  Snes* snes = snes_init();
  // The rows share one machine and build on each other, so their order matters: port 2 goes from
  // 0x0800 to 0x0808 with button 3, then 0x0818 with button 4. Player 1 drives port 1, while 2, 0
  // and 7 drive port 2; buttons 16, 99 and -1 change nothing.
  struct {
    int player, button;
    bool pressed;
    uint16_t port1, port2;
  } cases[] = {
      {1, 0, true, 0x0001, 0x0000},   {2, 11, true, 0x0001, 0x0800}, {0, 3, true, 0x0001, 0x0808},
      {7, 4, true, 0x0001, 0x0818},   {1, 15, true, 0x8001, 0x0818}, {1, 16, true, 0x8001, 0x0818},
      {2, 99, true, 0x8001, 0x0818},  {1, -1, true, 0x8001, 0x0818}, {1, 0, false, 0x8000, 0x0818},
      {2, 3, false, 0x8000, 0x0810},
  };
  for (auto c : cases) {
    snes_setButtonState(snes, c.player, c.button, c.pressed);
    EXPECT_EQ(snes->input1->currentState, c.port1) << c.player << " " << c.button;
    EXPECT_EQ(snes->input2->currentState, c.port2) << c.player << " " << c.button;
  }
  snes_free(snes);
}

TEST(Input, StateIsSixBytes) {
  Input* in = input_init(nullptr);
  in->latchLine = true;
  in->currentState = 0x1234;
  in->latchedState = 0xABCD;
  StateHandler* sh = sh_init(true, nullptr, 0);
  input_handleState(in, sh);
  // Words are stored low byte first, currentState before latchedState: 0x1234 becomes 34 12.
  const uint8_t expect[] = {1, 1, 0x34, 0x12, 0xCD, 0xAB};
  ASSERT_EQ(sh->offset, 6);
  EXPECT_EQ(0, memcmp(sh->data, expect, 6));
  sh_free(sh);
  input_free(in);
}

}  // namespace
