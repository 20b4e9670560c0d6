// The offline diagnostic modes. They open no window and run as fast as the machine
// allows; their results are lines on standard output and files under the program's folder.
#include "diag.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "apu.h"
#include "audio.h"
#include "cpu.h"
#include "dsp.h"
#include "files.h"
#include "lan.h"
#include "ppu.h"
#include "rc_rt.h"
#include "shell.h"
#include "snes.h"

// Plays a machine with the bot's joypad, setting the buttons before each runFrame call; the modes
// differ in the hook they pass and in what they take between frames: coverage, timing, a state
// comparison, pictures or sound. Each of them creates its machine and frees it at the end, while
// diag_findHosts runs none and only listens on the network. The tag below is shared state:
// saveShot builds its folder name from it, and shotAhead changes it without putting it back.
const char* g_shotTag = "run";

// --- screenshots, WAV files, report ---

void saveShot(Snes* snes, uint32_t frame) {
  // Static because 983,040 bytes are a lot for a stack. The surface borrows this memory rather
  // than copying it; its pitch is 512 * 4 = 2048 bytes.
  static uint8_t pixels[512 * 480 * 4];
  snes_setPixels(snes, pixels);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, 512, 480, 32, 2048, SDL_PIXELFORMAT_RGBX8888);
  if (!surface) return;
  char path[pathSize];
  if (shell_basePath(path, sizeof(path), "build/shots_%s/f%06u.bmp", g_shotTag, frame)) SDL_SaveBMP(surface, path);
  SDL_FreeSurface(surface);
}

// Shifts make the byte order independent of the host: 48000 (0xBB80) becomes 80 BB 00 00.
static void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Writes at the current file position, so the caller must stand at the start of the file. A frame
// is one stereo pair of 4 bytes: 800 frames give a data size of 3200 and a RIFF size of 3236, the
// extra 36 being the header bytes after the size field. Both sizes are 32-bit and wrap from 2^30
// frames on.
void wavHeaderRate(FILE* f, uint32_t frames, uint32_t rate) {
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

void wavHeader(FILE* f, uint32_t frames) { wavHeaderRate(f, frames, 48000); }

void report(Snes* snes, double secs, uint32_t frames) {
  printf(
      "%u frames in %.2fs (%.1f fps); %d instructions recompiled\n"
      "executed: %.3f%% recompiled, %.3f%% interpreted from ROM, %.3f%% interpreted from RAM; %llu new coverage "
      "entries\n",
      frames, secs, frames / secs, rc_insn_count, rc_share(rc_icount), rc_share(g_missRom), rc_share(g_missRam),
      (unsigned long long)g_covNew);
}

static double elapsed(clock_t start) { return (double)(clock() - start) / CLOCKS_PER_SEC; }

// --- outputs ---

static bool checkFolder(const char* name) {
  char folder[pathSize], why[200];
  if (!shell_basePath(folder, sizeof(folder), "%s", name)) {
    printf("can't write into %s%s: the path is too long\n", g_base, name);
    return false;
  }
  if (file_canWriteIn(folder, why, sizeof(why))) return true;
  printf("can't write into %s: %s\n", folder, why);
  return false;
}

bool diag_checkOutputs(const ShellMode* mode) {
  bool ok = true;
  for (const char* folder : mode->folders) {
    // After one failure the remaining folders are skipped, so one missing parent gives one
    // message.
    if (folder && ok) ok = checkFolder(folder);
  }
  // The call stands left of && so that the picture folder is tested and reported even when an
  // earlier folder failed.
  if (mode->shots && g_shots) ok = checkFolder("build/shots_run/") && ok;
  return ok;
}

// --- diagnostic modes ---

void diag_writeCoverage(CovFile kind) {
  char name[pathSize], path[pathSize];
  if (!rc_covFileName(name, sizeof(name), kind, (uint32_t)time(nullptr)) || !shell_basePath(path, sizeof(path), "%s", name)) {
    printf("can't write the coverage file: the path is too long\n");
    return;
  }
  covWrite(path);
}

int modeTrace(uint32_t frames) {
  Snes* snes = newSnes();
  clock_t start = clock();
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    runFrame(snes, hookTrace);
    if (f % 3600 == 0) printf("frame %u, %llu entries\n", f, (unsigned long long)g_covNew);
    if (g_shots && f % 600 == 0) saveShot(snes, f);
  }
  printf("traced %u frames in %.1fs\n", frames, elapsed(start));
  diag_writeCoverage(COV_TRACE);
  snes_free(snes);
  return 0;
}

int modeBench(uint32_t frames) {
  Snes* snes = newSnes();
  clock_t start = clock();
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    runFrame(snes, hookRecomp);
    // Pictures are taken inside the timed stretch, so switching them on lowers the reported frame
    // rate.
    if (g_shots && f % 1200 == 0) saveShot(snes, f);
  }
  report(snes, elapsed(start), frames);
  diag_writeCoverage(COV_BENCH);
  snes_free(snes);
  return 0;
}

// The first frame whose whole machine state differs between the interpreter (a) and page
// functions (b), or -1 when none does.
static int verifyFrames(Snes* a, Snes* b, uint8_t* stateA, uint8_t* stateB, int size, uint32_t frames) {
  for (uint32_t f = 0; f < frames; f++) {
    // The bot is asked once per frame and both machines get the same mask, so a difference can't
    // come from the input.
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
        // The result is a status, 1 here and 0 after the last frame; the frame number and offset
        // go only to the printed line.
        return 1;
      }
    }
  }
  return 0;
}

int modeVerify(uint32_t frames) {
  Snes* a = newSnes();
  Snes* b = newSnes();
  int size = snes_saveState(a, nullptr);
  uint8_t* stateA = (uint8_t*)malloc(size);
  uint8_t* stateB = (uint8_t*)malloc(size);
  // Starts as failure, so that a refused allocation is not taken for a pass.
  int result = 1;
  if (!stateA || !stateB) {
    printf("verify: no memory for two machine states of %d bytes\n", size);
  } else {
    clock_t start = clock();
    result = verifyFrames(a, b, stateA, stateB, size, frames);
    if (result == 0) {
      printf("verify OK: %u frames identical to the interpreter (full machine state)\n", frames);
      // Only b ran with the recompiled code, but the time covers both machines and their state
      // copies, so the rate is not comparable with modeBench.
      report(b, elapsed(start), frames);
    }
  }
  free(stateA);
  free(stateB);
  snes_free(a);
  snes_free(b);
  return result;
}

// Runs frame f ahead from `state` and writes its picture under `tag`, then goes back to the state.
static void shotAhead(Snes* snes, uint8_t* state, int n, uint32_t f, const char* tag) {
  runFrame(snes, hookRecomp);
  g_shotTag = tag;
  saveShot(snes, f);
  snes_loadState(snes, state, n);
  // Asking the bot again for the same frame gives the same mask and draws no new random number: a
  // hold chosen at frame f ends at f + 4 or later, so the second call returns the held mask.
  applyBot(snes, f);
}

int modeSprites(uint32_t frames) {
  Snes* snes = newSnes();
  static uint8_t state[1048576];
  const char* env = getenv("ZQ_SHOT_LAYERS");
  // Bit i keeps layer i on the main screen; the default 16 keeps only layer 4. Base 0 lets the
  // variable be written in decimal, hex or octal.
  long mask = env ? strtol(env, nullptr, 0) : 16;
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    if (f >= 600 && f % 60 == 0) {
      int n = snes_saveState(snes, nullptr);
      // A state too large for the buffer only loses the pictures; the frame still runs below.
      if (n <= (int)sizeof(state)) {
        snes_saveState(snes, state);
        shotAhead(snes, state, n, f, "full");
        for (int i = 0; i < 5; i++) {
          snes->ppu->layer[i].subScreenEnabled = false;
          // The mask can only take layers away: one the game has switched off stays off. Nothing
          // here undoes these edits; that is left to the state reload in shotAhead.
          snes->ppu->layer[i].mainScreenEnabled = snes->ppu->layer[i].mainScreenEnabled && ((mask >> i) & 1);
        }
        snes->ppu->cgram[0] = 0x7C1F;
        shotAhead(snes, state, n, f, "obj");
      }
    }
    runFrame(snes, hookRecomp);
  }
  snes_free(snes);
  return 0;
}

struct WavFile {
  char path[pathSize];
  FILE* f;
  uint32_t rate;
};

static bool wavOpen(WavFile* w, const char* name, uint32_t rate) {
  w->rate = rate;
  w->f = nullptr;
  if (!shell_basePath(w->path, sizeof(w->path), "%s", name)) {
    printf("can't write wav files: the path of %s is too long\n", name);
    return false;
  }
  w->f = file_open(w->path, "wb");
  if (!w->f) {
    printf("can't write wav files: %s: %s\n", w->path, strerror(errno));
    return false;
  }
  // A header with a count of 0 holds the first 44 bytes, so that samples can follow before the
  // total is known.
  wavHeaderRate(w->f, 0, rate);
  return true;
}

// The header again with the final count; false when anything of the file was not written.
static bool wavClose(WavFile* w, uint32_t frames) {
  if (!w->f) return true;
  rewind(w->f);
  wavHeaderRate(w->f, frames, w->rate);
  bool ok = !ferror(w->f);
  // fclose stands first so that the file is closed even when ok is already false; it also flushes
  // the last buffered bytes, so its result counts.
  ok = fclose(w->f) == 0 && ok;
  w->f = nullptr;
  if (!ok) printf("can't write wav files: %s: %s\n", w->path, strerror(errno));
  return ok;
}

int modeWav(uint32_t frames) {
  WavFile old = {}, fresh = {}, raw = {};  // closed until opened: a failed open leaves the later ones unopened
  bool opened = wavOpen(&old, "build/audio_old.wav", 48000) && wavOpen(&fresh, "build/audio_new.wav", 48000) &&
                wavOpen(&raw, "build/audio_raw.wav", 32040);
  if (!opened) {
    for (WavFile* w : {&old, &fresh, &raw}) {
      if (w->f) fclose(w->f);
    }
    return 1;
  }
  Snes* snes = newSnes();
  Resampler rs;
  rs_init(&rs, snes, 48000);
  rs.console = g_consoleFilter;
  static int16_t buffer[8192];
  Dsp* dsp = snes->apu->dsp;
  uint16_t rawOff = dsp->sampleOffset;
  uint32_t nNew = 0, nRaw = 0;
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    runFrame(snes, hookRecomp);
    uint16_t end = dsp->sampleOffset;
    // The 16-bit difference survives a wrap of the offset: from 65530 to 10 is 16 pairs. A frame
    // makes about 533 pairs, fewer than the ring's 1,024, so copying after every frame loses none.
    nRaw += (uint16_t)(end - rawOff);
    while (rawOff != end) {
      fwrite(&dsp->sampleBuffer[(rawOff & 0x3FF) * 2], 2, 2, raw.f);
      rawOff++;
    }
    snes_setSamples(snes, buffer, 800);
    fwrite(buffer, 4, 800, old.f);
    // Unlike the fixed 800 pairs above, the count varies from frame to frame. The limit of 4096
    // pairs fills the buffer exactly, and the backlog cap of 900 input pairs keeps a pull near
    // 1,340.
    int n = rs_pull(&rs, snes, 1.0, buffer, 4096);
    fwrite(buffer, 4, n, fresh.f);
    nNew += n;
  }
  uint32_t nOld = frames * 800;
  bool written = wavClose(&old, nOld);
  // wavClose stands left of && so that each file is closed whatever happened to the one before.
  written = wavClose(&fresh, nNew) && written;
  written = wavClose(&raw, nRaw) && written;
  double c = (double)snes->cycles / snes->frames;
  printf(
      "%u video frames in %u runFrame calls; per video frame: %.1f master cycles (real NTSC ~357366), %.3f S-DSP "
      "samples (real %.3f)\n",
      snes->frames, frames, c, (double)nRaw / snes->frames, 32040 / (21477272.7 / c));
  // The expected count follows from the measured frame length: 357,366 cycles give 60.10 frames a
  // second, and 32040 / 60.10 is about 533.1 samples.
  if (written) {
    printf("wrote %s (%u samples) and %s (%u samples, %.2f per frame)\n", old.path, nOld, fresh.path, nNew,
           (double)nNew / frames);
  }
  snes_free(snes);
  return written ? 0 : 1;
}

// Lists the games announced on the networks this PC is on, for `seconds`.
int diag_findHosts(uint32_t seconds) {
  char me[64];
  int radmin = 0;
  lan_best_address(me, sizeof(me), &radmin);
  printf("this PC: %s%s\n", me, radmin ? " (Radmin VPN)" : "");
  if (lan_listen() != 0) {
    printf("cannot listen for games (another copy is searching)\n");
    return 1;
  }
  lan_game list[LAN_MAX_GAMES];
  int n = 0;
  // Ten polls a second, counted in 64 bits so that a large number of seconds can't overflow. Each
  // poll replaces n, so the last one decides what is listed; with 0 seconds n stays 0 and the
  // unfilled list is not read.
  for (uint64_t i = 0; i < (uint64_t)seconds * 10; i++) {
    SDL_Delay(100);
    n = lan_poll(list, LAN_MAX_GAMES);
  }
  for (int i = 0; i < n; i++) {
    printf("found: %s at %s:%d, %d of %d players\n", list[i].name, list[i].addr, list[i].port, list[i].joined,
           list[i].total);
  }
  if (n == 0) printf("no games found\n");
  lan_listen_stop();
  return 0;
}
