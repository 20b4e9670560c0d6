// The play loop: the game in a window with sound and input, paced by the audio queue or a clock,
// with battery RAM kept in a file. One record holds a run's window, renderer, texture, audio
// device, resampler, pacing and counters; each pass of the loop goes through the named steps.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "audio.h"
#include "cpu.h"
#include "mpmenu.h"
#include "netplay.h"

struct Snes;

// What the window's events asked of a pass.
enum PlayCommand { PLAY_GO_ON, PLAY_QUIT, PLAY_RESTART };

struct Play {
  bool interp, bot;
  SDL_Window* win;
  SDL_Renderer* ren;
  SDL_Texture* tex;
  SDL_AudioSpec have;
  SDL_AudioDeviceID audio;  // 0: no sound, clock pacing
  Snes* snes;
  Resampler rs;
  CpuExecHook hook;
  double target;  // audio queue level to keep, in stereo frames
  uint64_t freq, last;
  double acc;      // clock-pacing accumulator, in seconds
  uint32_t frame;  // frames run so far
  bool fullscreen;
  void* hwnd;         // the window's menu bar (mpmenu); NULL when there is none
  bool testPosted;    // the hidden test's first menu commands are posted
  bool relaunch;      // start the program again after the run
  mp_args restart;    // with these arguments
  uint32_t underruns, drops;
  // statistics of the resampled audio path since the last report
  int minQueued;
  uint64_t sent, t0, sent0;
  uint32_t vfs;
  int16_t samples[8192];
  // online play
  Net net;         // NET_OFF unless this run hosts or joins
  char fail[400];  // why hosting or joining failed, empty when it did not
  bool guest;      // joined: battery RAM came from the host and is not written
  uint64_t passMs;  // when the loop's last pass began (SDL ticks)
  char title[200];  // the window's title as last set
};

int modePlay(bool interp, bool bot);

// The steps of a run, in their order.
bool play_open(Play* p);                      // window, renderer, texture, audio, machine, battery
void play_online(Play* p);                    // hosting or joining, as the command line asks
PlayCommand play_events(Play* p);             // window events, menu commands and the shell's keys
PlayCommand play_menu(Play* p, int cmd);      // a Multiplayer command: its dialog, then a restart
bool play_hiddenTest(Play* p);                // the hidden test's menu commands; true when it is over
int play_framesWanted(Play* p, int queued);   // pacing: 1 when a frame may run now, else 0
// Both players' masks for the next frame; false when online play has none yet (run no frame now).
bool play_inputs(Play* p, uint16_t* p1, uint16_t* p2);
void play_frame(Play* p, uint16_t p1, uint16_t p2);
void play_audio(Play* p, int queued);
void play_video(Play* p);
void play_title(Play* p);                     // every 300 frames offline: the share of translated code
void play_status(Play* p);                    // every pass online: the status, when it changes
void play_present(Play* p);
void play_close(Play* p);                     // summaries, online play, battery, coverage, SDL down
bool play_restart(Play* p);                   // the program again, when a menu command asked for it

// The battery RAM file.
void battery_reset(void);
bool sramPath(char* out, size_t n);
void loadSram(Snes* snes);
void saveSram(Snes* snes);
// Called after every frame of play: writes the battery file once the game's battery RAM has changed
// and then stood still for a few seconds of play.
void battery_watch(Snes* snes, uint32_t frame);
