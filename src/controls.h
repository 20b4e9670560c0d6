// Controls: the keyboard and up to eight game controllers turned into the two players' button
// masks. Open controllers sit in eight numbered slots that follow hot-plug events; each player
// holds a device choice (automatic, keyboard, or one slot) that resolves into the devices really
// read; a choice has a one-line settings text. Shell thread only.
//
// Entry points: controls_init, controls_event, controls_takeChanged, controls_padCount,
// controls_padName, controls_resolve, controls_player, controls_everything, controls_choose,
// controls_toText, controls_fromText.
#pragma once
#include <cstddef>
#include <cstdint>

union SDL_Event;

// Bit numbers of a button mask; bit i is the console's button i on its joypad port.
enum {
  BTN_B = 0,
  BTN_Y = 1,
  BTN_SELECT = 2,
  BTN_START = 3,
  BTN_UP = 4,
  BTN_DOWN = 5,
  BTN_LEFT = 6,
  BTN_RIGHT = 7,
  BTN_A = 8,
  BTN_X = 9,
  BTN_L = 10,
  BTN_R = 11,
};

// A fixed underlying type, so that a stray value can be recognised and refused.
enum InputKind : int { SRC_AUTO = 0, SRC_KEYBOARD = 1, SRC_PAD = 2 };

struct InputSource {
  InputKind kind;
  int32_t pad;  // chosen slot 0..7 when kind is SRC_PAD, else 0
};

// Index 0 is player 1. Written only by controls_choose and controls_fromText.
extern InputSource g_playerInput[2];

enum { CONTROLS_SLOTS = 8 };

// Opens every game controller already present; call once after SDL's game-controller support is up.
void controls_init();
// Hot-plug: acts on controller added/removed events, ignores every other event.
void controls_event(const SDL_Event* e);
// True once after a controller was opened into or closed out of a slot.
bool controls_takeChanged();
int controls_padCount();
// SDL's name of the controller in slot 0..7; NULL for an empty or invalid slot.
const char* controls_padName(int slot);
// The devices player (0 = player 1, else player 2) really reads; either pointer may be NULL.
void controls_resolve(int player, bool* keyboard, int* pad);
// The cleaned live mask of player & 1.
uint16_t controls_player(int player);
// The cleaned union of both players' live masks: every local device drives one player online.
uint16_t controls_everything();
// Sets a player's choice; the other player loses the keyboard or the same slot to it.
void controls_choose(int player, InputKind kind, int pad);
// "auto", "keyboard" or "controller N" (N 1..8) for player & 1, cut to n bytes with its zero.
void controls_toText(int player, char* out, size_t n);
// Applies a settings text to player 0 or 1; text that does not parse changes nothing.
void controls_fromText(int player, const char* text);

// The device-free parts of the above, for tests and for the live reads.

// controls_resolve against a given set of occupied slots (bit k: slot k holds a controller).
void controls_resolveSlots(uint8_t occupied, int player, bool* keyboard, int* pad);
// Raw mask of a keyboard state array indexed by SDL scancode (numKeys entries).
uint16_t controls_keyboardButtons(const uint8_t* keys, int numKeys);
// Raw mask of a controller: held bit b is SDL game-controller button b; x, y the left stick.
uint16_t controls_padButtons(uint32_t held, int16_t x, int16_t y);
// Left with Right, and Up with Down, held together cancel each other.
uint16_t controls_clean(uint16_t mask);
