// The Win32 stand-ins on POSIX: a standard handle is its file descriptor, typed by fstat.
#include "winlayer.h"

#include <sys/stat.h>
#include <unistd.h>

HANDLE GetStdHandle(DWORD which) {
  int fd = which == STD_OUTPUT_HANDLE ? STDOUT_FILENO : -1;
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return (HANDLE)(intptr_t)(fd + 1);  // descriptor 0 must not look like NULL
}

DWORD GetFileType(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (fstat((int)(intptr_t)handle - 1, &st) != 0) return FILE_TYPE_UNKNOWN;
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL AttachConsole(DWORD process) { return 0; }
