// Console and log-file set-up of the shell, through Win32 (or our stand-ins for it elsewhere).
#include "mpmenu.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include "winlayer.h"
#endif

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
