// The shell's state and the routines its modes share: the configuration fixed at start-up (command
// line and settings file), the image buffer, paths under the program's folder, the machine factory,
// the settings file and the joypad masks. One thread; everything here lives for the whole run.
//
// Entry points of start-up (main.cpp): shell_main (start-up and dispatch), shell_reset, the table of
// modes shell_modes, shell_parseOptions, shell_findImage, loadRom, importRom, shell_removeLeftovers.
// Entry points the modes share (shell.cpp): shell_basePath, newSnes, shell_settingsPath, shell_cfgLoad,
// cfgSave, shell_choiceArgv, choiceArgs, shell_restartArgs, applyButtons, ramHash.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image.h"

struct Snes;
struct mp_choice;
struct mp_args;

enum {
  romBufferSize = romSize + copierHeaderSize + 1,  // one byte more tells a longer file
  pathSize = 1200,               // every path the shell forms
  baseSize = 1024,               // the program's folder, with its separator
  lastHostSize = 64,
};

// The CRC-32 of the one image this build accepts; each program's build generates its definition.
extern const uint32_t zrq_romCrc;

extern char g_base[baseSize];  // the program's folder with a trailing separator, or "" (working folder)
extern uint8_t* g_rom;         // romBufferSize bytes; the image after an accepted loadRom
extern const char* g_romArg;   // "--rom" PATH, passed on to a restart
extern char g_lastHost[lastHostSize];  // settings `last_host`
extern int g_cfgPort;                  // settings `net_port`
extern int g_cfgDelay;                 // settings `net_delay`
extern const char* g_netHost;  // "--host" PORT ("" for `net_port`); nettest: WHERE
extern const char* g_netJoin;  // "--join" ADDRESS; nettest: ROLE
extern int g_netDelay;         // "--delay", or `net_delay` when outside 1..30
extern int g_mpStart;          // "--mp": 1 host dialog, 2 join dialog
extern uint32_t g_hiddenTest;  // "--hidden-test" frames
extern int g_virtualPads;      // "--virtual-pads" count
extern bool g_shots;           // "--shots"
extern bool g_audioOld;        // "--audio-old"
extern bool g_consoleFilter;   // cleared by "--no-console-filter"

// The start-up of the process: options, output, settings, the image, then the chosen mode.
int shell_main(int argc, char** argv);

// Every shell global back to its start value, as a process begins (the tests start each case here).
void shell_reset(void);

// The shell's modes, in the order the command line's chain and the dispatch know them.
enum ShellModeId {
  MODE_PLAY,
  MODE_INTERP,
  MODE_BOT,
  MODE_IMPORT,
  MODE_FIND_HOSTS,
  MODE_MP_SELFTEST,
  MODE_TEST_CONTROLS,
  MODE_NETTEST,
  MODE_TRACE,
  MODE_VERIFY,
  MODE_BENCH,
  MODE_WAV,
  MODE_SPRITES,
  MODE_COUNT
};

// The mode and the values start-up reads off the command line.
struct Options {
  char romPath[pathSize];
  bool romPathTooLong;
  ShellModeId mode;  // MODE_PLAY unless an option chooses another
  const char* importPath;
  uint32_t frames;
  const char* missing;        // an option given without the values it needs: their names
  const char* missingOption;  // and the option
};

// One mode: the option that chooses it, how start-up treats it and the routine that runs it.
struct ShellMode {
  const char* name;
  const char* option;  // NULL: chosen when no option names another mode
  int values;          // the option's values, all needed
  const char* what;    // their names, for the line that says what is missing
  bool play;           // a play mode: output to the log file, the picker when no image is found
  bool needsImage;     // false: runs before the image is looked for
  bool shots;          // "--shots" adds screenshots in build/shots_run/
  int (*run)(const Options* o);
  const char* folders[2];  // written into; checked before the run, stopping at the first that fails
};
extern const ShellMode shell_modes[MODE_COUNT];

void shell_parseOptions(int argc, char** argv, Options* o);
// Finds and loads the image: the "--rom" file alone, else beside the program, else in its parent.
bool shell_findImage(const Options* o);

// Forms g_base followed by a formatted name in `out`; a path that would not fit is refused (empty,
// false), never cut into another file's name.
bool shell_basePath(char* out, size_t n, const char* fmt, ...);
// Reads and checks an image into g_rom; prints why it refuses one.
bool loadRom(const char* path);
// loadRom, then a copy beside the program as "Zarnoque (USA).sfc". An accepted image that cannot be
// copied gives false with the line that says where and why in unwritten (else unwritten is "").
bool importRom(const char* path, char* unwritten = nullptr, size_t n = 0);
// A machine running the accepted image with pictures in the shell's format; ends the process when
// the machine refuses the image.
Snes* newSnes(void);
// The settings file beside the program; false when its path does not fit.
bool shell_settingsPath(char* out, size_t n);
void shell_cfgLoad(void);
// Rewrites the settings file whole; a failed save leaves the old file and says why in a line.
void cfgSave(void);
// Removes what writes cut off by a kill left beside the files this program replaces (the battery
// file, the settings, the image, the coverage files), each named in a line.
void shell_removeLeftovers(void);

// A confirmed dialog's answer as arguments: "--host PORT --delay N" or "--join ADDRESS[:PORT]".
void shell_choiceArgv(const mp_choice* mc, mp_args* out);
// The same as one text of at most n - 1 characters; takes the answer into the settings and saves them.
void choiceArgs(const mp_choice* mc, char* args, size_t n);
// The arguments of a restart: the dialog's (none after leaving, mc NULL), then the options that hold
// for the whole run ("--loopback", "--rom PATH", "--audio-old", "--no-console-filter").
void shell_restartArgs(const mp_choice* mc, mp_args* out);

// Writes buttons 0..11 of `mask` into joypad port `player` (1 or 2).
void applyButtons(Snes* snes, int player, uint16_t mask);
// FNV-1a of all of work RAM, as online play compares it.
uint32_t ramHash(Snes* snes);
