// The shell: start-up (command line, settings file, the cartridge image), the play loop in a window,
// the bot and the diagnostic modes, the self-tests, and the runtime's hooks and coverage map. Runs
// on one thread; SDL drains the audio queue on its own.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "apu.h"
#include "audio.h"
#include "controls.h"
#include "crc32.h"
#include "cpu.h"
#include "dsp.h"
#include "mpmenu.h"
#include "ppu.h"
#include "rc_rt.h"
#include "snes.h"

#ifdef _WIN32
#include <windows.h>
#define PARENT_DIR "..\\"
#else
#define PARENT_DIR "../"
#endif

// Test programs of their own image give its checksum themselves.
#ifndef ZRQ_ROM_CRC
#include "zrq_rom_crc.h"
#endif

// The one image this build accepts.
static const uint32_t expectedCrc = ZRQ_ROM_CRC;

static const int romSize = 4194304;
static const int romBufferSize = romSize + 513;  // one more than image + copier header detects longer files
static const int pathSize = 1200;
static const double consoleFps = 60.0988;
static const double frameSeconds = 0.016639267339780495;  // 1 / 60.0988
static const double frameEarly = 0.014639267339780495;    // a frame may come 2 ms early

// --- shell state, set at start-up ---
static char g_base[1024] = "";
static uint8_t* g_rom = nullptr;
static const char* g_romArg = nullptr;
static char g_lastHost[64] = "";
static int g_cfgPort = 7845;
static int g_cfgDelay = 3;
static const char* g_netHost = nullptr;
static const char* g_netJoin = nullptr;
static int g_netDelay = 0;
static int g_mpStart = 0;
static uint32_t g_hiddenTest = 0;
static int g_virtualPads = 0;
static bool g_shots = false;
static bool g_audioOld = false;
static bool g_consoleFilter = true;
static bool g_netLoopback = false;  // "--loopback"; online play takes it over when it exists

// --- runtime counters and coverage ---
uint64_t rc_icount = 0;
static uint64_t g_missRom = 0;
static uint64_t g_missRam = 0;
static uint8_t* g_cov = nullptr;
static uint64_t g_covNew = 0;

// --- bot ---
static uint32_t g_rng = 12345;
static const char* g_shotTag = "run";

// A battery file that exists but was refused is the player's data: never overwrite it.
static bool g_sramRefused = false;

// Forms a path from the base folder and a formatted name into `out`. A path that would not fit is
// refused (empty text, false) rather than cut, so no file is ever opened under a wrong name.
static bool basePath(char* out, size_t n, const char* fmt, ...) {
  size_t len = strlen(g_base);
  if (len >= n) {
    out[0] = 0;
    return false;
  }
  memcpy(out, g_base, len);
  va_list args;
  va_start(args, fmt);
  int r = vsnprintf(out + len, n - len, fmt, args);
  va_end(args);
  if (r < 0 || (size_t)r >= n - len) {
    out[0] = 0;
    return false;
  }
  return true;
}

// --- the image ---


static bool loadRom(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    printf("can't open ROM: %s\n", path);
    return false;
  }
  if (!g_rom) g_rom = (uint8_t*)malloc(romBufferSize);
  size_t n = fread(g_rom, 1, romBufferSize, f);
  fclose(f);
  if (n == (size_t)romSize + 512) {
    memmove(g_rom, g_rom + 512, romSize);
  } else if (n != (size_t)romSize) {
    printf("%s is not the Zarnoque (USA) ROM\n", path);
    return false;
  }
  if (crc32(g_rom, romSize) != expectedCrc) {
    printf("%s is not the Zarnoque (USA) ROM\n", path);
    return false;
  }
  return true;
}

static bool importRom(const char* path) {
  if (!loadRom(path)) return false;
  char out[pathSize];
  basePath(out, sizeof(out), "Zarnoque (USA).sfc");
  FILE* f = out[0] ? fopen(out, "wb") : nullptr;
  if (!f) {
    printf("can't write %s\n", out);
    return false;
  }
  size_t written = fwrite(g_rom, 1, romSize, f);
  bool closed = fclose(f) == 0;
  if (written != (size_t)romSize || !closed) {
    printf("can't write %s\n", out);
    return false;
  }
  printf("ROM copied to %s\n", out);
  return true;
}

static Snes* newSnes(void) {
  Snes* snes = snes_init();
  if (!snes_loadRom(snes, g_rom, romSize)) exit(1);
  snes_setPixelFormat(snes, pixelFormatRGBX);
  return snes;
}

// --- settings file ---

static void cfgLoad(void) {
  char path[pathSize];
  if (!basePath(path, sizeof(path), "settings.ini")) return;
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[200];
  while (fgets(line, sizeof(line), f)) {
    int number = 0;
    char text[64];
    char key[64];
    int value = 0;
    if (sscanf(line, " player%d = %63[^;\r\n]", &number, text) == 2 && (number == 1 || number == 2)) {
      controls_fromText(number - 1, text);
    } else if (sscanf(line, " last_host = %63[^ ;\r\n]", text) == 1) {
      snprintf(g_lastHost, sizeof(g_lastHost), "%s", text);
    } else if (sscanf(line, " %63[a-z_] = %d", key, &value) == 2) {
      if (!strcmp(key, "net_port") && value >= 1 && value <= 65535) g_cfgPort = value;
      if (!strcmp(key, "net_delay") && value >= 1 && value <= 30) g_cfgDelay = value;
    }
  }
  fclose(f);
}

// Called after a controller pick and a successful join.
[[maybe_unused]] static void cfgSave(void) {
  char path[pathSize];
  if (!basePath(path, sizeof(path), "settings.ini")) return;
  FILE* f = fopen(path, "w");
  if (!f) return;
  char p1[32], p2[32];
  controls_toText(0, p1, sizeof(p1));
  controls_toText(1, p2, sizeof(p2));
  fprintf(f,
          "; Zarnoque - native: settings (Multiplayer and Controllers menus)\n"
          "net_port = %d    ; TCP port a hosted game listens on\n"
          "net_delay = %d      ; frames of input delay (2 = same city, 3-4 = far away)\n"
          "last_host = %s\n"
          "player1 = %s      ; auto (keyboard + first free controller), keyboard, controller N\n"
          "player2 = %s      ; auto (next free controller), keyboard, controller N\n",
          g_cfgPort, g_cfgDelay, g_lastHost, p1, p2);
  fclose(f);
}

// --- coverage and hooks ---

bool isRomAddress(uint8_t bank, uint16_t adr) {
  if (bank == 0x7E || bank == 0x7F) return false;
  if (bank & 0x40) return true;
  return adr >= 0x8000;
}

void covMark(Cpu* cpu) {
  if (!g_cov || !isRomAddress(cpu->k, cpu->pc)) return;
  uint8_t bit = 1 << (cpu->e * 4 + cpu->xf * 2 + cpu->mf);
  uint8_t* cell = &g_cov[((uint32_t)cpu->k << 16) | cpu->pc];
  if (*cell & bit) return;
  *cell |= bit;
  g_covNew++;
}

void covWrite(const char* path) {
  if (g_covNew == 0 || !g_cov) return;
  FILE* f = path[0] ? fopen(path, "w") : nullptr;
  if (!f) {
    printf("can't write %s\n", path);
    return;
  }
  int count = 0;
  for (uint32_t adr = 0; adr < 0x1000000; adr++) {
    uint8_t cell = g_cov[adr];
    if (!cell) continue;
    for (int mode = 0; mode < 8; mode++) {
      if (cell & (1 << mode)) {
        fprintf(f, "%06x %d\n", adr, mode);
        count++;
      }
    }
  }
  fclose(f);
  printf("wrote %d coverage entries to %s\n", count, path);
}

bool hookRecomp(Cpu* cpu) {
  const RcChunkFn* bank = rc_banks[cpu->k];
  if (bank) {
    RcChunkFn fn = bank[cpu->pc >> 10];
    if (fn && fn(cpu)) return true;
  }
  if (isRomAddress(cpu->k, cpu->pc)) {
    g_missRom++;
  } else {
    g_missRam++;
  }
  covMark(cpu);
  return false;
}

bool hookTrace(Cpu* cpu) {
  covMark(cpu);
  return false;
}

static double share(uint64_t part) {
  uint64_t total = rc_icount + g_missRom + g_missRam;
  return total ? 100.0 * (double)part / (double)total : 0.0;
}

// --- frames, buttons, battery ---

static void runFrame(Snes* snes, CpuExecHook hook) {
  cpu_execHook = hook;
  snes_runFrame(snes);
  cpu_execHook = nullptr;
}

static void applyButtons(Snes* snes, int player, uint16_t mask) {
  for (int i = 0; i < 12; i++) snes_setButtonState(snes, player, i, (mask >> i) & 1);
}

// Online play and its summary hash the whole of work RAM with it.
[[maybe_unused]] static uint32_t ramHash(Snes* snes) {
  uint32_t h = 0x811C9DC5;
  for (int i = 0; i < 0x20000; i++) h = (h ^ snes->ram[i]) * 0x01000193;
  return h;
}

static void sramPath(char* out, size_t n) { basePath(out, n, "zrq.srm"); }

static void loadSram(Snes* snes) {
  char path[pathSize];
  sramPath(path, sizeof(path));
  if (!path[0]) return;
  FILE* f = fopen(path, "rb");
  if (!f) {
    // Present but unreadable: keep it rather than replace it at exit.
    g_sramRefused = errno != ENOENT;
    return;
  }
  static uint8_t data[0x20000];
  size_t n = fread(data, 1, sizeof(data), f);
  bool failed = ferror(f);
  fclose(f);
  g_sramRefused = failed || !snes_loadBattery(snes, data, (int)n);
}

// Replaces the battery file in one step so that a failed write never leaves a damaged one.
static bool replaceFile(const char* from, const char* to) {
#ifdef _WIN32
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return rename(from, to) == 0;
#endif
}

static void saveSram(Snes* snes) {
  if (g_sramRefused) return;
  int n = snes_saveBattery(snes, nullptr);
  if (n <= 0) return;
  uint8_t* data = (uint8_t*)malloc(n);
  snes_saveBattery(snes, data);
  char path[pathSize], temp[pathSize];
  sramPath(path, sizeof(path));
  if (path[0] && basePath(temp, sizeof(temp), "zrq.srm.tmp")) {
    FILE* f = fopen(temp, "wb");
    if (f) {
      bool ok = fwrite(data, 1, n, f) == (size_t)n;
      ok = fclose(f) == 0 && ok;
      if (!ok || !replaceFile(temp, path)) remove(temp);
    }
  }
  free(data);
}

// --- bot ---

static uint32_t rnd(void) {
  g_rng = g_rng * 1103515245u + 12345u;
  return g_rng >> 16;
}

static uint16_t botButtons(uint32_t frame) {
  static uint16_t held = 0;
  static uint32_t until = 0;
  static const uint8_t dirs[5] = {0, BTN_LEFT, BTN_RIGHT, BTN_UP, BTN_DOWN};
  static const uint8_t btns[6] = {BTN_B, BTN_Y, BTN_A, BTN_X, BTN_L, BTN_R};
  if (frame < 300) return 0;
  if (frame < 2400) {
    uint32_t m = frame % 40;
    if (m == 0 || m == 1) return 1 << BTN_START;
    if (m == 20 || m == 21) return 1 << BTN_B;
    return 0;
  }
  uint32_t m = frame % 1200;
  if (m == 0 || m == 1 || m == 30 || m == 31) return 1 << BTN_START;
  if (frame < until) return held;
  held = 0;
  if (rnd() % 100 < 70) {
    uint8_t d = dirs[rnd() % 5];
    if (d) held = 1 << d;
  }
  if (rnd() % 3 != 0) held |= 1 << btns[rnd() % 6];
  until = frame + 4 + (rnd() % 27);
  return held;
}

static void applyBot(Snes* snes, uint32_t frame) {
  uint16_t b = botButtons(frame);
  applyButtons(snes, 1, b);
  applyButtons(snes, 2, b);
}

// --- screenshots, WAV files, report ---

static void saveShot(Snes* snes, uint32_t frame) {
  static uint8_t pixels[512 * 480 * 4];
  snes_setPixels(snes, pixels);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, 512, 480, 32, 2048, SDL_PIXELFORMAT_RGBX8888);
  if (!surface) return;
  char path[pathSize];
  if (basePath(path, sizeof(path), "build/shots_%s/f%06u.bmp", g_shotTag, frame)) SDL_SaveBMP(surface, path);
  SDL_FreeSurface(surface);
}

static void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static void wavHeaderRate(FILE* f, uint32_t frames, uint32_t rate) {
  uint8_t h[44];
  memcpy(h, "RIFF", 4);
  put32(h + 4, frames * 4 + 36);
  memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  h[20] = 1, h[21] = 0;  // PCM
  h[22] = 2, h[23] = 0;  // stereo
  put32(h + 24, rate);
  put32(h + 28, rate * 4);
  h[32] = 4, h[33] = 0;
  h[34] = 16, h[35] = 0;
  memcpy(h + 36, "data", 4);
  put32(h + 40, frames * 4);
  fwrite(h, 1, sizeof(h), f);
}

static void wavHeader(FILE* f, uint32_t frames) { wavHeaderRate(f, frames, 48000); }

static void report(Snes* snes, double secs, uint32_t frames) {
  printf(
      "%u frames in %.2fs (%.1f fps); %d instructions recompiled\n"
      "executed: %.3f%% recompiled, %.3f%% interpreted from ROM, %.3f%% interpreted from RAM; %llu new coverage "
      "entries\n",
      frames, secs, frames / secs, rc_insn_count, share(rc_icount), share(g_missRom), share(g_missRam),
      (unsigned long long)g_covNew);
}

static double elapsed(clock_t start) { return (double)(clock() - start) / CLOCKS_PER_SEC; }

// --- diagnostic modes ---

static int modeTrace(uint32_t frames) {
  Snes* snes = newSnes();
  clock_t start = clock();
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    runFrame(snes, hookTrace);
    if (f % 3600 == 0) printf("frame %u, %llu entries\n", f, (unsigned long long)g_covNew);
    if (g_shots && f % 600 == 0) saveShot(snes, f);
  }
  printf("traced %u frames in %.1fs\n", frames, elapsed(start));
  char path[pathSize];
  basePath(path, sizeof(path), "coverage/trace_bot_%u.txt", (uint32_t)time(nullptr));
  if (g_covNew) covWrite(path);
  return 0;
}

static int modeBench(uint32_t frames) {
  Snes* snes = newSnes();
  clock_t start = clock();
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    runFrame(snes, hookRecomp);
    if (g_shots && f % 1200 == 0) saveShot(snes, f);
  }
  report(snes, elapsed(start), frames);
  char path[pathSize];
  basePath(path, sizeof(path), "coverage/bench_%u.txt", (uint32_t)time(nullptr));
  if (g_covNew) covWrite(path);
  return 0;
}

static int modeVerify(uint32_t frames) {
  Snes* a = newSnes();
  Snes* b = newSnes();
  int size = snes_saveState(a, nullptr);
  uint8_t* stateA = (uint8_t*)malloc(size);
  uint8_t* stateB = (uint8_t*)malloc(size);
  clock_t start = clock();
  for (uint32_t f = 0; f < frames; f++) {
    uint16_t btn = botButtons(f);
    applyButtons(a, 1, btn);
    applyButtons(a, 2, btn);
    applyButtons(b, 1, btn);
    applyButtons(b, 2, btn);
    runFrame(a, nullptr);
    runFrame(b, hookRecomp);
    // A state's length never changes for one cartridge, so both fit their buffers.
    snes_saveState(a, stateA);
    snes_saveState(b, stateB);
    if (memcmp(stateA, stateB, size) == 0) continue;
    for (int at = 0; at < size; at++) {
      if (stateA[at] != stateB[at]) {
        printf("MISMATCH after frame %u at state offset %d (cpu a: k=%02x pc=%04x  b: k=%02x pc=%04x)\n", f, at,
               a->cpu->k, a->cpu->pc, b->cpu->k, b->cpu->pc);
        return 1;
      }
    }
  }
  printf("verify OK: %u frames identical to the interpreter (full machine state)\n", frames);
  report(b, elapsed(start), frames);
  return 0;
}

static int modeSprites(uint32_t frames) {
  Snes* snes = newSnes();
  static uint8_t state[1048576];
  const char* env = getenv("ZQ_SHOT_LAYERS");
  long mask = env ? strtol(env, nullptr, 0) : 16;
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    if (f >= 600 && f % 60 == 0) {
      int n = snes_saveState(snes, nullptr);
      if (n <= (int)sizeof(state)) {
        snes_saveState(snes, state);
        runFrame(snes, hookRecomp);
        g_shotTag = "full";
        saveShot(snes, f);
        snes_loadState(snes, state, n);
        applyBot(snes, f);
        for (int i = 0; i < 5; i++) {
          snes->ppu->layer[i].subScreenEnabled = false;
          snes->ppu->layer[i].mainScreenEnabled = snes->ppu->layer[i].mainScreenEnabled && ((mask >> i) & 1);
        }
        snes->ppu->cgram[0] = 0x7C1F;
        runFrame(snes, hookRecomp);
        g_shotTag = "obj";
        saveShot(snes, f);
        snes_loadState(snes, state, n);
        applyBot(snes, f);
      }
    }
    runFrame(snes, hookRecomp);
  }
  return 0;
}

static int modeWav(uint32_t frames) {
  Snes* snes = newSnes();
  Resampler rs;
  rs_init(&rs, snes, 48000);
  rs.console = g_consoleFilter;
  char oldPath[pathSize], newPath[pathSize], rawPath[pathSize];
  basePath(oldPath, sizeof(oldPath), "build/audio_old.wav");
  basePath(newPath, sizeof(newPath), "build/audio_new.wav");
  basePath(rawPath, sizeof(rawPath), "build/audio_raw.wav");
  FILE* fOld = oldPath[0] ? fopen(oldPath, "wb") : nullptr;
  FILE* fNew = newPath[0] ? fopen(newPath, "wb") : nullptr;
  FILE* fRaw = rawPath[0] ? fopen(rawPath, "wb") : nullptr;
  if (!fOld || !fNew || !fRaw) {
    printf("can't write wav files\n");
    return 1;
  }
  wavHeader(fOld, 0);
  wavHeader(fNew, 0);
  wavHeaderRate(fRaw, 0, 32040);
  static int16_t buffer[8192];
  Dsp* dsp = snes->apu->dsp;
  uint16_t rawOff = dsp->sampleOffset;
  uint32_t nNew = 0, nRaw = 0;
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    runFrame(snes, hookRecomp);
    uint16_t end = dsp->sampleOffset;
    nRaw += (uint16_t)(end - rawOff);
    while (rawOff != end) {
      fwrite(&dsp->sampleBuffer[(rawOff & 0x3FF) * 2], 2, 2, fRaw);
      rawOff++;
    }
    snes_setSamples(snes, buffer, 800);
    fwrite(buffer, 4, 800, fOld);
    int n = rs_pull(&rs, snes, 1.0, buffer, 4096);
    fwrite(buffer, 4, n, fNew);
    nNew += n;
  }
  uint32_t nOld = frames * 800;
  rewind(fOld);
  wavHeader(fOld, nOld);
  fclose(fOld);
  rewind(fNew);
  wavHeader(fNew, nNew);
  fclose(fNew);
  rewind(fRaw);
  wavHeaderRate(fRaw, nRaw, 32040);
  fclose(fRaw);
  double c = (double)snes->cycles / snes->frames;
  printf(
      "%u video frames in %u runFrame calls; per video frame: %.1f master cycles (real NTSC ~357366), %.3f S-DSP "
      "samples (real %.3f)\n",
      snes->frames, frames, c, (double)nRaw / snes->frames, 32040 / (21477272.7 / c));
  printf("wrote %s (%u samples) and %s (%u samples, %.2f per frame)\n", oldPath, nOld, newPath, nNew,
         (double)nNew / frames);
  return 0;
}

// --- self-tests ---

static void onlyVirtualPads(void) {
  SDL_SetHint("SDL_JOYSTICK_HIDAPI", "0");
  SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
  SDL_SetHint("SDL_XINPUT_ENABLED", "0");
  SDL_SetHint("SDL_DIRECTINPUT_ENABLED", "0");
  SDL_SetHint("SDL_JOYSTICK_WGI", "0");
}

static int attachVirtualPad(void) { return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0); }

static bool padPress(SDL_Joystick* js, int button) {
  bool ok = true;
  for (int b = 0; b < 21; b++) ok = SDL_JoystickSetVirtualButton(js, b, b == button) == 0 && ok;
  for (int a = 0; a < 6; a++) ok = SDL_JoystickSetVirtualAxis(js, a, 0) == 0 && ok;
  return ok;
}

static int expectPlayers(const char* what, uint16_t want1, uint16_t want2) {
  SDL_GameControllerUpdate();
  uint16_t p1 = controls_player(0), p2 = controls_player(1);
  bool ok = p1 == want1 && p2 == want2;
  printf("%-58s player1=%03x player2=%03x  %s\n", what, p1, p2, ok ? "OK" : "FAIL");
  return ok ? 0 : 1;
}

static void detachVirtual(SDL_JoystickID id) {
  for (int i = 0; i < SDL_NumJoysticks(); i++) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      return;
    }
  }
}

static void pumpControllerEvents(void) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) controls_event(&e);
}

// The game's view of a mask after the automatic read: button i at bit 15 - i.
static uint16_t portWord(uint16_t mask) {
  uint16_t w = 0;
  for (int i = 0; i < 12; i++) {
    if (mask & (1 << i)) w |= 1 << (15 - i);
  }
  return w;
}

static int modeTestControls(void) {
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  onlyVirtualPads();
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
    printf("SDL init failed: %s\n", SDL_GetError());
    return 1;
  }
  int dev1 = attachVirtualPad();
  if (dev1 < 0) {
    printf("no virtual joystick: %s\n", SDL_GetError());
    return 1;
  }
  controls_init();
  SDL_JoystickID id1 = SDL_JoystickGetDeviceInstanceID(dev1);
  SDL_Joystick* pad1 = SDL_JoystickFromInstanceID(id1);
  int fails = 0;
  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
  padPress(pad1, 0);
  fails += expectPlayers("one pad, both automatic: pad -> player 1", 0x001, 0);
  controls_choose(1, SRC_PAD, 0);

  Snes* snes = newSnes();
  int booted = 0;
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
    if (c.button < 0) SDL_JoystickSetVirtualAxis(pad1, c.axis, (Sint16)c.value);
    SDL_GameControllerUpdate();
    uint16_t p1 = controls_player(0), p2 = controls_player(1);
    applyButtons(snes, 1, p1);
    applyButtons(snes, 2, p2);
    runFrame(snes, hookRecomp);
    uint16_t port1 = snes->portAutoRead[0], port2 = snes->portAutoRead[1];
    bool ok = p2 == c.mask && p1 == 0 && port1 == 0 && port2 == portWord(c.mask);
    printf("%-32s player2=%03x player1=%03x  game reads port2=%04x port1=%04x  %s\n", c.name, p2, p1, port2, port1,
           ok ? "OK" : "FAIL");
    if (!ok) fails++;
  }

  int dev2 = attachVirtualPad();
  SDL_JoystickID id2 = dev2 >= 0 ? SDL_JoystickGetDeviceInstanceID(dev2) : -1;
  pumpControllerEvents();
  SDL_Joystick* pad2 = SDL_JoystickFromInstanceID(id2);
  const char* name1 = controls_padName(0);
  const char* name2 = controls_padName(1);
  printf("controllers: 1 = %s, 2 = %s\n", name1 ? name1 : "-", name2 ? name2 : "-");
  if (controls_padCount() != 2) fails++;

  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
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
  SDL_Quit();
  return fails ? 1 : 0;
}

// --- play loop ---

static int modePlay(bool interp, bool bot) {
  if (g_hiddenTest && g_virtualPads) onlyVirtualPads();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
    printf("SDL init failed: %s\n", SDL_GetError());
    return 1;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (g_hiddenTest ? SDL_WINDOW_HIDDEN : 0);
  SDL_Window* win = SDL_CreateWindow(interp ? "ZRQ (interpreter)" : "Zarnoque - native", SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, 1024, 896, flags);
  SDL_Renderer* ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  SDL_RenderSetLogicalSize(ren, 512, 448);
  SDL_Texture* tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGBX8888, SDL_TEXTUREACCESS_STREAMING, 512, 480);

  SDL_AudioSpec want, have;
  SDL_zero(want);
  SDL_zero(have);
  want.freq = 48000;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 512;
  SDL_AudioDeviceID audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio) SDL_PauseAudioDevice(audio, 0);

  if (g_hiddenTest) {
    for (int i = 0; i < g_virtualPads; i++) attachVirtualPad();
  }
  SDL_version linked;
  SDL_GetVersion(&linked);
  printf("SDL %d.%d.%d, %d joystick device(s) at start\n", linked.major, linked.minor, linked.patch,
         SDL_NumJoysticks());

  controls_init();
  Snes* snes = newSnes();
  loadSram(snes);

  int rate = audio ? have.freq : 48000;
  Resampler rs;
  rs_init(&rs, snes, rate);
  rs.console = g_consoleFilter;
  double target = rate * 0.05;
  CpuExecHook hook = interp ? hookTrace : hookRecomp;
  uint64_t freq = SDL_GetPerformanceFrequency();
  uint64_t last = SDL_GetPerformanceCounter();
  double acc = 0;
  uint32_t frame = 0;
  bool running = true, fullscreen = false;
  uint32_t underruns = 0, drops = 0;
  static int16_t samples[8192];
  static int minQueued = 0x40000000;
  static uint64_t sent = 0, t0 = 0, sent0 = 0;
  static uint32_t vfs = 0;

  while (running) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) {
        running = false;
      } else if (e.type == SDL_KEYDOWN) {
        SDL_Keycode key = e.key.keysym.sym;
        if (key == SDLK_ESCAPE) {
          running = false;
        } else if (key == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
          SDL_SetWindowFullscreen(win, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          fullscreen = !fullscreen;
        } else if (key == SDLK_F1) {
          snes_reset(snes, false);
        } else if (key == SDLK_F2) {
          rs.console = !rs.console;
          printf("console DAC filter %s\n", rs.console ? "on" : "off");
        }
      } else {
        controls_event(&e);
      }
    }
    controls_takeChanged();
    if (g_hiddenTest && frame >= g_hiddenTest) break;

    bool audioPaced = audio && !g_audioOld;
    uint64_t now = SDL_GetPerformanceCounter();
    acc = fmin(0.1, acc + (double)(now - last) / (double)freq);
    int ran = 0;
    for (int i = 0; i < 4; i++) {
      int queued = audio ? (int)(SDL_GetQueuedAudioSize(audio) / 4) : 0;
      if (audioPaced) {
        if (queued >= target) break;
      } else {
        if (acc < frameEarly) break;
        acc -= frameSeconds;
      }
      uint16_t p1 = bot ? botButtons(frame) : controls_player(0);
      uint16_t p2 = controls_player(1);
      ran++;
      if (audio && frame > 120 && queued == 0) {
        underruns++;
        printf("audio underrun at frame %u (video frame %u)\n", frame, snes->frames);
      }
      applyButtons(snes, 1, p1);
      applyButtons(snes, 2, p2);
      uint32_t before = snes->frames;
      runFrame(snes, hook);
      uint32_t d = snes->frames - before;
      if (!audioPaced && d > 1) acc -= (d - 1) / consoleFps;
      frame++;
      if (audio) {
        if (g_audioOld) {
          snes_setSamples(snes, samples, 800);
          if (queued > 4800) {
            drops++;
          } else {
            SDL_QueueAudio(audio, samples, 3200);
          }
        } else {
          int n = rs_pull(&rs, snes, 1.0, samples, 4096);
          SDL_QueueAudio(audio, samples, n * 4);
          if (frame > 120 && queued < minQueued) minQueued = queued;
          sent += n;
          if (frame > 120 && frame % 600 == 0) {
            uint64_t tn = SDL_GetPerformanceCounter();
            double secs = t0 ? (double)(tn - t0) / (double)freq : 0;
            double sampleRate = secs != 0 ? (double)(sent - sent0) / secs : 0;
            double videoRate = secs != 0 ? (double)(snes->frames - vfs) / secs : 0;
            printf("audio queue: lowest %d (%.1f ms), target %.0f | %.3f video fps, %.1f samples/s\n", minQueued,
                   minQueued * 1000.0 / have.freq, target, videoRate, sampleRate);
            minQueued = 0x40000000;
            t0 = tn;
            sent0 = sent;
            vfs = snes->frames;
          }
        }
      }
      void* pixels;
      int pitch;
      if (tex && SDL_LockTexture(tex, nullptr, &pixels, &pitch) == 0) {
        snes_setPixels(snes, (uint8_t*)pixels);
        SDL_UnlockTexture(tex);
      }
      if (!interp && frame % 300 == 0) {
        char title[128];
        snprintf(title, sizeof(title), "Zarnoque - native (%.2f%% recompiled)", share(rc_icount));
        SDL_SetWindowTitle(win, title);
      }
    }
    last = now;
    if (ran == 0) SDL_Delay(1);
    SDL_RenderClear(ren);
    SDL_Rect src = {0, 16, 512, 448};
    SDL_RenderCopy(ren, tex, &src, nullptr);
    SDL_RenderPresent(ren);
  }

  if (!g_hiddenTest) saveSram(snes);
  printf("audio (%s): %u underruns, %u dropped blocks in %u frames\n", g_audioOld ? "old" : "new", underruns, drops,
         frame);
  if (!g_hiddenTest) {
    char path[pathSize];
    basePath(path, sizeof(path), "coverage/play_%u.txt", (uint32_t)time(nullptr));
    if (g_covNew) covWrite(path);
  }
  SDL_Quit();
  return 0;
}

// --- start-up ---

struct Options {
  char romPath[pathSize];
  const char* mode;
  const char* importPath;
  uint32_t frames;
};

static bool isMode(const char* arg, const char* const* names, int count) {
  for (int i = 0; i < count; i++) {
    if (!strcmp(arg + 2, names[i])) return true;
  }
  return false;
}

// One chain of options in a fixed order; an argument that matches none, or lacks its values, is
// skipped. Numeric values outside their ranges fall back to their defaults.
static void parseOptions(int argc, char** argv, Options* o) {
  static const char* const frameModes[] = {"trace", "verify", "bench", "wav", "sprites"};
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    int left = argc - 1 - i;
    if (!strcmp(a, "--rom") && left >= 1) {
      g_romArg = argv[++i];
      // A path that does not fit is refused, not cut: it then names no file.
      if (strlen(g_romArg) < sizeof(o->romPath)) {
        snprintf(o->romPath, sizeof(o->romPath), "%s", g_romArg);
      } else {
        snprintf(o->romPath, sizeof(o->romPath), "%s", "");
        g_romArg = "";
      }
    } else if (!strcmp(a, "--import") && left >= 1) {
      o->mode = "import";
      o->importPath = argv[++i];
    } else if (!strcmp(a, "--interp")) {
      o->mode = "interp";
    } else if (!strcmp(a, "--bot")) {
      o->mode = "bot";
    } else if (!strcmp(a, "--test-controls")) {
      o->mode = "test-controls";
    } else if (!strcmp(a, "--shots")) {
      g_shots = true;
    } else if (!strcmp(a, "--audio-old")) {
      g_audioOld = true;
    } else if (!strcmp(a, "--no-console-filter")) {
      g_consoleFilter = false;
    } else if (!strcmp(a, "--host")) {
      g_netHost = "";
      if (left >= 1 && argv[i + 1][0] != '-') {
        const char* port = argv[++i];
        int p = atoi(port);
        g_netHost = (p >= 1 && p <= 65535) ? port : "";
      }
    } else if (!strcmp(a, "--join") && left >= 1) {
      g_netJoin = argv[++i];
    } else if (!strcmp(a, "--delay") && left >= 1) {
      g_netDelay = atoi(argv[++i]);
    } else if (!strcmp(a, "--mp") && left >= 1) {
      g_mpStart = !strcmp(argv[++i], "join") ? 2 : 1;
    } else if (!strcmp(a, "--mp-selftest")) {
      o->mode = "mp-selftest";
    } else if (!strcmp(a, "--find-hosts") && left >= 1) {
      o->mode = "find-hosts";
      o->frames = (uint32_t)atoi(argv[++i]);
    } else if (!strcmp(a, "--hidden-test") && left >= 1) {
      int n = atoi(argv[++i]);
      g_hiddenTest = n > 0 ? (uint32_t)n : 0;
    } else if (!strcmp(a, "--virtual-pads") && left >= 1) {
      int n = atoi(argv[++i]);
      g_virtualPads = n < 0 ? 0 : (n > 8 ? 8 : n);
    } else if (!strcmp(a, "--loopback")) {
      g_netLoopback = true;
    } else if (!strcmp(a, "--nettest") && left >= 3) {
      o->mode = "nettest";
      g_netJoin = argv[i + 1];
      g_netHost = argv[i + 2];
      o->frames = (uint32_t)atoi(argv[i + 3]);
      i += 3;
    } else if (!strncmp(a, "--", 2) && isMode(a, frameModes, 5) && left >= 1) {
      o->mode = a + 2;
      o->frames = (uint32_t)atoi(argv[++i]);
    }
  }
}

static bool isPlayMode(const char* mode) {
  return !strcmp(mode, "play") || !strcmp(mode, "interp") || !strcmp(mode, "bot");
}

static bool findImage(const Options* o) {
  if (o->romPath[0] || g_romArg) return loadRom(o->romPath);
  char path[pathSize];
  if (basePath(path, sizeof(path), "Zarnoque (USA).sfc") && loadRom(path)) return true;
  return basePath(path, sizeof(path), PARENT_DIR "Zarnoque (USA).sfc") && loadRom(path);
}

int main(int argc, char** argv) {
  SDL_SetMainReady();
  if (char* base = SDL_GetBasePath()) {
    snprintf(g_base, sizeof(g_base), "%s", base);
    SDL_free(base);
  }
  static Options o;
  o.mode = "play";
  parseOptions(argc, argv, &o);

  if (isPlayMode(o.mode)) {
    char log[pathSize];
    if (basePath(log, sizeof(log), "zrq.log")) mp_logfile(log);
  } else {
    mp_console();
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  cfgLoad();
  if (g_netDelay < 1 || g_netDelay > 30) g_netDelay = g_cfgDelay;

  if (!strcmp(o.mode, "import")) return importRom(o.importPath) ? 0 : 1;
  if (!strcmp(o.mode, "find-hosts") || !strcmp(o.mode, "mp-selftest") || !strcmp(o.mode, "nettest")) {
    printf("--%s is not available in this build\n", o.mode);
    return 1;
  }

  if (!findImage(&o)) {
    if (isPlayMode(o.mode) && !g_hiddenTest) {
      printf("no Zarnoque (USA) ROM: give its path with --rom PATH, or copy it next to the program with --import "
             "PATH\n");
    }
    return 1;
  }
  g_cov = (uint8_t*)calloc(0x1000000, 1);

  if (!strcmp(o.mode, "trace")) return modeTrace(o.frames);
  if (!strcmp(o.mode, "verify")) return modeVerify(o.frames);
  if (!strcmp(o.mode, "bench")) return modeBench(o.frames);
  if (!strcmp(o.mode, "sprites")) return modeSprites(o.frames);
  if (!strcmp(o.mode, "wav")) return modeWav(o.frames);
  if (!strcmp(o.mode, "test-controls")) return modeTestControls();
  return modePlay(!strcmp(o.mode, "interp"), !strcmp(o.mode, "bot"));
}
