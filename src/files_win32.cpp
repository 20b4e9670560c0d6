// The platform part of files on Windows: every name goes to the system's wide calls as UTF-16.
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win32.h"
// after windows.h, which it needs
#include <shellapi.h>

enum { wideMax = 4096 };  // characters of a name, with its terminator

static int clampCount(size_t n) { return (int)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); }

// bytes of UTF-8 (-1: up to the terminator, which is then written too) into n characters.
static int toWide(const char* utf8, int bytes, DWORD flags, wchar_t* out, size_t n) {
  return MultiByteToWideChar(CP_UTF8, flags, utf8, bytes, out, clampCount(n));
}

bool file_wide(const char* utf8, wchar_t* out, size_t n) {
  if (n == 0) return false;
  out[0] = 0;
  if (toWide(utf8, -1, MB_ERR_INVALID_CHARS, out, n) <= 0) {
    out[0] = 0;
    return false;
  }
  return true;
}

void file_wideText(const char* utf8, wchar_t* out, size_t n) {
  if (n == 0) return;
  // A byte never gives more than one UTF-16 unit, so n - 1 bytes always fit.
  size_t len = strlen(utf8);
  int bytes = (int)(len < n ? len : n - 1);
  int got = bytes > 0 ? toWide(utf8, bytes, 0, out, n - 1) : 0;
  out[got > 0 ? got : 0] = 0;
}

bool file_narrow(const wchar_t* wide, char* out, size_t n) {
  if (n == 0) return false;
  out[0] = 0;
  int len = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, clampCount(n), nullptr, nullptr);
  if (len <= 0) {
    out[0] = 0;
    return false;
  }
  return true;
}

FILE* file_open(const char* path, const char* mode) {
  wchar_t wpath[wideMax], wmode[16];
  if (!file_wide(path, wpath, wideMax) || !file_wide(mode, wmode, 16)) {
    errno = EINVAL;  // not a name the system can be given
    return nullptr;
  }
  return _wfopen(wpath, wmode);
}

bool file_remove(const char* path) {
  wchar_t wpath[wideMax];
  return file_wide(path, wpath, wideMax) && _wremove(wpath) == 0;
}

FILE* file_reopen(const char* path, const char* mode, FILE* stream) {
  wchar_t wpath[wideMax], wmode[16];
  if (!file_wide(path, wpath, wideMax) || !file_wide(mode, wmode, 16)) {
    errno = EINVAL;
    return nullptr;
  }
  return _wfreopen(wpath, wmode, stream);
}

void file_programArgs(int* argc, char*** argv) {
  int n = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!words) return;
  size_t bytes = 0;
  for (int i = 0; i < n; i++) bytes += (size_t)WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
  char** out = (char**)malloc(sizeof(char*) * (size_t)(n + 1) + bytes);
  if (!out) {
    LocalFree(words);
    return;
  }
  char* text = (char*)(out + n + 1);
  char* end = text + bytes;
  for (int i = 0; i < n; i++) {
    out[i] = text;
    if (!file_narrow(words[i], text, (size_t)(end - text))) text[0] = 0;
    text += strlen(text) + 1;
  }
  out[n] = nullptr;
  LocalFree(words);
  *argc = n;
  *argv = out;
}

bool file_target(const char* path, char* out, size_t n) { return (size_t)snprintf(out, n, "%s", path) < n; }

static DWORD attributesOf(const char* path) {
  wchar_t wpath[wideMax];
  return file_wide(path, wpath, wideMax) ? GetFileAttributesW(wpath) : INVALID_FILE_ATTRIBUTES;
}

bool file_readOnly(const char* path) {
  DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool file_blocked(const char* path, char* why, size_t n) {
  // A folder's read-only mark means nothing to Windows; what it refuses is said when the write fails.
  if (!file_readOnly(path)) return false;
  snprintf(why, n, "the file is read-only");
  return true;
}

bool file_rename(const char* from, const char* to) {
  wchar_t wfrom[wideMax], wto[wideMax];
  if (file_wide(from, wfrom, wideMax) && file_wide(to, wto, wideMax) &&
      MoveFileExW(wfrom, wto, MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  // The caller reports errno, as on the other platforms.
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

bool file_isFolder(const char* path) {
  DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool file_isPlain(const char* path) {
  DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool file_list(const char* folder, std::vector<std::string>* names) {
  names->clear();
  char pattern[wideMax];
  wchar_t wpattern[wideMax];
  if ((size_t)snprintf(pattern, sizeof(pattern), "%s*", folder) >= sizeof(pattern) ||
      !file_wide(pattern, wpattern, wideMax)) {
    return false;
  }
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(wpattern, &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    char name[wideMax];
    if (file_narrow(found.cFileName, name, sizeof(name)) && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
      names->push_back(name);
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}
