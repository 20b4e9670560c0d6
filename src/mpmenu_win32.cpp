// The shell's contact with the Windows desktop outside the game window: console and log-file set-up.
#include <cstdio>

#include "mpmenu.h"
#include "win32.h"

// A redirection to a file or a pipe, or an existing console, counts as usable.
static bool has_stdout(void) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == NULL || h == INVALID_HANDLE_VALUE) return false;
  return GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void mp_console(void) {
  if (has_stdout()) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!freopen("CONOUT$", "w", stdout)) return;
    if (!freopen("CONOUT$", "w", stderr)) return;
  }
}

void mp_logfile(const char* path) {
  if (has_stdout()) return;
  if (freopen(path, "w", stdout)) setvbuf(stdout, nullptr, _IONBF, 0);
}
