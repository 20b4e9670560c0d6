// The bot: the scripted and then pseudo-random joypad that the diagnostic modes, the bot mode and
// the online self-test play with. Its masks depend only on the frame number and its own state, so
// every run of the same frames presses the same buttons.
#pragma once
#include <cstdint>

struct Snes;

extern uint32_t g_rng;  // the bot's random state

// The bot's state back to its start (12345, no hold).
void bot_reset(void);
uint32_t rnd(void);
// The bot's mask for a frame; ask once per frame, in increasing order.
uint16_t botButtons(uint32_t frame);
// The bot's mask for a frame on both joypads.
void applyBot(Snes* snes, uint32_t frame);
