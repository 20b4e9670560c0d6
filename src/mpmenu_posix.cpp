// The shell's contact with the desktop outside the game window on Linux: console and log-file set-up.
// A program started from a terminal already writes there, so there is no console to attach to.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "mpmenu.h"

// A terminal, a file, a pipe or a socket is somewhere to write; a closed descriptor or a device such
// as /dev/null (a desktop launch) is not, and the log file is written instead.
static bool has_stdout(void) {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
  return isatty(STDOUT_FILENO) != 0;
}

void mp_console(void) {}

void mp_logfile(const char* path) {
  if (has_stdout()) return;
  if (freopen(path, "w", stdout)) setvbuf(stdout, nullptr, _IONBF, 0);
}
