// A joypad port: the game strobes it through $4016 (or the automatic read does) and then shifts the
// held buttons out one bit per read, bit 0 first, ones after the sixteenth.
#include "input.h"

#include <cstdlib>

Input* input_init(Snes* snes) {
  Input* input = (Input*)calloc(1, sizeof(Input));
  input->snes = snes;
  input->type = 1;
  return input;
}

void input_free(Input* input) { free(input); }

void input_reset(Input* input) {
  input->latchLine = false;
  input->latchedState = 0;
}

void input_latch(Input* input, bool value) {
  input->latchLine = value;
  if (value) input->latchedState = input->currentState;
}

uint8_t input_read(Input* input) {
  // While the strobe is high the register keeps reloading, so the first read after it falls is bit 0.
  if (input->latchLine) {
    input->latchedState = input->currentState;
    return input->currentState & 1;
  }
  uint8_t ret = input->latchedState & 1;
  input->latchedState = (input->latchedState >> 1) | 0x8000;
  return ret;
}

void input_handleState(Input* input, StateHandler* sh) {
  sh_handleBytes(sh, &input->type, nullptr);
  sh_handleBools(sh, &input->latchLine, nullptr);
  sh_handleWords(sh, &input->currentState, &input->latchedState, nullptr);
}
