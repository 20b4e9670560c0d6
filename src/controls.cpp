// Controls: keyboard and game controllers read live through SDL each time a mask is asked for;
// nothing is cached between frames. The SDL calls stay in the slot functions (addPad, removePad,
// controls_padName) and in rawPlayer; resolving, the maps and the text form are plain logic.
#include "controls.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

InputSource g_playerInput[2] = {{SRC_AUTO, 0}, {SRC_AUTO, 0}};

// Each non-null entry is a handle opened by addPad and closed by removePad. Entries never move, so
// unplugging one controller leaves the slot numbers of the others alone.
static SDL_GameController* pads[CONTROLS_SLOTS];
// Set when a slot is filled or emptied, and cleared by controls_takeChanged.
static bool changed;

struct KeyRow {
  SDL_Scancode key;
  uint8_t button;
};

static const KeyRow keyMap[] = {
    {SDL_SCANCODE_Z, BTN_B},          {SDL_SCANCODE_X, BTN_A},        {SDL_SCANCODE_A, BTN_Y},
    {SDL_SCANCODE_S, BTN_X},          {SDL_SCANCODE_D, BTN_L},        {SDL_SCANCODE_C, BTN_R},
    {SDL_SCANCODE_RSHIFT, BTN_SELECT}, {SDL_SCANCODE_RETURN, BTN_START}, {SDL_SCANCODE_UP, BTN_UP},
    {SDL_SCANCODE_DOWN, BTN_DOWN},    {SDL_SCANCODE_LEFT, BTN_LEFT},  {SDL_SCANCODE_RIGHT, BTN_RIGHT},
};
static_assert(sizeof(keyMap) / sizeof(keyMap[0]) == 12);

struct PadRow {
  SDL_GameControllerButton pad;
  uint8_t button;
};

// SDL names the face buttons by position on an Xbox pad, so they cross over to the console's.
static const PadRow padMap[] = {
    {SDL_CONTROLLER_BUTTON_A, BTN_B},
    {SDL_CONTROLLER_BUTTON_B, BTN_A},
    {SDL_CONTROLLER_BUTTON_X, BTN_Y},
    {SDL_CONTROLLER_BUTTON_Y, BTN_X},
    {SDL_CONTROLLER_BUTTON_BACK, BTN_SELECT},
    {SDL_CONTROLLER_BUTTON_START, BTN_START},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, BTN_L},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, BTN_R},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, BTN_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, BTN_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, BTN_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, BTN_RIGHT},
};
static_assert(sizeof(padMap) / sizeof(padMap[0]) == 12);

static const int stickThreshold = 16000;  // of the axis range -32768..32767; strictly beyond counts

// The instance ID names one connection of a device, whereas a device index can shift as
// controllers come and go; slots are therefore matched by this ID.
static SDL_JoystickID padId(SDL_GameController* gc) {
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
}

// Takes an SDL device index. The scan runs downwards, so the last free slot it notes is the
// lowest: with slots 0 and 2 in use it ends on slot 1. It must visit all the slots even after
// finding a free one, because the controller may already be open in a lower one.
static void addPad(int device) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
  int slot = -1;
  for (int k = CONTROLS_SLOTS - 1; k >= 0; k--) {
    if (!pads[k]) {
      slot = k;
      continue;
    }
    // SDL also announces controllers that were present at start-up, so a device opened by
    // controls_init can arrive again as an event; without this test it would fill two slots.
    if (padId(pads[k]) == id) return;
  }
  if (slot < 0) return;
  SDL_GameController* gc = SDL_GameControllerOpen(device);
  if (!gc) return;
  // The slot is filled before the message is printed, since controls_padName looks the name up
  // through it.
  pads[slot] = gc;
  changed = true;
  printf("controller %d connected: %s\n", slot + 1, controls_padName(slot));
}

static void removePad(SDL_JoystickID id) {
  for (int k = 0; k < CONTROLS_SLOTS; k++) {
    if (!pads[k] || padId(pads[k]) != id) continue;
    printf("controller %d disconnected\n", k + 1);
    SDL_GameControllerClose(pads[k]);
    pads[k] = nullptr;
    changed = true;
    return;
  }
}

// Bit k stands for slot k; the eight slots just fill the byte.
static uint8_t occupiedSlots() {
  uint8_t occupied = 0;
  for (int k = 0; k < CONTROLS_SLOTS; k++)
    if (pads[k]) occupied |= 1 << k;
  return occupied;
}

// Here held is numbered by SDL's buttons, not the console's; controls_padButtons does the
// translation.
static uint16_t padState(SDL_GameController* gc) {
  uint32_t held = 0;
  for (const PadRow& row : padMap)
    if (SDL_GameControllerGetButton(gc, row.pad)) held |= 1u << row.pad;
  int16_t x = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTX);
  int16_t y = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTY);
  return controls_padButtons(held, x, y);
}

// The mask is left uncleaned so that controls_everything can join both players' masks before
// opposite directions cancel.
static uint16_t rawPlayer(int player) {
  bool keyboard;
  int pad;
  controls_resolve(player, &keyboard, &pad);
  uint16_t mask = 0;
  if (keyboard) {
    int numKeys = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&numKeys);
    mask |= controls_keyboardButtons(keys, numKeys);
  }
  // The cast turns the "no pad" value -1 into a huge number that fails the range test. A chosen
  // slot may also be empty, and then adds nothing.
  if ((unsigned)pad < CONTROLS_SLOTS && pads[pad]) mask |= padState(pads[pad]);
  return mask;
}

void controls_init() {
  for (int d = 0; d < SDL_NumJoysticks(); d++)
    if (SDL_IsGameController(d)) addPad(d);
}

void controls_event(const SDL_Event* e) {
  if (!e) return;
  if (e->type == SDL_CONTROLLERDEVICEADDED) {
    // For an added event, which is a device index; for a removed event it is an instance ID. That
    // is why addPad and removePad take different arguments.
    if (SDL_IsGameController(e->cdevice.which)) addPad(e->cdevice.which);
  } else if (e->type == SDL_CONTROLLERDEVICEREMOVED) {
    removePad(e->cdevice.which);
  }
}

bool controls_takeChanged() {
  bool was = changed;
  changed = false;
  return was;
}

int controls_padCount() {
  int count = 0;
  for (SDL_GameController* gc : pads)
    if (gc) count++;
  return count;
}

const char* controls_padName(int slot) {
  if ((unsigned)slot >= CONTROLS_SLOTS || !pads[slot]) return nullptr;
  const char* name = SDL_GameControllerName(pads[slot]);
  return name ? name : "controller";
}

void controls_resolve(int player, bool* keyboard, int* pad) {
  controls_resolveSlots(occupiedSlots(), player, keyboard, pad);
}

uint16_t controls_player(int player) { return controls_clean(rawPlayer(player & 1)); }

// The union comes before cleaning: Left on one device and Right on another cancel out.
uint16_t controls_everything() { return controls_clean(rawPlayer(0) | rawPlayer(1)); }

// An invalid player, kind or slot is refused before anything is written, so both choices stay as
// they were.
void controls_choose(int player, InputKind kind, int pad) {
  if ((unsigned)player > 1) return;
  if (kind != SRC_AUTO && kind != SRC_KEYBOARD && kind != SRC_PAD) return;
  if (kind == SRC_PAD && (unsigned)pad >= CONTROLS_SLOTS) return;
  g_playerInput[player] = {kind, kind == SRC_PAD ? pad : 0};
  InputSource& other = g_playerInput[player ^ 1];
  bool sameKeyboard = kind == SRC_KEYBOARD && other.kind == SRC_KEYBOARD;
  bool samePad = kind == SRC_PAD && other.kind == SRC_PAD && other.pad == pad;
  // Two players cannot hold the same fixed device. If player 1 has slot 2 and player 2 then
  // chooses slot 2, player 1 falls back to automatic.
  if (sameKeyboard || samePad) other = {SRC_AUTO, 0};
}

void controls_toText(int player, char* out, size_t n) {
  if (n == 0) return;
  const InputSource& in = g_playerInput[player & 1];
  if (in.kind == SRC_KEYBOARD)
    snprintf(out, n, "keyboard");
  else if (in.kind == SRC_PAD)
    snprintf(out, n, "controller %d", in.pad + 1);
  else
    snprintf(out, n, "auto");
}

// Only the start of the text is compared, so a trailing line end does no harm. Slots are written
// from 1: "controller 3" selects slot 2, while "controller" without a number parses as 0 and is
// ignored.
void controls_fromText(int player, const char* text) {
  if (!text) return;
  while (*text == ' ' || *text == '\t') text++;
  if (strncmp(text, "keyboard", 8) == 0) {
    controls_choose(player, SRC_KEYBOARD, 0);
  } else if (strncmp(text, "controller", 10) == 0) {
    // strtol saturates, so a huge number cannot wrap round into 1..8.
    long k = strtol(text + 10, nullptr, 10);
    if (k >= 1 && k <= CONTROLS_SLOTS) controls_choose(player, SRC_PAD, (int)k - 1);
  } else if (strncmp(text, "auto", 4) == 0) {
    if ((unsigned)player <= 1) g_playerInput[player] = {SRC_AUTO, 0};
  }
}

// The lowest occupied slot other than taken; -1 when there is none.
static int firstFreePad(uint8_t occupied, int taken) {
  for (int k = 0; k < CONTROLS_SLOTS; k++)
    if ((occupied >> k & 1) && k != taken) return k;
  return -1;
}

// A choice of the keyboard or of a slot is read as it stands; false for automatic.
static bool fixedChoice(const InputSource& in, bool* keyboard, int* pad) {
  if (in.kind == SRC_KEYBOARD) {
    *keyboard = true;
    *pad = -1;
    return true;
  }
  // The slot is reported even when it is empty, so the choice outlasts an unplugged controller and
  // the player does not slip onto another one.
  if (in.kind == SRC_PAD) {
    *keyboard = false;
    *pad = in.pad;
    return true;
  }
  // The outputs must stay untouched here: controls_resolveSlots still needs player 1's slot in
  // usePad when player 2 is automatic.
  return false;
}

// Player 1 is resolved first whichever player is asked for, because an automatic player 2 depends
// on the result. With slots 0 and 2 occupied and both automatic, player 1 gets the keyboard and
// slot 0, and player 2 gets slot 2.
void controls_resolveSlots(uint8_t occupied, int player, bool* keyboard, int* pad) {
  const InputSource& a = g_playerInput[0];
  const InputSource& b = g_playerInput[1];
  bool useKeyboard;
  int usePad;
  if (!fixedChoice(a, &useKeyboard, &usePad)) {
    useKeyboard = b.kind != SRC_KEYBOARD;
    // A slot that player 2 chose is passed over, even if it is the only one occupied; player 1
    // then gets -1.
    usePad = firstFreePad(occupied, b.kind == SRC_PAD ? b.pad : -1);
  }
  // Automatic never hands player 2 the keyboard; it takes the next slot after player 1's.
  if (player != 0 && !fixedChoice(b, &useKeyboard, &usePad)) {
    useKeyboard = false;
    usePad = firstFreePad(occupied, usePad);
  }
  if (keyboard) *keyboard = useKeyboard;
  if (pad) *pad = usePad;
}

uint16_t controls_keyboardButtons(const uint8_t* keys, int numKeys) {
  if (!keys) return 0;
  // The bound keeps a short state array from being read past its end; keys beyond it count as up.
  auto down = [&](SDL_Scancode key) { return key < numKeys && keys[key] != 0; };
  // Alt+Return belongs to the shell (full screen), so it never reaches the game as Start.
  bool alt = down(SDL_SCANCODE_LALT) || down(SDL_SCANCODE_RALT);
  uint16_t mask = 0;
  for (const KeyRow& row : keyMap) {
    if (!down(row.key)) continue;
    if (row.button == BTN_START && alt) continue;
    mask |= 1 << row.button;
  }
  return mask;
}

// The left stick is merged into the direction buttons. A stick at 16000 adds nothing, at 16001 it
// presses Right. Pad and stick can disagree, so the result may hold opposite directions until
// controls_clean.
uint16_t controls_padButtons(uint32_t held, int16_t x, int16_t y) {
  uint16_t mask = 0;
  for (const PadRow& row : padMap)
    if (held >> row.pad & 1) mask |= 1 << row.button;
  if (x < -stickThreshold) mask |= 1 << BTN_LEFT;
  if (x > stickThreshold) mask |= 1 << BTN_RIGHT;
  // SDL's vertical axis grows downwards, so negative values mean Up.
  if (y < -stickThreshold) mask |= 1 << BTN_UP;
  if (y > stickThreshold) mask |= 1 << BTN_DOWN;
  return mask;
}

// Both directions of a pair are dropped, and other buttons stay: Left, Right and B together (0xC1)
// become B alone (0x01).
uint16_t controls_clean(uint16_t mask) {
  const uint16_t leftRight = 1 << BTN_LEFT | 1 << BTN_RIGHT;
  const uint16_t upDown = 1 << BTN_UP | 1 << BTN_DOWN;
  if ((mask & leftRight) == leftRight) mask &= ~leftRight;
  if ((mask & upDown) == upDown) mask &= ~upDown;
  return mask;
}
