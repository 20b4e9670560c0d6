// The controls self-test: SDL's virtual game controllers drive the controller assignment, and the
// running game's joypad ports must read what the players' masks say. The online self-test: two
// copies play the bot in lockstep over loopback. Also the virtual-controller helpers that the
// hidden test of the play loop uses.
#include "selftest.h"

#include <cstdio>
#include <cstring>

#include "controls.h"
#include "diag.h"
#include "netplay.h"
#include "rc_rt.h"
#include "shell.h"
#include "snes.h"

// SDL reads these hints when its joystick subsystem starts, so the call has to come before
// SDL_Init. Each one turns off a way SDL finds real hardware; the virtual driver is left on.
void onlyVirtualPads(void) {
  SDL_SetHint("SDL_JOYSTICK_HIDAPI", "0");
  SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
  SDL_SetHint("SDL_XINPUT_ENABLED", "0");
  SDL_SetHint("SDL_DIRECTINPUT_ENABLED", "0");
  SDL_SetHint("SDL_JOYSTICK_WGI", "0");
}

// The 6 axes and 21 buttons are also the loop bounds in padPress, so the counts have to change
// together.
int selftest_attachVirtualPad(void) { return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0); }

bool padPress(SDL_Joystick* js, int button) {
  bool ok = true;
  // The call stands before "&& ok", so a failed button does not stop the remaining ones from being
  // set.
  for (int b = 0; b < 21; b++) ok = SDL_JoystickSetVirtualButton(js, b, b == button) == 0 && ok;
  for (int a = 0; a < 6; a++) ok = SDL_JoystickSetVirtualAxis(js, a, 0) == 0 && ok;
  return ok;
}

int expectPlayers(const char* what, uint16_t want1, uint16_t want2) {
  // Virtual button and axis values reach the controller state only with an update, so without this
  // the masks would still show the previous press.
  SDL_GameControllerUpdate();
  uint16_t p1 = controls_player(0), p2 = controls_player(1);
  bool ok = p1 == want1 && p2 == want2;
  printf("%-58s player1=%03x player2=%03x  %s\n", what, p1, p2, ok ? "OK" : "FAIL");
  return ok ? 0 : 1;
}

// Takes the instance ID, which stays with a pad while it is attached, and looks up its current
// device index, which can shift as pads come and go. An unknown ID detaches nothing.
void detachVirtual(SDL_JoystickID id) {
  for (int i = 0; i < SDL_NumJoysticks(); i++) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      return;
    }
  }
}

// Empties SDL's queue into controls_event, which is how the controls learn that a pad was attached
// or detached after controls_init.
static void pumpControllerEvents(void) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) controls_event(&e);
}

// The game's view of a mask after the automatic read: button i at bit 15 - i.
uint16_t selftest_portWord(uint16_t mask) {
  uint16_t w = 0;
  // Mask 0x001 (button 0) becomes 0x8000 and 0x100 (button 8) becomes 0x0080; the low four bits
  // stay 0.
  for (int i = 0; i < 12; i++) {
    if (mask & (1 << i)) w |= 1 << (15 - i);
  }
  return w;
}

int selftest_testControls(void) {
  // By default SDL ignores controller input while the program is in the background; with this hint
  // the presses count whichever window has the focus.
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  onlyVirtualPads();
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
    printf("SDL init failed: %s\n", SDL_GetError());
    return 1;
  }
  int dev1 = selftest_attachVirtualPad();
  if (dev1 < 0) {
    printf("no virtual joystick: %s\n", SDL_GetError());
    return 1;
  }
  controls_init();
  SDL_JoystickID id1 = SDL_JoystickGetDeviceInstanceID(dev1);
  // SDL returns only a joystick that is already open, and this function opens none itself, so the
  // lookup has to follow controls_init.
  SDL_Joystick* pad1 = SDL_JoystickFromInstanceID(id1);
  int fails = 0;
  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
  padPress(pad1, 0);
  fails += expectPlayers("one pad, both automatic: pad -> player 1", 0x001, 0);
  // Moves the pad to player 2, so the cases below can also check that player 1 and port 1 stay at
  // zero.
  controls_choose(1, SRC_PAD, 0);

  Snes* snes = newSnes();
  int booted = 0;
  // Runs at least 400 frames, then on until the game turns the automatic joypad read on, and at
  // most 3600. If it comes on at frame 250 the loop still ends at 400; at 900 it ends there.
  while (booted < 3600 && (booted < 400 || !snes->autoJoyRead)) {
    runFrame(snes, hookRecomp);
    booted++;
  }
  printf("joypad auto-read on after %d frames: %s\n", booted, snes->autoJoyRead ? "yes" : "NO");

  struct Case {
    const char* name;
    int button;
    int axis, value;
    uint16_t mask;
  };
  static const Case cases[] = {
      {"pad A (bottom) -> SNES B", 0, 0, 0, 0x001},      {"pad B (right) -> SNES A", 1, 0, 0, 0x100},
      {"pad X (left) -> SNES Y", 2, 0, 0, 0x002},        {"pad Start -> SNES Start", 6, 0, 0, 0x008},
      {"pad D-pad right -> SNES Right", 14, 0, 0, 0x080}, {"left stick left -> SNES Left", -1, 0, -32768, 0x040},
  };
  for (const Case& c : cases) {
    padPress(pad1, c.button);
    // Has to follow padPress, which puts every axis back to rest.
    if (c.button < 0) SDL_JoystickSetVirtualAxis(pad1, c.axis, (Sint16)c.value);
    SDL_GameControllerUpdate();
    uint16_t p1 = controls_player(0), p2 = controls_player(1);
    applyButtons(snes, 1, p1);
    applyButtons(snes, 2, p2);
    runFrame(snes, hookRecomp);
    uint16_t port1 = snes->portAutoRead[0], port2 = snes->portAutoRead[1];
    // Checks both ends of the path: for pad B the mask must be 0x100 and the game's port 2 must
    // read 0x0080.
    bool ok = p2 == c.mask && p1 == 0 && port1 == 0 && port2 == selftest_portWord(c.mask);
    printf("%-32s player2=%03x player1=%03x  game reads port2=%04x port1=%04x  %s\n", c.name, p2, p1, port2, port1,
           ok ? "OK" : "FAIL");
    if (!ok) fails++;
  }

  int dev2 = selftest_attachVirtualPad();
  SDL_JoystickID id2 = dev2 >= 0 ? SDL_JoystickGetDeviceInstanceID(dev2) : -1;
  // The second pad arrives after controls_init, so its event must be handled before the lookup
  // below can find it open.
  pumpControllerEvents();
  SDL_Joystick* pad2 = SDL_JoystickFromInstanceID(id2);
  const char* name1 = controls_padName(0);
  const char* name2 = controls_padName(1);
  printf("controllers: 1 = %s, 2 = %s\n", name1 ? name1 : "-", name2 ? name2 : "-");
  if (controls_padCount() != 2) fails++;

  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
  // Different buttons tell the pads apart in the checks that follow: 0x001 means pad 1 and 0x100
  // means pad 2, whichever player gets them.
  padPress(pad1, 0);
  if (pad2) padPress(pad2, 1);
  fails += expectPlayers("two same pads, both automatic: pad 1 -> P1, pad 2 -> P2", 0x001, 0x100);
  controls_choose(0, SRC_PAD, 1);
  fails += expectPlayers("player 1 picks controller 2: P2 (automatic) gets pad 1", 0x100, 0x001);
  controls_choose(1, SRC_PAD, 1);
  fails += expectPlayers("player 2 picks controller 2 too: P1 back on automatic", 0x001, 0x100);
  controls_choose(0, SRC_KEYBOARD, 0);
  fails += expectPlayers("player 1 keyboard only: pad 1 unused", 0, 0x100);
  controls_choose(1, SRC_KEYBOARD, 0);
  fails += expectPlayers("player 2 takes the keyboard: P1 automatic, pad 1", 0x001, 0);

  controls_choose(0, SRC_PAD, 0);
  controls_choose(1, SRC_PAD, 1);
  // Player 1 has pad 1 and player 2 has pad 2, so the combined mask is 0x001 | 0x100 = 0x101.
  uint16_t everything = controls_everything();
  printf("%-58s everything=%03x          %s\n", "online: both chosen devices drive this PC's player", everything,
         everything == 0x101 ? "OK" : "FAIL");
  if (everything != 0x101) fails++;

  detachVirtual(id1);
  pumpControllerEvents();
  fails += expectPlayers("pad 1 unplugged: P2 keeps controller 2, P1 has none", 0, 0x100);

  char t1[32], t2[32];
  controls_toText(0, t1, sizeof(t1));
  controls_toText(1, t2, sizeof(t2));
  // Both players go back to automatic first, so the check passes only if the texts themselves
  // restore the pad choices.
  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
  controls_fromText(0, t1);
  controls_fromText(1, t2);
  bool textOk = g_playerInput[0].kind == SRC_PAD && g_playerInput[0].pad == 0 && g_playerInput[1].kind == SRC_PAD &&
                g_playerInput[1].pad == 1;
  printf("settings text \"%s\" / \"%s\" reads back the same: %s\n", t1, t2, textOk ? "OK" : "FAIL");
  if (!textOk) fails++;

  detachVirtual(id2);
  pumpControllerEvents();
  bool idle = controls_padCount() == 0 && controls_player(0) == 0 && controls_player(1) == 0;
  printf("all controllers unplugged -> both players idle: %s\n", idle ? "OK" : "FAIL");
  if (!idle) fails++;

  if (fails == 0) {
    printf("controls test passed\n");
  } else {
    printf("controls test FAILED (%d)\n", fails);
  }
  snes_free(snes);
  SDL_Quit();
  return fails ? 1 : 0;
}

// How long a hosting copy runs frames alone before it gives up on its partner.
static const uint64_t netTestWaitMs = 20000;

// Starts lockstep as host or guest; false after its line when it cannot.
static bool netTestStart(Net* net, Snes* snes, bool host, const char* where) {
  if (!host) {
    g_rng = 777;  // the two sides play different input
    return net_join(net, where, snes, 10000);
  }
  int port = 0;
  if (!net_parse_port(where, &port)) {
    printf("nettest host: \"%s\" is not a port: ports are 1 to 65535\n", where);
    return false;
  }
  if (!net_host_listen(net, port, g_netDelay)) return false;
  uint64_t giveUp = sock_millis() + netTestWaitMs;
  // The host plays bot frames between polls, so a partner normally joins a game already under way.
  // The time limit is tested before each frame.
  for (uint32_t f = 0; !net_host_poll(net, snes); f++) {
    if (sock_millis() >= giveUp) {
      printf("nettest host: no partner joined within %u seconds\n", (unsigned)(netTestWaitMs / 1000));
      return false;
    }
    applyBot(snes, f);
    runFrame(snes, hookRecomp);
  }
  return true;
}

int modeNetTest(const char* role, const char* where, uint32_t frames) {
  if (!net_startup()) {
    printf("winsock failed\n");
    return 1;
  }
  Snes* snes = newSnes();
  net_loopback_only = true;
  // Static storage starts zeroed, and net_close below receives this record even when netTestStart
  // failed early.
  static Net net;
  int result = 1;
  if (netTestStart(&net, snes, !strcmp(role, "host"), where)) {
    uint32_t localFrame = 600;
    while (net.state == NET_PLAYING && net.frame < frames) {
      uint16_t p1, p2;
      // Until both masks are there no frame may run, or the two machines would drift apart.
      // localFrame stands still meanwhile, so a retry asks the bot for the same frame number.
      if (!net_next_frame(&net, botButtons(localFrame), &p1, &p2)) {
        SDL_Delay(0);
        continue;
      }
      localFrame++;
      applyButtons(snes, 1, p1);
      applyButtons(snes, 2, p2);
      runFrame(snes, hookRecomp);
      net_after_frame(&net, snes);
    }
    // Both copies print the hash of their work RAM, so the two lines can be compared after a full
    // run.
    printf("nettest %s: %u lockstep frames, %u desyncs, final RAM hash %08x\n", role, net.frame, net.desyncs,
           ramHash(snes));
    // The loop also ends when the state leaves NET_PLAYING; stopping at frame 500 of 600 counts as
    // a lost partner and fails the test even without a desync.
    bool lost = net.frame < frames;
    if (lost) printf("nettest %s: the partner was lost after %u of %u lockstep frames\n", role, net.frame, frames);
    SDL_Delay(1500);  // the partner may still need this side's last inputs
    result = net.desyncs != 0 || lost ? 1 : 0;
  }
  net_close(&net);
  snes_free(snes);
  return result;
}
