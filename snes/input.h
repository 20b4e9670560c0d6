// A joypad port: the buttons held and the 16-bit serial shift register the game reads them through.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Snes;

struct Input {
  Snes* snes;
  uint8_t type;           // 1: standard joypad
  bool latchLine;         // strobe line as last written
  uint16_t currentState;  // bit k: button k held
  uint16_t latchedState;  // shift register; bit 0 is read next
};

Input* input_init(Snes* snes);
void input_free(Input* input);
void input_reset(Input* input);
void input_latch(Input* input, bool value);
uint8_t input_read(Input* input);
void input_handleState(Input* input, StateHandler* sh);
