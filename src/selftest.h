// The shell's self-tests: the controls self-test with SDL's virtual game controllers, the online
// self-test of two copies over loopback, and the pieces of the hidden test (a play run in a hidden
// window) that the play loop calls.
#pragma once
#include <SDL.h>

#include <cstdint>

// Before SDL starts: SDL reports no real controller, only virtual ones.
void onlyVirtualPads(void);
// A virtual game controller with 6 axes, 21 buttons and no hats; its device index, or < 0.
int selftest_attachVirtualPad(void);
// Button `button` alone pressed (none when negative), every axis at rest.
bool padPress(SDL_Joystick* js, int button);
// One checked line: both players' masks against the wanted ones; 0 when they match, else 1.
int expectPlayers(const char* what, uint16_t want1, uint16_t want2);
void detachVirtual(SDL_JoystickID id);
// The game's view of a mask after the automatic joypad read: button i at bit 15 - i.
uint16_t selftest_portWord(uint16_t mask);

int selftest_testControls(void);
// The online self-test: two copies play the bot against each other over loopback, one with role
// "host" listening on port WHERE, the other joining WHERE; FRAMES lockstep frames.
int modeNetTest(const char* role, const char* where, uint32_t frames);
