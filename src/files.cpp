// Whole-file reads and safe replacement of a file, over the C runtime and the platform part.
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Reads whole files under a size bound and replaces files through a temporary one. A replacement
// runs file_begin, writes to the stream in FileOut, then file_commit, which closes it and renames
// or removes the temporary file; file_replace does this in one call. The temporary name has one
// rule, so the clean-up functions can find what an interrupted run left. Causes of failure come
// from errno as text in the caller's buffer.
static void setWhy(char* why, size_t n, const char* text) {
  if (why && n) snprintf(why, n, "%s", text);
}

bool file_readAll(const char* path, std::vector<uint8_t>* out, size_t limit, char* why, size_t whyN) {
  out->clear();
  if (file_isFolder(path)) {
    setWhy(why, whyN, "it is a folder");
    return false;
  }
  FILE* f = file_open(path, "rb");
  if (!f) {
    int err = errno;  // callers tell a missing file from a refused one by it
    setWhy(why, whyN, strerror(err));
    errno = err;
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  bool tooLong = false;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
    // Checked before the block is added, so out never grows past limit. With limit 70000, a file
    // of 70001 bytes adds 65536, then stops at the next 4465; out keeps that first part although
    // the result is false.
    if (out->size() + n > limit) {
      tooLong = true;
      break;
    }
    out->insert(out->end(), buf, buf + n);
  }
  bool failed = ferror(f) != 0;
  // Taken before fclose, which may change errno.
  int err = errno;
  fclose(f);
  if (tooLong) {
    if (why && whyN) snprintf(why, whyN, "it holds more than %zu bytes", limit);
    return false;
  }
  if (failed) {
    setWhy(why, whyN, strerror(err));
    return false;
  }
  return true;
}

// One rule for the temporary names: written by file_begin, recognised by the clean-up at start.
static const char tempSuffix[] = ".tmp";

// snprintf returns the length it needed, so a result equal to n already means the name was cut.
bool file_tempName(const char* target, char* out, size_t n) {
  return (size_t)snprintf(out, n, "%s%s", target, tempSuffix) < n;
}

bool file_tempOf(const char* name, char* original, size_t n) {
  size_t len = strlen(name), suffix = sizeof(tempSuffix) - 1;
  // A bare ".tmp" stands for no name. "a.tmp" gives "a" and needs n of at least 2, for the
  // terminator.
  if (len <= suffix || strcmp(name + len - suffix, tempSuffix) != 0 || len - suffix >= n) return false;
  memcpy(original, name, len - suffix);
  original[len - suffix] = 0;
  return true;
}

bool file_begin(FileOut* out, const char* path, const char* mode, char* why, size_t whyN) {
  out->f = nullptr;
  if (!file_target(path, out->target, sizeof(out->target)) ||
      !file_tempName(out->target, out->temp, sizeof(out->temp))) {
    setWhy(why, whyN, "the path is too long");
    return false;
  }
  // Asked first because a POSIX rename needs write permission on the folder only and would replace
  // a read-only file.
  if (file_blocked(out->target, why, whyN)) return false;
  out->f = file_open(out->temp, mode);
  if (!out->f) {
    snprintf(why, whyN, "can't write %s: %s", out->temp, strerror(errno));
    return false;
  }
  return true;
}

bool file_commit(FileOut* out, char* why, size_t whyN) {
  // A failed write leaves its error in errno; a failed close (the last buffer) has its own.
  bool ok = ferror(out->f) == 0;
  int err = errno;
  // fclose stands first in the condition so that the stream is closed even after a failed write,
  // whose earlier error is then kept.
  if (fclose(out->f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  out->f = nullptr;
  if (!ok) {
    file_remove(out->temp);
    snprintf(why, whyN, "can't write %s: %s", out->temp, strerror(err));
    return false;
  }
  if (!file_rename(out->temp, out->target)) {
    err = errno;
    file_remove(out->temp);
    snprintf(why, whyN, "can't replace %s: %s", out->target, strerror(err));
    return false;
  }
  return true;
}

bool file_replace(const char* path, const void* data, size_t n, char* why, size_t whyN) {
  FileOut out;
  if (!file_begin(&out, path, "wb", why, whyN)) return false;
  // A short write sets the stream's error flag, which file_commit tests.
  fwrite(data, 1, n, out.f);
  return file_commit(&out, why, whyN);
}

bool file_removeLeftover(const char* path, char* removed, size_t n) {
  char target[1200];
  if (!file_target(path, target, sizeof(target)) || !file_tempName(target, removed, n)) return false;
  // The plain-file test comes first because remove also deletes an empty folder on POSIX.
  return file_isPlain(removed) && file_remove(removed);
}

bool file_canWriteIn(const char* folder, char* why, size_t whyN) {
  if (!file_isFolder(folder)) {
    setWhy(why, whyN, "the folder does not exist");
    return false;
  }
  // Only a real file tells: permissions, a read-only medium or a full disk.
  char probe[1300];
  if ((size_t)snprintf(probe, sizeof(probe), "%szrq-write-check.tmp", folder) >= sizeof(probe)) {
    setWhy(why, whyN, "the path is too long");
    return false;
  }
  FILE* f = file_open(probe, "wb");
  if (!f) {
    setWhy(why, whyN, strerror(errno));
    return false;
  }
  // The flush pushes the byte out of the C buffer, so a refusal shows here.
  bool ok = fputc(0, f) != EOF && fflush(f) == 0;
  int err = errno;
  ok = fclose(f) == 0 && ok;
  if (!ok && err == 0) err = errno;
  file_remove(probe);
  if (!ok) setWhy(why, whyN, strerror(err));
  return ok;
}

int file_writeIfChanged(const char* path, const void* data, size_t n, char* why, size_t whyN) {
  std::vector<uint8_t> old;
  // With n as the limit, a longer file fails to read and counts as changed, as a missing one does.
  if (file_readAll(path, &old, n, nullptr, 0) && old.size() == n && memcmp(old.data(), data, n) == 0) return 0;
  return file_replace(path, data, n, why, whyN) ? 1 : -1;
}
