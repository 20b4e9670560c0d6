// The offline diagnostic modes: trace (coverage for the translator), verify (page functions
// against the interpreter), bench, sprites (screenshots of chosen layers), wav (audio dumps),
// find-hosts (the games announced on the network), and the screenshot and WAV writers they share.
#pragma once
#include <cstdint>
#include <cstdio>

#include "bot.h"  // the modes play with the bot; their callers find it here too
#include "rc_rt.h"

struct Snes;
struct ShellMode;

extern const char* g_shotTag;  // the folder tag of screenshots

void saveShot(Snes* snes, uint32_t frame);
void wavHeaderRate(FILE* f, uint32_t frames, uint32_t rate);
void wavHeader(FILE* f, uint32_t frames);
void report(Snes* snes, double secs, uint32_t frames);

// Before a mode runs: the folders it writes into exist and take files; false after a line naming
// the one that does not.
bool diag_checkOutputs(const ShellMode* mode);

// The run's coverage file of that kind beside the program, named by the time now.
void diag_writeCoverage(CovFile kind);

int modeTrace(uint32_t frames);
int modeVerify(uint32_t frames);
int modeBench(uint32_t frames);
int modeSprites(uint32_t frames);
int modeWav(uint32_t frames);
// The games announced on the networks this PC is on, heard for `seconds`.
int diag_findHosts(uint32_t seconds);
