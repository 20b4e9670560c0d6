// The platform part of files on Windows: every name goes to the system's wide calls as UTF-16.
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "win32.h"

enum { wideMax = 4096 };  // characters of a name, with its terminator

bool file_wide(const char* utf8, wchar_t* out, size_t n) {
  if (n == 0) return false;
  out[0] = 0;
  int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, (int)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n));
  if (len <= 0) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool file_narrow(const wchar_t* wide, char* out, size_t n) {
  if (n == 0) return false;
  out[0] = 0;
  int len = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n), nullptr, nullptr);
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
