// The shell's contact with the Windows desktop outside the game window: the warning box, the image
// picker, the restart by CreateProcessW, and the console and log-file set-up. Every name and text
// goes to the system as UTF-16 through the files layer's conversion.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "files.h"
#include "mpmenu.h"
#include "mpmenu_win32.h"
// after windows.h, which it needs
#include <commdlg.h>

void mp_message(void* owner, const char* text) {
  mp_box((HWND)owner, text, "Zarnoque - online play", MB_OK | MB_ICONWARNING);
}

int mp_ask_rom(char* out, int n) {
  int answer = mp_box(nullptr,
                      "Zarnoque needs your own game ROM.\n\nPick your Zarnoque (USA) ROM file (.sfc or "
                      ".smc).\nIt is checked and copied into the game folder.",
                      "Zarnoque", MB_OKCANCEL | MB_ICONINFORMATION);
  if (answer != IDOK) return 0;
  out[0] = 0;
  static wchar_t picked[4096];
  picked[0] = 0;
  OPENFILENAMEW ofn;
  memset(&ofn, 0, sizeof(ofn));
  ofn.lStructSize = sizeof(ofn);
  ofn.lpstrFilter = L"SNES ROM (*.sfc;*.smc)\0*.sfc;*.smc\0All files\0*.*\0";
  ofn.lpstrFile = picked;
  ofn.nMaxFile = sizeof(picked) / sizeof(picked[0]);
  ofn.lpstrTitle = L"Pick your Zarnoque (USA) ROM";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&ofn)) return 0;
  // A path cut to fit would name another file; it counts as cancelled, as on Linux.
  if (!file_narrow(picked, out, (size_t)n)) {
    printf("the picked file's path is longer than %d bytes\n", n - 1);
    return 0;
  }
  return 1;
}

// The system's words for an error code, without the line end it comes with.
static void systemText(DWORD code, char* out, size_t n) {
  wchar_t wide[512];
  DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, wide,
                             sizeof(wide) / sizeof(wide[0]), nullptr);
  while (len > 0 && (wide[len - 1] == L'\n' || wide[len - 1] == L'\r' || wide[len - 1] == L' ')) wide[--len] = 0;
  out[0] = 0;
  if (len > 0) mp_narrowCut(wide, out, n);
  if (!out[0]) snprintf(out, n, "error %lu", (unsigned long)code);
}

int mp_relaunch(const mp_args* args, char* why, size_t n) {
  wchar_t wpath[1024];
  char path[3 * 1024];
  DWORD len = GetModuleFileNameW(nullptr, wpath, sizeof(wpath) / sizeof(wpath[0]));
  if (len == 0 || len >= sizeof(wpath) / sizeof(wpath[0]) || !file_narrow(wpath, path, sizeof(path))) {
    snprintf(why, n, "the program's own path is not known or too long");
    return 0;
  }
  char cmd[2048];
  wchar_t wcmd[2048];
  if (!mp_command_line(path, args, cmd, sizeof(cmd), why, n)) return 0;
  if (!file_wide(cmd, wcmd, sizeof(wcmd) / sizeof(wcmd[0]))) {
    snprintf(why, n, "the command line is not UTF-8 text");
    return 0;
  }
  STARTUPINFOW si;
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(nullptr, wcmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    char text[300];
    systemText(GetLastError(), text, sizeof(text));
    snprintf(why, n, "%s: %s", path, text);
    return 0;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 1;
}

// A redirection to a file or a pipe, or an existing console, counts as usable.
static bool has_stdout(void) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == NULL || h == INVALID_HANDLE_VALUE) return false;
  return GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void mp_console(void) {
  if (has_stdout()) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!file_reopen("CONOUT$", "w", stdout)) return;
    if (!file_reopen("CONOUT$", "w", stderr)) return;
  }
}

void mp_logfile(const char* path) {
  if (has_stdout()) return;
  if (file_reopen(path, "w", stdout)) setvbuf(stdout, nullptr, _IONBF, 0);
}
