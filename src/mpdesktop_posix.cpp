// The shell's contact with the Linux desktop outside the game window: the warning box, the image
// picker (the desktop's file chooser), the restart of the program, and the console and log-file
// set-up. A program started from a terminal already writes there, so there is no console to attach
// to.
#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files.h"
#include "mpmenu.h"
#include "mpmenu_posix.h"

extern char** environ;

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
  if (file_reopen(path, "w", stdout)) setvbuf(stdout, nullptr, _IONBF, 0);
}

// A box with OK and Cancel (Return and Escape); true for OK. Without a desktop the text goes to the
// output and the answer is Cancel.
static bool askOkCancel(const char* title, const char* text) {
  static const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
  };
  SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION, nullptr, title, text, 2, buttons, nullptr};
  int answer = 0;
  if (SDL_ShowMessageBox(&box, &answer) != 0) {
    printf("%s\n(no box could be shown: %s)\n", text, SDL_GetError());
    return false;
  }
  return answer == 1;
}

enum ChooserResult { CHOOSER_PICKED, CHOOSER_CANCELLED, CHOOSER_MISSING };

// Runs a file chooser that prints the picked path on its output. A path that does not fit in out
// counts as cancelled, with a line that says so.
static ChooserResult runChooser(const char* const* argv, char* out, int n) {
  int fds[2];
  if (pipe(fds) != 0) return CHOOSER_MISSING;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid;
  int r = posix_spawnp(&pid, argv[0], &actions, nullptr, (char* const*)argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (r != 0) {
    close(fds[0]);
    return CHOOSER_MISSING;
  }
  int len = 0;
  bool tooLong = false;
  char buf[512];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof(buf))) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (ssize_t i = 0; i < got; i++) {
      if (len < n - 1)
        out[len++] = buf[i];
      else
        tooLong = true;
    }
  }
  close(fds[0]);
  out[len] = 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (len > 0 && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = 0;
  if (tooLong) {
    printf("the picked file's path is longer than %d characters\n", n - 1);
    out[0] = 0;
    return CHOOSER_CANCELLED;
  }
  bool picked = WIFEXITED(status) && WEXITSTATUS(status) == 0 && len > 0;
  if (!picked) out[0] = 0;
  return picked ? CHOOSER_PICKED : CHOOSER_CANCELLED;
}

// A program of that name in one of the folders of PATH, as posix_spawnp would find it.
static bool onPath(const char* name) {
  const char* path = getenv("PATH");
  if (!path) return false;
  for (const char* dir = path;; dir++) {
    const char* end = strchr(dir, ':');
    size_t len = end ? (size_t)(end - dir) : strlen(dir);
    char file[4096];
    // An empty entry is the working folder.
    if (snprintf(file, sizeof(file), "%.*s%s%s", (int)len, dir, len ? "/" : "", name) < (int)sizeof(file) &&
        access(file, X_OK) == 0)
      return true;
    if (!end) return false;
    dir = end;
  }
}

// Without a file chooser the user learns at once how to give the image, rather than after agreeing to
// pick a file that cannot be picked.
static void noChooser(void) {
  const char* text =
      "No file chooser was found (zenity or kdialog).\n\nStart Zarnoque with --rom PATH to play your ROM where it "
      "is, or once with --import PATH to copy it into the game folder.";
  printf("%s\n", text);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Zarnoque", text, nullptr);
}

int mp_ask_rom(char* out, int n) {
  if (!onPath("zenity") && !onPath("kdialog")) {
    noChooser();
    return 0;
  }
  if (!askOkCancel("Zarnoque",
                   "Zarnoque needs your own game ROM.\n\nPick your Zarnoque (USA) ROM file (.sfc or .smc).\nIt is "
                   "checked and copied into the game folder.")) {
    return 0;
  }
  out[0] = 0;
  static const char* const zenity[] = {"zenity",
                                       "--file-selection",
                                       "--title=Pick your Zarnoque (USA) ROM",
                                       "--file-filter=SNES ROM (*.sfc, *.smc) | *.sfc *.smc *.SFC *.SMC",
                                       "--file-filter=All files | *",
                                       nullptr};
  static const char* const kdialog[] = {"kdialog",
                                        "--title",
                                        "Pick your Zarnoque (USA) ROM",
                                        "--getopenfilename",
                                        ".",
                                        "*.sfc *.smc *.SFC *.SMC|SNES ROM (*.sfc, *.smc)\n*|All files",
                                        nullptr};
  ChooserResult r = runChooser(zenity, out, n);
  if (r == CHOOSER_MISSING) r = runChooser(kdialog, out, n);
  if (r == CHOOSER_PICKED) return 1;
  // Found on PATH but not startable after all.
  if (r == CHOOSER_MISSING) noChooser();
  return 0;
}

int mp_relaunch(const mp_args* args, char* why, size_t n) {
  char path[4096];
  ssize_t len = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (len <= 0 || (size_t)len >= sizeof(path) - 1) {
    snprintf(why, n, "the program's own path is not known: %s", len < 0 ? strerror(errno) : "too long");
    return 0;
  }
  path[len] = 0;
  if (args->full) {
    snprintf(why, n, "too many arguments");
    return 0;
  }
  const char* argv[MP_ARGS_MAX + 2];
  argv[0] = path;
  for (int i = 0; i <= args->argc; i++) argv[i + 1] = args->argv[i];
  pid_t pid;
  int r = posix_spawn(&pid, path, nullptr, nullptr, (char* const*)argv, environ);
  if (r != 0) {
    snprintf(why, n, "%s: %s", path, strerror(r));
    return 0;
  }
  return 1;
}

void mp_message(void* owner, const char* text) {
  SDL_Window* win = owner ? ((Bar*)owner)->ui.win : nullptr;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Zarnoque - online play", text, win) != 0) {
    printf("%s\n(no box could be shown: %s)\n", text, SDL_GetError());
  }
}
