// The platform part of files on POSIX systems.
#include "files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Names are bytes here; the system takes them as they are.
FILE* file_open(const char* path, const char* mode) { return fopen(path, mode); }

bool file_remove(const char* path) { return remove(path) == 0; }

FILE* file_reopen(const char* path, const char* mode, FILE* stream) { return freopen(path, mode, stream); }

void file_programArgs(int* argc, char*** argv) {}

bool file_target(const char* path, char* out, size_t n) {
  // realpath follows every link; a dangling link names the file a write would create.
  char resolved[PATH_MAX];
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (realpath(path, resolved)) return (size_t)snprintf(out, n, "%s", resolved) < n;
    ssize_t len = readlink(path, resolved, sizeof(resolved) - 1);
    if (len > 0) {
      resolved[len] = 0;
      if (resolved[0] == '/') return (size_t)snprintf(out, n, "%s", resolved) < n;
      const char* slash = strrchr(path, '/');
      int dir = slash ? (int)(slash - path + 1) : 0;
      return (size_t)snprintf(out, n, "%.*s%s", dir, path, resolved) < n;
    }
  }
  return (size_t)snprintf(out, n, "%s", path) < n;
}

static bool noWriteBits(const struct stat* st) { return (st->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool file_readOnly(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  // Without write permission bits the file is read-only for its owner's intent, even to root.
  return noWriteBits(&st) || access(path, W_OK) != 0;
}

bool file_blocked(const char* path, char* why, size_t n) {
  char folder[PATH_MAX];
  const char* slash = strrchr(path, '/');
  if (slash) {
    snprintf(folder, sizeof(folder), "%.*s", (int)(slash - path + 1), path);
  } else {
    snprintf(folder, sizeof(folder), "./");
  }
  // The cause a user can act on: the medium first, then the file, then its folder.
  if (access(folder, W_OK) != 0 && errno == EROFS) {
    snprintf(why, n, "the file system of %s is read-only", folder);
    return true;
  }
  if (file_readOnly(path)) {
    snprintf(why, n, "the file is read-only");
    return true;
  }
  struct stat st;
  // As for a file, a folder without write permission bits is kept read-only even to root.
  if (stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && (noWriteBits(&st) || access(folder, W_OK | X_OK) != 0)) {
    snprintf(why, n, "the folder %s is read-only", folder);
    return true;
  }
  return false;
}

bool file_rename(const char* from, const char* to) { return rename(from, to) == 0; }

bool file_isFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_isPlain(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool file_list(const char* folder, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(folder);
  if (!dir) return false;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  }
  closedir(dir);
  return true;
}
