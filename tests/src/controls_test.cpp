/*
 * Checks how two players' input choices become devices, button masks and settings text, and how
 * controllers are given their slots. The table tests write the two choices straight into the
 * shared g_playerInput array, make one call, then compare its outputs or the array itself. The
 * text tests also send choices through a line of settings text and back. The last group plugs
 * virtual SDL controllers in and out. Its events must be pumped into controls_event before slot
 * counts and names follow, and its choices must be set before masks are read.
 */
#include "controls.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Automatic and keyboard choices carry pad 0. The comparisons below include the pad number, so
// code under test that left an old slot number behind in such a choice would fail.
static const InputSource AUTO{SRC_AUTO, 0};
static const InputSource KEYS{SRC_KEYBOARD, 0};
// Slots count from 0 here, while the settings text counts from 1: PAD(0) is written as "controller
// 1" and PAD(7) as "controller 8".
static InputSource PAD(int slot) { return {SRC_PAD, slot}; }

// Writes the choices directly, past the conflict rule in controls_choose, so a case can start from
// a pair that rule would break up, such as both players on PAD(2).
static void setChoices(InputSource p1, InputSource p2) {
  g_playerInput[0] = p1;
  g_playerInput[1] = p2;
}

// Both fields go into the text, so two choices show alike exactly when kind and pad agree. The
// longest result, with two 11-character numbers, is 35 characters and fits the buffer.
static std::string show(const InputSource& in) {
  char text[48];
  snprintf(text, sizeof text, "{kind %d, pad %d}", (int)in.kind, (int)in.pad);
  return text;
}

// Compares the printed forms rather than the structs, so a failure message shows both choices in
// readable form.
static void expectChoices(InputSource p1, InputSource p2) {
  EXPECT_EQ(show(g_playerInput[0]), show(p1)) << "player 1";
  EXPECT_EQ(show(g_playerInput[1]), show(p2)) << "player 2";
}

// Bit k stands for slot k: slots({0, 1}) is 3 and slots({3, 6}) is 72. Slots must lie in 0 to 7,
// as a higher bit is lost in the 8-bit result.
static uint8_t slots(std::initializer_list<int> occupied) {
  uint8_t bits = 0;
  for (int k : occupied) bits |= 1 << k;
  return bits;
}

// --- Resolving a choice into the devices read ------------------------------------------------

struct ResolveCase {
  InputSource p1, p2;
  // One bit for each slot that holds a controller, as built by slots().
  uint8_t occupied;
  bool kb1;
  // The slot the player reads, or -1 for none. A slot chosen by number is expected here even when
  // its bit in occupied is clear.
  int pad1;
  bool kb2;
  int pad2;
};

// Each row is resolved once for each player, since an automatic choice depends on what the other
// player has chosen as well as on the occupied slots.
TEST(ControlsResolve, ChoicesAgainstOccupiedSlots) {
  const ResolveCase cases[] = {
      // both automatic: player 1 takes the keyboard and the lowest slot, player 2 the next one
      {AUTO, AUTO, 0, true, -1, false, -1},
      {AUTO, AUTO, slots({0}), true, 0, false, -1},
      {AUTO, AUTO, slots({0, 1}), true, 0, false, 1},
      {AUTO, AUTO, slots({3, 6}), true, 3, false, 6},
      {AUTO, AUTO, 0xFF, true, 0, false, 1},
      // player 2 on the keyboard: automatic player 1 keeps only a controller
      {AUTO, KEYS, slots({0, 1}), false, 0, true, -1},
      {AUTO, KEYS, 0, false, -1, true, -1},
      // player 2 on a slot: automatic player 1 skips that slot, the chosen slot holds even empty
      {AUTO, PAD(0), slots({0, 1}), true, 1, false, 0},
      {AUTO, PAD(0), slots({0}), true, -1, false, 0},
      {AUTO, PAD(2), 0, true, -1, false, 2},
      {AUTO, PAD(1), slots({0, 1, 2}), true, 0, false, 1},
      {AUTO, PAD(7), slots({7}), true, -1, false, 7},
      // player 1 on the keyboard
      {KEYS, AUTO, slots({0, 1}), true, -1, false, 0},
      {KEYS, AUTO, 0, true, -1, false, -1},
      {KEYS, PAD(1), slots({0, 1}), true, -1, false, 1},
      // player 1 on a slot: automatic player 2 takes the lowest other slot
      {PAD(1), AUTO, slots({0, 1}), false, 1, false, 0},
      {PAD(0), AUTO, slots({0}), false, 0, false, -1},
      {PAD(0), AUTO, slots({1}), false, 0, false, 1},
      {PAD(0), KEYS, slots({0}), false, 0, true, -1},
      {PAD(0), PAD(1), 0, false, 0, false, 1},
      {PAD(7), PAD(0), 0xFF, false, 7, false, 0},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(show(c.p1) + " " + show(c.p2) + " slots " + std::to_string(c.occupied));
    setChoices(c.p1, c.p2);
    // Both outputs start at values the row does not expect: the opposite flag, and 99, which is
    // neither a slot nor -1. A call that leaves an output unwritten therefore fails.
    bool kb = !c.kb1;
    int pad = 99;
    controls_resolveSlots(c.occupied, 0, &kb, &pad);
    EXPECT_EQ(kb, c.kb1);
    EXPECT_EQ(pad, c.pad1);
    kb = !c.kb2;
    pad = 99;
    controls_resolveSlots(c.occupied, 1, &kb, &pad);
    EXPECT_EQ(kb, c.kb2);
    EXPECT_EQ(pad, c.pad2);
  }
}

// With slots 2 and 4 occupied and both players automatic, player 1 gets slot 2 and player 2 gets
// slot 4, so the pad number alone tells which player an index was taken for.
TEST(ControlsResolve, AnyIndexButZeroIsPlayerTwoAndPointersMayBeNull) {
  setChoices(AUTO, AUTO);
  for (int player : {1, 2, 5, -1}) {
    bool kb = true;
    int pad = 99;
    controls_resolveSlots(slots({2, 4}), player, &kb, &pad);
    EXPECT_FALSE(kb) << player;
    EXPECT_EQ(pad, 4) << player;
  }
  // Each output may be left out separately, and the one that is given must still be filled in.
  bool kb = false;
  controls_resolveSlots(slots({2}), 0, &kb, nullptr);
  EXPECT_TRUE(kb);
  int pad = 99;
  controls_resolveSlots(slots({2}), 0, nullptr, &pad);
  EXPECT_EQ(pad, 2);
  // With both outputs left out there is no result to compare; the call just has to return.
  controls_resolveSlots(slots({2}), 1, nullptr, nullptr);
}

// --- Choosing, with the conflict rule --------------------------------------------------------

struct ChooseCase {
  // The choices before and after the call cover both players, because a pick by one may change the
  // other's choice.
  InputSource before1, before2;
  int player;
  InputKind kind;
  // Counts for SRC_PAD alone. The other kinds are stored with pad 0 whatever is passed, as in the
  // row that picks the keyboard with 4.
  int pad;
  InputSource after1, after2;
};

// A pick that matches the other player's keyboard or slot sends that other player back to
// automatic. A refused call must leave both choices as they were, which is why those rows repeat
// the starting pair.
TEST(ControlsChoose, ConflictRuleAndRefusedCalls) {
  const ChooseCase cases[] = {
      {AUTO, AUTO, 0, SRC_KEYBOARD, 0, KEYS, AUTO},
      {KEYS, AUTO, 1, SRC_KEYBOARD, 0, AUTO, KEYS},
      {AUTO, KEYS, 0, SRC_KEYBOARD, 4, KEYS, AUTO},
      {PAD(1), AUTO, 1, SRC_PAD, 1, AUTO, PAD(1)},
      {AUTO, PAD(7), 0, SRC_PAD, 7, PAD(7), AUTO},
      {PAD(1), AUTO, 1, SRC_PAD, 2, PAD(1), PAD(2)},
      {KEYS, AUTO, 1, SRC_PAD, 0, KEYS, PAD(0)},
      {PAD(0), AUTO, 1, SRC_KEYBOARD, 0, PAD(0), KEYS},
      {PAD(0), KEYS, 0, SRC_PAD, 0, PAD(0), KEYS},
      // automatic never moves the other player, and keeps no slot number
      {KEYS, PAD(3), 0, SRC_AUTO, 0, AUTO, PAD(3)},
      {KEYS, PAD(3), 1, SRC_AUTO, 5, KEYS, AUTO},
      {PAD(2), PAD(2), 0, SRC_AUTO, 2, AUTO, PAD(2)},
      // refused: player out of range, slot out of range, kind out of range
      {PAD(2), KEYS, 2, SRC_KEYBOARD, 0, PAD(2), KEYS},
      {PAD(2), KEYS, -1, SRC_KEYBOARD, 0, PAD(2), KEYS},
      {PAD(2), KEYS, 0, SRC_PAD, 8, PAD(2), KEYS},
      {PAD(2), KEYS, 0, SRC_PAD, -1, PAD(2), KEYS},
      {PAD(2), KEYS, 1, InputKind(3), 0, PAD(2), KEYS},
      {PAD(2), KEYS, 1, InputKind(-1), 0, PAD(2), KEYS},
  };
  for (const ChooseCase& c : cases) {
    SCOPED_TRACE(show(c.before1) + " " + show(c.before2) + " choose(" + std::to_string(c.player) +
                 ", " + std::to_string((int)c.kind) + ", " + std::to_string(c.pad) + ")");
    setChoices(c.before1, c.before2);
    controls_choose(c.player, c.kind, c.pad);
    expectChoices(c.after1, c.after2);
  }
}

// Follows one conflict through to the devices. Player 1 on slot 1 leaves slot 0 to the automatic
// player 2; when player 2 then picks slot 1, player 1 turns automatic and resolves to the keyboard
// plus slot 0.
TEST(ControlsChoose, SecondPlayerTakingPlayerOnesSlotSendsPlayerOneBackToAutomatic) {
  setChoices(AUTO, AUTO);
  controls_choose(0, SRC_PAD, 1);
  bool kb;
  int pad;
  controls_resolveSlots(slots({0, 1}), 1, &kb, &pad);
  EXPECT_EQ(pad, 0);
  controls_choose(1, SRC_PAD, 1);
  controls_resolveSlots(slots({0, 1}), 0, &kb, &pad);
  EXPECT_TRUE(kb);
  EXPECT_EQ(pad, 0);
}

// --- Settings text ---------------------------------------------------------------------------

struct ToTextCase {
  InputSource in;
  const char* text;
};

TEST(ControlsText, ToTextOfEveryChoice) {
  const ToTextCase cases[] = {
      {AUTO, "auto"},          {KEYS, "keyboard"},      {PAD(0), "controller 1"},
      {PAD(1), "controller 2"}, {PAD(3), "controller 4"}, {PAD(7), "controller 8"},
  };
  for (const ToTextCase& c : cases) {
    // The low bit of the index picks the player: 0 and 2 give player 1, while 1, 3 and -1 give
    // player 2. This differs from controls_resolveSlots, where 2 already means player 2.
    for (int player : {0, 1, 2, 3, -1}) {
      // The other player gets a choice with a different text, so reading the wrong player shows
      // up. KEYS is paired with PAD(5), whose "controller 6" is not in the table.
      InputSource other = c.in.kind == SRC_KEYBOARD ? PAD(5) : KEYS;
      if (player & 1)
        setChoices(other, c.in);
      else
        setChoices(c.in, other);
      char out[32];
      // Filling the buffer with a non-zero byte means the terminator must come from the call and
      // cannot be there by luck.
      memset(out, 'x', sizeof out);
      controls_toText(player, out, sizeof out);
      EXPECT_STREQ(out, c.text) << "player index " << player;
    }
  }
}

TEST(ControlsText, ToTextIsCutToTheBuffer) {
  setChoices(KEYS, PAD(7));
  char out[8];
  memset(out, 'x', sizeof out);
  // Size 5 leaves room for four letters and the terminator, so the byte at index 5 must keep its
  // filler.
  controls_toText(0, out, 5);
  EXPECT_STREQ(out, "keyb");
  EXPECT_EQ(out[5], 'x');
  // Size 1 has room for the terminator alone. The 'e' at index 1 is left from the "keyb" written
  // before, which shows that nothing past the first byte was touched.
  controls_toText(1, out, 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(out[1], 'e');
  memset(out, 'x', sizeof out);
  // Size 0 must write nothing, not even a terminator.
  controls_toText(1, out, 0);
  EXPECT_EQ(out[0], 'x');
}

struct FromTextCase {
  InputSource before1, before2;
  int player;
  const char* text;
  InputSource after1, after2;
};

// Leading blanks are skipped, then the word is matched by case as a prefix, so "keyboards" and
// "automatic" are accepted. After "controller" comes a number from 1 to 8, stored as one less, and
// what follows it is ignored. Text that does not fit, or a player other than 0 or 1, leaves both
// choices alone.
TEST(ControlsText, FromTextParsesOrLeavesTheChoice) {
  const FromTextCase cases[] = {
      {AUTO, AUTO, 0, "keyboard", KEYS, AUTO},
      {AUTO, AUTO, 1, " \t keyboard", AUTO, KEYS},
      {AUTO, AUTO, 0, "keyboard      ", KEYS, AUTO},
      {AUTO, AUTO, 0, "keyboards", KEYS, AUTO},
      {AUTO, AUTO, 0, "Keyboard", AUTO, AUTO},
      {AUTO, AUTO, 0, "KEYBOARD", AUTO, AUTO},
      {AUTO, AUTO, 0, "keyboar", AUTO, AUTO},
      {KEYS, AUTO, 0, "   controller 3 ; comment", PAD(2), AUTO},
      {AUTO, AUTO, 1, "controller 2      ", AUTO, PAD(1)},
      {AUTO, AUTO, 0, "controller1", PAD(0), AUTO},
      {AUTO, AUTO, 0, "controller 8", PAD(7), AUTO},
      {AUTO, AUTO, 0, "controller\t5", PAD(4), AUTO},
      {AUTO, AUTO, 0, "controller +2", PAD(1), AUTO},
      {AUTO, AUTO, 0, "controller 03", PAD(2), AUTO},
      {AUTO, AUTO, 0, "controller 4x", PAD(3), AUTO},
      {KEYS, AUTO, 0, "controller 9", KEYS, AUTO},
      {KEYS, AUTO, 0, "controller 0", KEYS, AUTO},
      {KEYS, AUTO, 0, "controller -1", KEYS, AUTO},
      {KEYS, AUTO, 0, "controller x", KEYS, AUTO},
      {KEYS, AUTO, 0, "controller", KEYS, AUTO},
      {KEYS, AUTO, 0, "controller 10", KEYS, AUTO},
      // would wrap round to 1 if cut to 32 bits
      {KEYS, AUTO, 0, "controller 4294967297", KEYS, AUTO},
      {KEYS, AUTO, 0, "controller 99999999999999999999999", KEYS, AUTO},
      {KEYS, AUTO, 0, "Controller 1", KEYS, AUTO},
      {KEYS, PAD(1), 0, "auto", AUTO, PAD(1)},
      {KEYS, PAD(1), 1, "  auto  ", KEYS, AUTO},
      {PAD(4), KEYS, 0, "automatic", AUTO, KEYS},
      {KEYS, PAD(1), 0, "AUTO", KEYS, PAD(1)},
      {KEYS, PAD(1), 0, "", KEYS, PAD(1)},
      {KEYS, PAD(1), 0, "   ", KEYS, PAD(1)},
      {KEYS, PAD(1), 0, "pad 1", KEYS, PAD(1)},
      // the conflict rule applies as for a menu pick
      {KEYS, AUTO, 1, "keyboard", AUTO, KEYS},
      {PAD(1), AUTO, 1, "controller 2", AUTO, PAD(1)},
      // only players 0 and 1
      {AUTO, AUTO, 2, "keyboard", AUTO, AUTO},
      {AUTO, AUTO, 2, "controller 1", AUTO, AUTO},
      {KEYS, KEYS, -1, "auto", KEYS, KEYS},
      {KEYS, KEYS, 2, "auto", KEYS, KEYS},
  };
  for (const FromTextCase& c : cases) {
    SCOPED_TRACE(std::string("fromText(") + std::to_string(c.player) + ", \"" + c.text + "\") from " +
                 show(c.before1) + " " + show(c.before2));
    setChoices(c.before1, c.before2);
    controls_fromText(c.player, c.text);
    expectChoices(c.after1, c.after2);
  }
  // A null text counts as unreadable and changes nothing.
  setChoices(KEYS, PAD(1));
  controls_fromText(0, nullptr);
  expectChoices(KEYS, PAD(1));
}

// A settings line as the writer lays it out, and the value its reader picks out of it.
static std::string settingsLine(int player) {
  char text[32];
  controls_toText(player, text, sizeof text);
  char line[200];
  // The file numbers players from 1, so index 0 is written as "player1"; readSettingsLine takes
  // the one off again.
  snprintf(line, sizeof line, "player%d = %s      ; auto, keyboard, controller N\n", player + 1, text);
  return line;
}

// The scan stops at the semicolon, so the comment is dropped, but the blanks before it stay in the
// value: "keyboard      " reaches controls_fromText with its padding. The limit of 63 leaves room
// for the terminator. A failed ASSERT ends this helper and not the test that called it.
static void readSettingsLine(const std::string& line) {
  int number = 0;
  char value[64] = "";
  ASSERT_EQ(sscanf(line.c_str(), " player%d = %63[^;\r\n]", &number, value), 2) << line;
  controls_fromText(number - 1, value);
}

// Ten choices for each player make 100 pairs. Nine of them, both on the keyboard or both on the
// same slot, are left out, so 91 are written and read back.
TEST(ControlsText, EveryChoiceReadsBackThroughTheSettingsFile) {
  std::vector<InputSource> all = {AUTO, KEYS};
  for (int k = 0; k < 8; k++) all.push_back(PAD(k));
  for (const InputSource& p1 : all) {
    for (const InputSource& p2 : all) {
      // Reading player 2's line would send player 1 back to automatic under the conflict rule, so
      // such a pair cannot come back unchanged. Two automatic players do not conflict and are
      // kept.
      if (p1.kind != SRC_AUTO && p1.kind == p2.kind && p1.pad == p2.pad) continue;
      SCOPED_TRACE(show(p1) + " " + show(p2));
      setChoices(p1, p2);
      // Both lines must be built before the choices are replaced below, because settingsLine reads
      // the current ones.
      std::string line1 = settingsLine(0), line2 = settingsLine(1);
      // Start from other choices, none of which player 1's line could knock away, so that a line
      // that does nothing shows.
      InputSource other2 = p2.kind != SRC_AUTO ? AUTO : p1.kind == SRC_PAD && p1.pad == 5 ? PAD(4) : PAD(5);
      // When both players are to end up automatic, for example, they start from PAD(6) and PAD(5),
      // so each line has something to change.
      setChoices(p1.kind == SRC_AUTO ? PAD(6) : AUTO, other2);
      readSettingsLine(line1);
      readSettingsLine(line2);
      expectChoices(p1, p2);
    }
  }
}

// The lines are applied in file order, each under the conflict rule, so the second one takes the
// keyboard and player 1 falls back to automatic.
TEST(ControlsText, LaterSettingsLineWinsTheKeyboard) {
  setChoices(AUTO, AUTO);
  readSettingsLine("player1 = keyboard      ; comment\n");
  readSettingsLine("player2 = keyboard      ; comment\n");
  expectChoices(AUTO, KEYS);
}

// --- Button maps -----------------------------------------------------------------------------

struct KeysCase {
  // SDL scancodes of the keys held down together.
  std::vector<int> held;
  uint16_t mask;
};

// The keys map to twelve buttons, one bit each, so holding all of them gives 0xFFF.
TEST(ControlsMaps, KeyboardStateToMask) {
  const KeysCase cases[] = {
      {{}, 0},
      {{SDL_SCANCODE_Z}, 1 << BTN_B},
      {{SDL_SCANCODE_X}, 1 << BTN_A},
      {{SDL_SCANCODE_A}, 1 << BTN_Y},
      {{SDL_SCANCODE_S}, 1 << BTN_X},
      {{SDL_SCANCODE_D}, 1 << BTN_L},
      {{SDL_SCANCODE_C}, 1 << BTN_R},
      {{SDL_SCANCODE_RSHIFT}, 1 << BTN_SELECT},
      {{SDL_SCANCODE_RETURN}, 1 << BTN_START},
      {{SDL_SCANCODE_UP}, 1 << BTN_UP},
      {{SDL_SCANCODE_DOWN}, 1 << BTN_DOWN},
      {{SDL_SCANCODE_LEFT}, 1 << BTN_LEFT},
      {{SDL_SCANCODE_RIGHT}, 1 << BTN_RIGHT},
      {{SDL_SCANCODE_LSHIFT, SDL_SCANCODE_B, SDL_SCANCODE_Y, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE}, 0},
      // Alt+Return is the shell's: no Start, but every other key still counts
      {{SDL_SCANCODE_RETURN, SDL_SCANCODE_LALT}, 0},
      {{SDL_SCANCODE_RETURN, SDL_SCANCODE_RALT}, 0},
      {{SDL_SCANCODE_LALT}, 0},
      {{SDL_SCANCODE_Z, SDL_SCANCODE_RETURN, SDL_SCANCODE_RALT}, 1 << BTN_B},
      {{SDL_SCANCODE_RETURN, SDL_SCANCODE_LCTRL}, 1 << BTN_START},
      // the raw mask is not cleaned
      {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}, 1 << BTN_LEFT | 1 << BTN_RIGHT},
      {{SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_C,
        SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
        SDL_SCANCODE_RIGHT},
       0xFFF},
  };
  for (const KeysCase& c : cases) {
    // Laid out like SDL's own keyboard state, indexed by scancode with 1 for a held key. It starts
    // cleared for each row, so no key carries over.
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    std::string names;
    for (int k : c.held) {
      keys[k] = 1;
      names += std::to_string(k) + " ";
    }
    EXPECT_EQ(controls_keyboardButtons(keys, SDL_NUM_SCANCODES), c.mask) << "keys " << names;
  }
}

// The count bounds each lookup, the one for Alt included. Held keys whose scancodes lie at or past
// the count must read as released.
TEST(ControlsMaps, KeyboardStateShorterThanTheMapIsReadOnlyAsFarAsItGoes) {
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  keys[SDL_SCANCODE_Z] = 1;
  keys[SDL_SCANCODE_RETURN] = 1;
  keys[SDL_SCANCODE_RSHIFT] = 1;
  keys[SDL_SCANCODE_LALT] = 1;
  // The count just takes in left Alt, which suppresses Start from Return. Right Shift has a higher
  // scancode and is cut off, so Select is missing and B alone remains.
  EXPECT_EQ(controls_keyboardButtons(keys, SDL_SCANCODE_LALT + 1), 1 << BTN_B);
  // One entry fewer hides Alt, so the same held Return now gives Start.
  EXPECT_EQ(controls_keyboardButtons(keys, SDL_SCANCODE_LALT), 1 << BTN_B | 1 << BTN_START);
  // The count is one past the last index read, so a count equal to Z's scancode leaves Z itself
  // out.
  EXPECT_EQ(controls_keyboardButtons(keys, SDL_SCANCODE_Z), 0);
  EXPECT_EQ(controls_keyboardButtons(keys, 0), 0);
  EXPECT_EQ(controls_keyboardButtons(nullptr, SDL_NUM_SCANCODES), 0);
}

struct PadCase {
  std::vector<int> held;
  // Left stick position, with negative x to the left and negative y upwards.
  int16_t x, y;
  uint16_t mask;
};

// The D-pad and the stick feed the same four direction bits. They are merged by OR, so D-pad up
// with the stick up still gives a single Up bit.
TEST(ControlsMaps, ControllerButtonsAndStickToMask) {
  const PadCase cases[] = {
      {{}, 0, 0, 0},
      // the face buttons cross over: SDL's A is the console's B, and so on
      {{SDL_CONTROLLER_BUTTON_A}, 0, 0, 1 << BTN_B},
      {{SDL_CONTROLLER_BUTTON_B}, 0, 0, 1 << BTN_A},
      {{SDL_CONTROLLER_BUTTON_X}, 0, 0, 1 << BTN_Y},
      {{SDL_CONTROLLER_BUTTON_Y}, 0, 0, 1 << BTN_X},
      {{SDL_CONTROLLER_BUTTON_BACK}, 0, 0, 1 << BTN_SELECT},
      {{SDL_CONTROLLER_BUTTON_START}, 0, 0, 1 << BTN_START},
      {{SDL_CONTROLLER_BUTTON_LEFTSHOULDER}, 0, 0, 1 << BTN_L},
      {{SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}, 0, 0, 1 << BTN_R},
      {{SDL_CONTROLLER_BUTTON_DPAD_UP}, 0, 0, 1 << BTN_UP},
      {{SDL_CONTROLLER_BUTTON_DPAD_DOWN}, 0, 0, 1 << BTN_DOWN},
      {{SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 0, 0, 1 << BTN_LEFT},
      {{SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, 0, 0, 1 << BTN_RIGHT},
      {{SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_MISC1, SDL_CONTROLLER_BUTTON_PADDLE1, SDL_CONTROLLER_BUTTON_PADDLE4,
        SDL_CONTROLLER_BUTTON_TOUCHPAD},
       0, 0, 0},
      // the stick counts only strictly beyond 16000 either way
      {{}, -16000, 0, 0},
      {{}, 16000, 0, 0},
      {{}, 0, -16000, 0},
      {{}, 0, 16000, 0},
      {{}, -16001, 0, 1 << BTN_LEFT},
      {{}, 16001, 0, 1 << BTN_RIGHT},
      {{}, 0, -16001, 1 << BTN_UP},
      {{}, 0, 16001, 1 << BTN_DOWN},
      {{}, -32768, 32767, 1 << BTN_LEFT | 1 << BTN_DOWN},
      {{}, 32767, -32768, 1 << BTN_RIGHT | 1 << BTN_UP},
      // raw: D-pad left with the stick right keeps both
      {{SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 20000, 0, 1 << BTN_LEFT | 1 << BTN_RIGHT},
      {{SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_UP}, 0, -20000, 1 << BTN_B | 1 << BTN_UP},
  };
  for (const PadCase& c : cases) {
    uint32_t held = 0;
    // Bit n stands for SDL controller button n, the form in which controls_padButtons takes the
    // held buttons.
    for (int b : c.held) held |= 1u << b;
    EXPECT_EQ(controls_padButtons(held, c.x, c.y), c.mask)
        << "held " << std::hex << held << std::dec << " x " << c.x << " y " << c.y;
  }
  // With every SDL button held, the ones without a console button add nothing. The next line sets
  // the bits above SDL's last button too, and these must be ignored as well.
  EXPECT_EQ(controls_padButtons((1u << SDL_CONTROLLER_BUTTON_MAX) - 1, 0, 0), 0xFFF);
  EXPECT_EQ(controls_padButtons(0xFFFFFFFFu, 0, 0), 0xFFF);
}

// Left with Right, and Up with Down, cancel as pairs: both bits go, while the other axis and the
// buttons stay. The directions are bits 4 to 7, so 0xFFF becomes 0xF0F.
TEST(ControlsMaps, CleanCancelsOpposedDirections) {
  const struct {
    uint16_t raw, clean;
  } cases[] = {
      {0, 0},
      {1 << BTN_LEFT, 1 << BTN_LEFT},
      {1 << BTN_LEFT | 1 << BTN_RIGHT, 0},
      {1 << BTN_UP | 1 << BTN_DOWN, 0},
      {1 << BTN_UP | 1 << BTN_LEFT, 1 << BTN_UP | 1 << BTN_LEFT},
      {1 << BTN_DOWN | 1 << BTN_RIGHT, 1 << BTN_DOWN | 1 << BTN_RIGHT},
      {0x0F0, 0},
      {1 << BTN_LEFT | 1 << BTN_RIGHT | 1 << BTN_UP | 1 << BTN_B, 1 << BTN_UP | 1 << BTN_B},
      {1 << BTN_UP | 1 << BTN_DOWN | 1 << BTN_RIGHT | 1 << BTN_START, 1 << BTN_RIGHT | 1 << BTN_START},
      {0xFFF, 0xF0F},
  };
  for (const auto& c : cases) EXPECT_EQ(controls_clean(c.raw), c.clean) << std::hex << c.raw;
}

// --- Slots and live masks with SDL's virtual controllers -------------------------------------

class ControlsPads : public ::testing::Test {
 protected:
  // Instance ids of the virtual controllers still plugged in. attach() adds to it and detach()
  // takes away, so TearDown can unplug whatever a test left behind.
  std::vector<SDL_JoystickID> attached;

  // The hints have to be in place before SDL_Init starts the joystick drivers. After that the
  // slots must be empty, the choices automatic and the changed flag cleared, because the tests
  // count from there.
  void SetUp() override {
    // Only virtual controllers: a real one on the test machine would take slots.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI", "0");
    SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    SDL_SetHint("SDL_XINPUT_ENABLED", "0");
    SDL_SetHint("SDL_DIRECTINPUT_ENABLED", "0");
    SDL_SetHint("SDL_JOYSTICK_WGI", "0");
    // SDL drops joystick input while the program has no focused window, and these tests open none.
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);  // SDL's own: Windows has no setenv
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    setChoices(AUTO, AUTO);
    controls_init();
    pump();
    // Reading the flag also clears it, so a change noted during set-up cannot be taken for one
    // made by the test.
    controls_takeChanged();
    ASSERT_EQ(controls_padCount(), 0);
  }

  // The loop ends because detach() removes the id from the list. The removals must be pumped
  // before SDL_Quit so that the slots are given up; they live outside the fixture and would
  // otherwise reach the next test.
  void TearDown() override {
    while (!attached.empty()) detach(attached.back());
    pump();
    EXPECT_EQ(controls_padCount(), 0);
    controls_takeChanged();
    SDL_Quit();
  }

  // Creates a controller with 6 axes, 21 buttons and no hats, the counts press() loops over. SDL
  // returns a device index, which shifts as devices come and go, so the lasting instance id is
  // kept instead. No slot is taken until pump() or controls_init() runs.
  SDL_JoystickID attach() {
    int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    EXPECT_GE(device, 0) << SDL_GetError();
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
    attached.push_back(id);
    return id;
  }

  // SDL unplugs by device index, so the current index is looked up from the id. The slot stays
  // taken until the removal event is pumped.
  void detach(SDL_JoystickID id) {
    for (int d = 0; d < SDL_NumJoysticks(); d++)
      if (SDL_JoystickGetDeviceInstanceID(d) == id) SDL_JoystickDetachVirtual(d);
    std::erase(attached, id);
  }

  // Hands each waiting event to controls_event, as a main loop would, until the queue is empty.
  static void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) controls_event(&e);
  }

  // Holds exactly one virtual button (none when negative) and sets the left stick.
  static void press(SDL_JoystickID id, int button, int16_t x = 0, int16_t y = 0) {
    // SDL finds a joystick by instance id only while it is open, so the controller must already
    // have been given a slot.
    SDL_Joystick* js = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(js, nullptr);
    for (int b = 0; b < 21; b++) SDL_JoystickSetVirtualButton(js, b, b == button);
    for (int a = 0; a < 6; a++) SDL_JoystickSetVirtualAxis(js, a, 0);
    SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTX, x);
    SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTY, y);
    // Virtual values take effect at the next update. Forcing one here lets masks be read straight
    // after press(), without pumping events.
    SDL_GameControllerUpdate();
  }

  // Which slot a controller sits in, found by what a player choosing each slot reads.
  static int slotOf(SDL_JoystickID id) {
    if (!SDL_JoystickFromInstanceID(id)) return -1;  // nothing opened it
    // The search overwrites both choices, so they are saved here and put back at the end.
    InputSource saved[2] = {g_playerInput[0], g_playerInput[1]};
    press(id, SDL_CONTROLLER_BUTTON_START);
    int found = -1;
    for (int k = 0; k < 8 && found < 0; k++) {
      // Player 2 is parked on the keyboard and player 1 reads slot k alone, so Start shows up just
      // at the slot of the pressed controller. No other controller may be holding Start.
      setChoices(PAD(k), KEYS);
      if (controls_player(0) & 1 << BTN_START) found = k;
    }
    // Leaves the controller with nothing held and its stick centred, whatever it held before the
    // search.
    press(id, -1);
    setChoices(saved[0], saved[1]);
    return found;
  }
};

TEST_F(ControlsPads, SlotsFollowHotPlug) {
  SDL_JoystickID first = attach();
  // The controller was plugged in without its event being pumped, so this checks that init itself
  // looks for devices already present.
  controls_init();
  EXPECT_EQ(controls_padCount(), 1);
  EXPECT_TRUE(controls_takeChanged());
  EXPECT_FALSE(controls_takeChanged());
  // The added event for the controller that init already opened takes no second slot.
  pump();
  EXPECT_EQ(controls_padCount(), 1);
  EXPECT_FALSE(controls_takeChanged());
  EXPECT_EQ(slotOf(first), 0);

  SDL_JoystickID second = attach();
  SDL_JoystickID third = attach();
  pump();
  EXPECT_TRUE(controls_takeChanged());
  EXPECT_EQ(controls_padCount(), 3);
  EXPECT_EQ(slotOf(second), 1);
  EXPECT_EQ(slotOf(third), 2);
  for (int k = 0; k < 3; k++) EXPECT_NE(controls_padName(k), nullptr) << k;
  // A slot without a controller has no name; slots 0 to 2 are the ones filled at this point.
  EXPECT_EQ(controls_padName(3), nullptr);

  // Unplugging slot 0 moves nobody; the next controller takes the freed lowest slot.
  detach(first);
  pump();
  EXPECT_TRUE(controls_takeChanged());
  EXPECT_EQ(controls_padCount(), 2);
  EXPECT_EQ(controls_padName(0), nullptr);
  EXPECT_EQ(slotOf(second), 1);
  EXPECT_EQ(slotOf(third), 2);
  SDL_JoystickID fourth = attach();
  pump();
  EXPECT_EQ(slotOf(fourth), 0);

  // Eight fill every slot; a ninth stays unopened until init asks again.
  std::vector<SDL_JoystickID> more;
  // Slots 0, 1 and 2 are taken, so these five fill 3 to 7 in order and more[1] lands in slot 4.
  for (int i = 0; i < 5; i++) more.push_back(attach());
  pump();
  EXPECT_EQ(controls_padCount(), 8);
  SDL_JoystickID ninth = attach();
  // Clears the change noted for the five controllers before, so the check after the pump speaks
  // for the ninth alone.
  controls_takeChanged();
  pump();
  EXPECT_EQ(controls_padCount(), 8);
  EXPECT_FALSE(controls_takeChanged());
  EXPECT_EQ(controls_padName(-1), nullptr);
  EXPECT_EQ(controls_padName(8), nullptr);
  EXPECT_EQ(slotOf(more[1]), 4);
  // Frees slot 4. The ninth controller's added event has already been used up, so it stays closed,
  // and slotOf gives -1, until controls_init scans the devices again.
  detach(more[1]);
  pump();
  EXPECT_EQ(controls_padCount(), 7);
  EXPECT_EQ(slotOf(ninth), -1);
  controls_init();
  EXPECT_EQ(controls_padCount(), 8);
  EXPECT_EQ(slotOf(ninth), 4);

  // Events for nothing we hold, and events of other kinds, change nothing.
  controls_takeChanged();
  SDL_Event e = {};
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  // For a removal this field holds an instance id, here one that no slot has.
  e.cdevice.which = 123456;
  controls_event(&e);
  e.type = SDL_KEYDOWN;
  controls_event(&e);
  // SDL also reports a removal at the joystick level. Even with the id of a controller that is
  // held, this event type must not empty its slot.
  e.type = SDL_JOYDEVICEREMOVED;
  e.jdevice.which = ninth;
  controls_event(&e);
  controls_event(nullptr);
  EXPECT_EQ(controls_padCount(), 8);
  EXPECT_FALSE(controls_takeChanged());
}

// The keyboard is taken to be idle throughout, so the masks come from the two controllers: SDL's A
// gives the console's B, 0x001, and SDL's B gives the console's A, 0x100.
TEST_F(ControlsPads, MasksFollowTheChoices) {
  SDL_JoystickID one = attach();
  SDL_JoystickID two = attach();
  pump();
  ASSERT_EQ(controls_padCount(), 2);

  press(one, SDL_CONTROLLER_BUTTON_A);
  press(two, SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(controls_player(0), 0x001);
  EXPECT_EQ(controls_player(1), 0x100);
  // Index 2 reads player 1 here, unlike in controls_resolveSlots, where it stands for player 2.
  EXPECT_EQ(controls_player(2), 0x001);
  EXPECT_EQ(controls_everything(), 0x101);

  // Player 1 moves to slot 1, so the automatic player 2 drops to slot 0 and the two masks swap.
  controls_choose(0, SRC_PAD, 1);
  EXPECT_EQ(controls_player(0), 0x100);
  EXPECT_EQ(controls_player(1), 0x001);
  // The conflict rule sends player 1 back to automatic, which resolves to slot 0, the lowest slot
  // player 2 has not chosen.
  controls_choose(1, SRC_PAD, 1);
  EXPECT_EQ(controls_player(0), 0x001);
  EXPECT_EQ(controls_player(1), 0x100);
  controls_choose(0, SRC_KEYBOARD, 0);
  EXPECT_EQ(controls_player(0), 0);
  // Player 1 loses the keyboard and turns automatic. With player 2 on the keyboard it reads just a
  // controller, the one in slot 0.
  controls_choose(1, SRC_KEYBOARD, 0);
  EXPECT_EQ(controls_player(0), 0x001);
  EXPECT_EQ(controls_player(1), 0);

  // Opposed directions from two devices cancel only in the union.
  setChoices(AUTO, AUTO);
  press(one, -1, -32768, 0);
  press(two, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  EXPECT_EQ(controls_player(0), 1 << BTN_LEFT);
  EXPECT_EQ(controls_player(1), 1 << BTN_RIGHT);
  EXPECT_EQ(controls_everything(), 0);
  // Up on the D-pad and Down on the stick meet within one player, so they cancel in that player's
  // own mask too.
  press(one, SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 16001);
  EXPECT_EQ(controls_player(0), 0);
  // Exactly 16000 either way is still inside the dead zone.
  press(one, -1, -16000, 16000);
  EXPECT_EQ(controls_player(0), 0);

  // A chosen slot that empties gives nothing; the other player keeps its own.
  controls_choose(0, SRC_PAD, 0);
  controls_choose(1, SRC_PAD, 1);
  press(one, SDL_CONTROLLER_BUTTON_A);
  press(two, SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(controls_everything(), 0x101);
  detach(one);
  pump();
  EXPECT_EQ(controls_player(0), 0);
  EXPECT_EQ(controls_player(1), 0x100);
  detach(two);
  pump();
  EXPECT_EQ(controls_padCount(), 0);
  EXPECT_EQ(controls_player(0), 0);
  EXPECT_EQ(controls_player(1), 0);
  // Unplugging empties the slots but leaves the choices alone, so a controller that later takes a
  // chosen slot is read again without a new pick.
  expectChoices(PAD(0), PAD(1));
}
