// The play loop: window, renderer, streaming texture and queued audio; each pass handles the
// window's events, runs up to four frames (paced by the audio queue, or by a clock at the console's
// frame rate), queues their sound, shows their picture and keeps the title current. Battery RAM is
// read before the first frame, written a few seconds after the game saves, and after the last frame.
#include "play.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls.h"
#include "diag.h"
#include "rc_rt.h"
#include "selftest.h"
#include "shell.h"
#include "snes.h"

static const double consoleFps = 60.0988;
static const double frameSeconds = 0.016639267339780495;  // 1 / 60.0988
static const double frameEarly = 0.014639267339780495;    // a frame may come 2 ms early
static const int framesPerPass = 4;
static const uint64_t standstillMs = 250;  // no pass of the loop for this long: the game stands still

// The run whose loop is going, for the menu layer's calls from inside its own loops.
static Play* current;

// A failure that leaves no game to show: a line, and a box unless nobody is watching.
static bool failed(const char* what) {
  char text[300];
  snprintf(text, sizeof(text), "%s: %s", what, SDL_GetError());
  printf("%s\n", text);
  if (!g_hiddenTest) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zarnoque", text, nullptr);
  return false;
}

static void openAudio(Play* p) {
  SDL_AudioSpec want;
  SDL_zero(want);
  SDL_zero(p->have);
  want.freq = 48000;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 512;
  p->audio = SDL_OpenAudioDevice(nullptr, 0, &want, &p->have, 0);
  if (p->audio) SDL_PauseAudioDevice(p->audio, 0);
}

// The menu bar's strip in window coordinates (the renderer's output may have more pixels).
static int windowStrip(Play* p) {
  int strip = mp_menu_height(p->hwnd);
  int w = 0, h = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(p->win, &w, &h);
  SDL_GetRendererOutputSize(p->ren, &ow, &oh);
  return oh > 0 && h > 0 ? strip * h / oh : strip;
}

static void attachMenu(Play* p, bool online) {
  p->hwnd = mp_attach(p->win, online);
  if (!p->hwnd) return;
  // The bar takes part of the window: the picture keeps its 1,024 x 896 below it.
  SDL_SetWindowSize(p->win, 1024, 896 + windowStrip(p));
  SDL_SetWindowPosition(p->win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

static const char* firstTitle(const Play* p) { return p->interp ? "ZRQ (interpreter)" : "Zarnoque - native"; }

// A dialog, a menu of the system's or a move of the window holds the loop: while it does, the
// partner is told that this game stands still (the loop's own passes are no standstill).
static void keepPartner(void) {
  Play* p = current;
  if (p && SDL_GetTicks64() - p->passMs >= standstillMs) net_keep_partner(&p->net);
}

// Battery RAM belongs to the host or the offline player: never a guest's, never a hidden test's.
static bool keepsBattery(const Play* p) { return !p->guest && !g_hiddenTest; }

bool play_open(Play* p) {
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (g_hiddenTest ? SDL_WINDOW_HIDDEN : 0);
  p->win = SDL_CreateWindow(firstTitle(p), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 896, flags);
  if (!p->win) return failed("can't create the game window");
  p->ren = SDL_CreateRenderer(p->win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!p->ren) return failed("can't create the window's renderer");
  p->tex = SDL_CreateTexture(p->ren, SDL_PIXELFORMAT_RGBX8888, SDL_TEXTUREACCESS_STREAMING, 512, 480);
  if (!p->tex) return failed("can't create the picture's texture");
  openAudio(p);

  if (g_hiddenTest) {
    for (int i = 0; i < g_virtualPads; i++) selftest_attachVirtualPad();
  }
  SDL_version linked;
  SDL_GetVersion(&linked);
  printf("SDL %d.%d.%d, %d joystick device(s) at start\n", linked.major, linked.minor, linked.patch,
         SDL_NumJoysticks());

  controls_init();
  p->snes = newSnes();
  loadSram(p->snes);
  play_online(p);
  attachMenu(p, p->net.state != NET_OFF);
  current = p;
  p->passMs = SDL_GetTicks64();
  mp_on_standstill(keepPartner);
  if (p->fail[0]) {
    printf("online: %s\n", p->fail);
    if (p->hwnd && !g_hiddenTest) mp_message(p->hwnd, p->fail);
  }

  int rate = p->audio ? p->have.freq : 48000;
  rs_init(&p->rs, p->snes, rate);
  p->rs.console = g_consoleFilter;
  p->target = rate * 0.05;
  p->hook = p->interp ? hookTrace : hookRecomp;
  p->freq = SDL_GetPerformanceFrequency();
  p->last = SDL_GetPerformanceCounter();
  p->minQueued = 0x40000000;
  return true;
}

void play_online(Play* p) {
  memset(&p->net, 0, sizeof(p->net));
  p->fail[0] = 0;
  if (!g_netHost && !g_netJoin) return;
  int port = g_cfgPort;
  if (!net_startup()) {
    snprintf(p->fail, sizeof(p->fail), "Windows networking failed to start.\nPlaying offline.");
  } else if (g_netHost && g_netHost[0] && !net_parse_port(g_netHost, &port)) {
    snprintf(p->fail, sizeof(p->fail), "Could not host: \"%s\" is not a port (1 to 65535).\nPlaying offline.",
             g_netHost);
  } else if (g_netHost) {
    if (!net_host_listen(&p->net, port, g_netDelay)) {
      snprintf(p->fail, sizeof(p->fail),
               "Could not host: port %d is already in use (is another copy hosting?).\nPlaying offline.", port);
    }
  } else {
    SDL_SetWindowTitle(p->win, "Zarnoque - native - connecting ...");
    if (!net_join(&p->net, g_netJoin, p->snes, 10000)) {
      SDL_SetWindowTitle(p->win, firstTitle(p));
      // The line that said why, as net_join leaves it.
      snprintf(p->fail, sizeof(p->fail), "Could not join the game at %s:\n%s.\nPlaying offline.", g_netJoin,
               p->net.status);
    } else if (!g_hiddenTest) {
      snprintf(g_lastHost, sizeof(g_lastHost), "%s", g_netJoin);
      char* colon = strrchr(g_lastHost, ':');
      if (colon) *colon = 0;
      cfgSave();
    }
  }
  p->guest = g_netJoin && p->net.state == NET_PLAYING;
}

// A pick in the Controllers menu: the player's new device, shown at once and kept in the settings.
static void pickController(Play* p, int player, int choice) {
  InputKind kind = choice == 0 ? SRC_AUTO : (choice == 1 ? SRC_KEYBOARD : SRC_PAD);
  controls_choose(player, kind, choice - 2);
  mp_refresh_controllers(p->hwnd);
  if (!g_hiddenTest) cfgSave();
}

PlayCommand play_events(Play* p) {
  PlayCommand cmd = PLAY_GO_ON;
  int menuCmd = MP_NONE;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (mp_take_event(p->hwnd, &e)) continue;
    int player = 0, choice = 0;
    int command = mp_event_command(&e, &player, &choice);
    if (command == MP_TESTCMD) {
      printf("window: menu command reached the game loop\n");
    } else if (command == MP_CONTROLLER) {
      pickController(p, player, choice);
    } else if (command != MP_NONE) {
      menuCmd = command;
    }
    if (command != MP_NONE || e.type == SDL_SYSWMEVENT) continue;
    if (e.type == SDL_QUIT) {
      cmd = PLAY_QUIT;
    } else if (e.type == SDL_KEYDOWN) {
      SDL_Keycode key = e.key.keysym.sym;
      if (key == SDLK_ESCAPE) {
        cmd = PLAY_QUIT;
      } else if (key == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
        // No menu bar in full screen; it comes back with the window.
        if (p->fullscreen) {
          mp_show_menu(p->hwnd, 1);
          SDL_SetWindowFullscreen(p->win, 0);
        } else {
          SDL_SetWindowFullscreen(p->win, SDL_WINDOW_FULLSCREEN_DESKTOP);
          mp_show_menu(p->hwnd, 0);
        }
        p->fullscreen = !p->fullscreen;
      } else if (key == SDLK_F1) {
        // Both PCs must run the same frames; a reset of one alone would part them.
        if (p->net.state != NET_PLAYING) snes_reset(p->snes, false);
      } else if (key == SDLK_F2) {
        p->rs.console = !p->rs.console;
        printf("console DAC filter %s\n", p->rs.console ? "on" : "off");
      }
    } else {
      controls_event(&e);
    }
  }
  if (controls_takeChanged()) mp_refresh_controllers(p->hwnd);
  if (menuCmd != MP_NONE && play_menu(p, menuCmd) == PLAY_RESTART) return PLAY_RESTART;
  return cmd;
}

PlayCommand play_menu(Play* p, int cmd) {
  if (cmd == MP_LEAVE) {
    shell_restartArgs(nullptr, &p->restart);
    p->relaunch = true;
    return PLAY_RESTART;
  }
  if (cmd != MP_HOST && cmd != MP_JOIN) return PLAY_GO_ON;
  mp_choice mc;
  if (mp_dialog(p->hwnd, cmd == MP_JOIN, g_cfgPort, g_cfgDelay, g_lastHost, &mc)) {
    char args[200];
    choiceArgs(&mc, args, sizeof(args));
    shell_restartArgs(&mc, &p->restart);
    p->relaunch = true;
    return PLAY_RESTART;
  }
  // The time the dialog was open is not made up with a burst of frames.
  p->last = SDL_GetPerformanceCounter();
  p->acc = 0;
  return PLAY_GO_ON;
}

bool play_hiddenTest(Play* p) {
  if (!g_hiddenTest) return false;
  if (!p->testPosted && p->frame >= 60 && p->hwnd) {
    // With virtual controllers, player 2 (index 1) takes controller slot 0 (choice 2).
    mp_post_testcmd(p->hwnd, g_virtualPads != 0 ? 1 : -1, 2);
    p->testPosted = true;
  }
  if (p->frame < g_hiddenTest) return false;
  if (p->hwnd && g_virtualPads) mp_post_testcmd(p->hwnd, -1, 0);
  return true;
}

int play_framesWanted(Play* p, int queued) {
  if (p->audio && !g_audioOld) return queued < p->target ? 1 : 0;
  if (p->acc < frameEarly) return 0;
  p->acc -= frameSeconds;
  return 1;
}

bool play_inputs(Play* p, uint16_t* p1, uint16_t* p2) {
  bool online = p->net.state == NET_PLAYING;
  // Online, every local device drives this PC's one player.
  uint16_t local = p->bot ? botButtons(p->frame) : online ? controls_everything() : controls_player(0);
  *p1 = local;
  *p2 = controls_player(1);
  if (p->net.is_host && p->net.state == NET_HOST_WAITING) net_host_poll(&p->net, p->snes);
  if (p->net.state == NET_PLAYING) return net_next_frame(&p->net, local, p1, p2);
  return true;
}

void play_frame(Play* p, uint16_t p1, uint16_t p2) {
  applyButtons(p->snes, 1, p1);
  applyButtons(p->snes, 2, p2);
  uint32_t before = p->snes->frames;
  runFrame(p->snes, p->hook);
  net_after_frame(&p->net, p->snes);
  // Saves reach the file while playing, as at the end.
  if (keepsBattery(p)) battery_watch(p->snes, p->frame);
  // A call that ran more than one video frame is not made up twice by the clock.
  uint32_t d = p->snes->frames - before;
  bool audioPaced = p->audio && !g_audioOld;
  if (!audioPaced && d > 1) p->acc -= (d - 1) / consoleFps;
  p->frame++;
}

void play_audio(Play* p, int queued) {
  if (!p->audio) return;
  if (g_audioOld) {
    snes_setSamples(p->snes, p->samples, 800);
    if (queued > 4800) {
      p->drops++;
    } else {
      SDL_QueueAudio(p->audio, p->samples, 3200);
    }
    return;
  }
  int n = rs_pull(&p->rs, p->snes, 1.0, p->samples, 4096);
  SDL_QueueAudio(p->audio, p->samples, n * 4);
  if (p->frame > 120 && queued < p->minQueued) p->minQueued = queued;
  p->sent += n;
  if (p->frame > 120 && p->frame % 600 == 0) {
    uint64_t tn = SDL_GetPerformanceCounter();
    double secs = p->t0 ? (double)(tn - p->t0) / (double)p->freq : 0;
    double sampleRate = secs != 0 ? (double)(p->sent - p->sent0) / secs : 0;
    double videoRate = secs != 0 ? (double)(p->snes->frames - p->vfs) / secs : 0;
    printf("audio queue: lowest %d (%.1f ms), target %.0f | %.3f video fps, %.1f samples/s\n", p->minQueued,
           p->minQueued * 1000.0 / p->have.freq, p->target, videoRate, sampleRate);
    p->minQueued = 0x40000000;
    p->t0 = tn;
    p->sent0 = p->sent;
    p->vfs = p->snes->frames;
  }
}

void play_video(Play* p) {
  void* pixels;
  int pitch;
  if (SDL_LockTexture(p->tex, nullptr, &pixels, &pitch) != 0) return;
  if (pitch == 2048) {
    snes_setPixels(p->snes, (uint8_t*)pixels);
  } else {
    // The machine writes rows 2,048 bytes apart; another pitch takes them row by row.
    static uint8_t picture[512 * 480 * 4];
    snes_setPixels(p->snes, picture);
    for (int y = 0; y < 480; y++) memcpy((uint8_t*)pixels + (size_t)y * pitch, picture + y * 2048, 2048);
  }
  SDL_UnlockTexture(p->tex);
}

static void setTitle(Play* p, const char* title) {
  if (!strcmp(title, p->title)) return;
  snprintf(p->title, sizeof(p->title), "%s", title);
  SDL_SetWindowTitle(p->win, title);
}

void play_title(Play* p) {
  if (p->interp || p->net.state != NET_OFF || p->frame % 300 != 0) return;
  char title[128];
  snprintf(title, sizeof(title), "Zarnoque - native (%.2f%% recompiled)", rc_share(rc_icount));
  setTitle(p, title);
}

void play_status(Play* p) {
  if (p->interp || p->net.state == NET_OFF) return;
  char status[sizeof(p->net.status) + 64], title[sizeof(p->title)];
  net_describe(&p->net, status, sizeof(status));
  snprintf(title, sizeof(title), "Zarnoque - native - %s", status);
  setTitle(p, title);
}

// The visible 512 x 448 of the picture, as large as it fits below the menu bar's strip, centred.
static SDL_Rect pictureRect(Play* p) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(p->ren, &w, &h);
  int top = mp_menu_height(p->hwnd);
  int room = h - top > 1 ? h - top : 1;
  int dw = w, dh = w * 448 / 512;
  if (dh > room) {
    dh = room;
    dw = room * 512 / 448;
  }
  return {(w - dw) / 2, top + (room - dh) / 2, dw, dh};
}

void play_present(Play* p) {
  SDL_RenderClear(p->ren);
  SDL_Rect src = {0, 16, 512, 448};
  SDL_Rect dst = pictureRect(p);
  SDL_RenderCopy(p->ren, p->tex, &src, &dst);
  mp_draw(p->hwnd, p->tex, &src, &dst);
  SDL_RenderPresent(p->ren);
}

void play_close(Play* p) {
  current = nullptr;
  mp_on_standstill(nullptr);
  if (p->snes) {
    if (p->net.state != NET_OFF) {
      printf("online: %s, %u lockstep frames, %u desyncs, final RAM hash %08x\n", p->net.status, p->net.frame,
             p->net.desyncs, ramHash(p->snes));
    }
    net_close(&p->net);
    // A guest's battery RAM is the host's, never to be kept as this PC's own.
    if (keepsBattery(p)) saveSram(p->snes);
    printf("audio (%s): %u underruns, %u dropped blocks in %u frames\n", g_audioOld ? "old" : "new", p->underruns,
           p->drops, p->frame);
    if (!g_hiddenTest) diag_writeCoverage(COV_PLAY);
    snes_free(p->snes);
    p->snes = nullptr;
  }
  if (p->audio) SDL_CloseAudioDevice(p->audio);
  if (p->tex) SDL_DestroyTexture(p->tex);
  if (p->ren) SDL_DestroyRenderer(p->ren);
  if (p->win) SDL_DestroyWindow(p->win);
  SDL_Quit();
}

bool play_restart(Play* p) {
  if (!p->relaunch) return true;
  char line[MP_ARGS_TEXT + 16] = "";
  for (int i = 0; i < p->restart.argc; i++) {
    size_t len = strlen(line);
    snprintf(line + len, sizeof(line) - len, " %s", p->restart.argv[i]);
  }
  printf("restarting with:%s\n", line);
  char why[pathSize + 400];
  if (mp_relaunch(&p->restart, why, sizeof(why))) return true;
  char text[sizeof(why) + 100];
  snprintf(text, sizeof(text), "Zarnoque could not start again: %s", why);
  printf("%s\n", text);
  mp_message(nullptr, text);
  return false;
}

// Up to four frames, as the pacing allows; how many ran.
static int runPass(Play* p) {
  uint64_t now = SDL_GetPerformanceCounter();
  p->acc = fmin(0.1, p->acc + (double)(now - p->last) / (double)p->freq);
  int ran = 0;
  p->passMs = SDL_GetTicks64();
  if (mp_menu_busy(p->hwnd)) {
    // A menu in the window holds the game, not the loop: the partner is told here.
    net_keep_partner(&p->net);
    p->last = now;
    return 0;
  }
  for (int i = 0; i < framesPerPass; i++) {
    int queued = p->audio ? (int)(SDL_GetQueuedAudioSize(p->audio) / 4) : 0;
    if (!play_framesWanted(p, queued)) break;
    uint16_t p1, p2;
    if (!play_inputs(p, &p1, &p2)) {
      // The partner's input is late: the frame the clock allowed waits for the next pass.
      if (!p->audio || g_audioOld) p->acc += frameSeconds;
      break;
    }
    ran++;
    if (p->audio && p->frame > 120 && queued == 0) {
      p->underruns++;
      printf("audio underrun at frame %u (video frame %u)\n", p->frame, p->snes->frames);
    }
    play_frame(p, p1, p2);
    play_audio(p, queued);
    play_video(p);
    play_title(p);
  }
  p->last = now;
  return ran;
}

int modePlay(bool interp, bool bot) {
  if (g_hiddenTest && g_virtualPads) onlyVirtualPads();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
    printf("SDL init failed: %s\n", SDL_GetError());
    return 1;
  }
  static Play play;
  Play* p = &play;
  memset(p, 0, sizeof(*p));
  p->interp = interp;
  p->bot = bot;
  if (!play_open(p)) {
    play_close(p);
    return 1;
  }
  bool running = true;
  while (running) {
    PlayCommand cmd = play_events(p);
    if (cmd == PLAY_RESTART) break;
    if (cmd == PLAY_QUIT) running = false;
    if (play_hiddenTest(p)) break;
    if (runPass(p) == 0) SDL_Delay(1);
    play_status(p);
    play_present(p);
  }
  play_close(p);
  return play_restart(p) ? 0 : 1;
}
