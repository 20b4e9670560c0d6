// Files as the shell and our tools read and write them: whole-file reads with a size bound, and a
// replacement that never leaves a damaged file behind. The platform's part (renames, links,
// permissions) lives in files_posix.cpp and files_win32.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The platform's separator after a folder name.
#ifdef _WIN32
#define PATH_SEP "\\"
#else
#define PATH_SEP "/"
#endif

// Every name handed to the system passes through these two: UTF-8 text, which the Windows body
// turns into UTF-16 for the system's wide calls (the narrow ones read the ANSI code page, in which
// most names cannot be written).
FILE* file_open(const char* path, const char* mode);
bool file_remove(const char* path);
// freopen with the name as file_open takes it.
FILE* file_reopen(const char* path, const char* mode, FILE* stream);
// The program's own arguments as UTF-8, as every name in the program is: on Windows read again from
// the system's wide command line (main is handed them in the ANSI code page), elsewhere left as
// they are. What it makes lives for the whole run.
void file_programArgs(int* argc, char*** argv);
#ifdef _WIN32
// UTF-8 to UTF-16 in n characters; false (out empty) when the text is not UTF-8 or does not fit.
bool file_wide(const char* utf8, wchar_t* out, size_t n);
// The same for a text to show rather than a name: what is not UTF-8 shows as U+FFFD, and a text
// too long for out is cut.
void file_wideText(const char* utf8, wchar_t* out, size_t n);
// UTF-16 to UTF-8 in n bytes; false (out empty) when it does not fit.
bool file_narrow(const wchar_t* wide, char* out, size_t n);
#endif

// Reads the whole file at `path` into `out`. False when it cannot be opened or read, or holds more
// than `limit` bytes; `why` (when given) then holds the cause.
bool file_readAll(const char* path, std::vector<uint8_t>* out, size_t limit, char* why = nullptr,
                  size_t whyN = 0);

// Replaces the file at `path` by `n` bytes: written to a temporary file beside the real file (the
// target, when `path` is a symbolic link) and renamed over it only when complete. A file that exists
// but is not writable is left alone. False with the cause in `why` when anything failed; the old
// file is then as it was.
bool file_replace(const char* path, const void* data, size_t n, char* why, size_t whyN);

// The same for a file written piece by piece: file_begin opens the temporary file (mode "wb", or
// "w" for text) as `f`, file_commit closes it and puts it in place when every write went through,
// else removes it. Both give false with the cause in `why`; the old file is then as it was.
struct FileOut {
  FILE* f;
  char target[1200];
  char temp[1204];
};
bool file_begin(FileOut* out, const char* path, const char* mode, char* why, size_t whyN);
bool file_commit(FileOut* out, char* why, size_t whyN);

// The temporary name under which a replacement of `target` is written.
bool file_tempName(const char* target, char* out, size_t n);
// Whether `name` is a temporary name; `original` then holds the name it stands for.
bool file_tempOf(const char* name, char* original, size_t n);
// Removes the temporary file that a replacement of `path` left when it was cut off (a plain file,
// never a folder or a link). True when there was one; `removed` then names it.
bool file_removeLeftover(const char* path, char* removed, size_t n);

// Writes `n` bytes to `path` unless the file already holds exactly them, so that an unchanged
// output is not built again: 1 written, 0 unchanged, -1 failed with the cause in `why`.
int file_writeIfChanged(const char* path, const void* data, size_t n, char* why, size_t whyN);

// Whether a file can be made in `folder` (given with its separator): false with the cause in `why`.
bool file_canWriteIn(const char* folder, char* why, size_t whyN);

// Platform part.
// The file a write to `path` really changes: the final target of a symbolic link, else `path`.
bool file_target(const char* path, char* out, size_t n);
// True when `path` exists and is marked read-only or cannot be written by this user.
bool file_readOnly(const char* path);
// What keeps a file at `path` (no link) from being replaced, before anything is written: its file
// system mounted read-only, the file read-only, its folder read-only. False when nothing does;
// true with the cause in `why`.
bool file_blocked(const char* path, char* why, size_t n);
// Renames `from` over `to` in one step.
bool file_rename(const char* from, const char* to);
// Whether `path` names a folder.
bool file_isFolder(const char* path);
// Whether `path` names a plain file itself (no folder, no link).
bool file_isPlain(const char* path);
// The names in `folder` (given with its separator), without "." and ".."; false when it cannot be read.
bool file_list(const char* folder, std::vector<std::string>* names);
