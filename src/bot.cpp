// The bot's joypad: nothing for 300 frames, then Start and B in turn every 40 frames through the
// title and the menus until frame 2,400; after that random directions and buttons held for 4 to 30
// frames, with Start pressed twice every 1,200 frames.
#include "bot.h"

#include "controls.h"
#include "shell.h"

uint32_t g_rng = 12345;
static uint16_t held = 0;
static uint32_t until = 0;

void bot_reset(void) {
  g_rng = 12345;
  held = 0;
  until = 0;
}

uint32_t rnd(void) {
  g_rng = g_rng * 1103515245u + 12345u;
  return g_rng >> 16;
}

uint16_t botButtons(uint32_t frame) {
  static const uint8_t dirs[5] = {0, BTN_LEFT, BTN_RIGHT, BTN_UP, BTN_DOWN};
  static const uint8_t btns[6] = {BTN_B, BTN_Y, BTN_A, BTN_X, BTN_L, BTN_R};
  if (frame < 300) return 0;
  if (frame < 2400) {
    uint32_t m = frame % 40;
    if (m == 0 || m == 1) return 1 << BTN_START;
    if (m == 20 || m == 21) return 1 << BTN_B;
    return 0;
  }
  uint32_t m = frame % 1200;
  if (m == 0 || m == 1 || m == 30 || m == 31) return 1 << BTN_START;
  if (frame < until) return held;
  held = 0;
  if (rnd() % 100 < 70) {
    uint8_t d = dirs[rnd() % 5];
    if (d) held = 1 << d;
  }
  if (rnd() % 3 != 0) held |= 1 << btns[rnd() % 6];
  until = frame + 4 + (rnd() % 27);
  return held;
}

void applyBot(Snes* snes, uint32_t frame) {
  uint16_t b = botButtons(frame);
  applyButtons(snes, 1, b);
  applyButtons(snes, 2, b);
}
