// The multiplayer menu module, which holds two jobs, with the same commands, identifiers and MP_*
// results on every system:
// - the window's menu bar ("&Multiplayer", "&Controllers") and its dialogs: the bar and its commands
//   in mpmenu_win32.cpp (a native Win32 menu) and mpmenu_posix.cpp (drawn in the game window with
//   Dear ImGui); the host and join dialogs and their self-test in mpdialog_win32.cpp and
//   mpdialog_posix.cpp;
// - the desktop services the shell uses outside the game's picture: the warning box, the image
//   picker, the restart with new arguments, and where standard output goes, in mpdesktop_win32.cpp
//   and mpdesktop_posix.cpp.
// What both systems share is plain data and lives in mpmenu.cpp: the menu model, the command decode,
// the dialogs' checks, the restart's arguments and command line. Shell thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct SDL_Texture;
struct SDL_Rect;
union SDL_Event;

// What a menu command asks of the play loop (mp_event_command); MP_HOST and MP_JOIN are also the
// modes of a confirmed dialog.
enum { MP_NONE = 0, MP_HOST = 1, MP_JOIN = 2, MP_LEAVE = 3, MP_CONTROLLER = 4, MP_TESTCMD = 5 };

// Command identifiers. A Controllers item is MP_ID_CONTROLLER + 32 x player + choice (choice 0
// automatic, 1 keyboard, 2 + k controller slot k); information items carry 0.
enum {
  MP_ID_HOST = 2001,
  MP_ID_JOIN = 2002,
  MP_ID_LEAVE = 2003,
  MP_ID_CONTROLLER = 2100,
  MP_ID_TEST = 2999,
};

// The answer of a confirmed dialog.
struct mp_choice {
  int mode;       // MP_HOST or MP_JOIN; 0 until confirmed
  int port;       // 1..65535
  int delay;      // host: 1..30; join: as given
  char addr[64];  // join: the host as typed or picked, maybe with ":port"; host: empty
};

// --- the bar and its dialogs (mpmenu_<system>.cpp; mp_dialog and mp_selftest in mpdialog_<system>.cpp) ---

// Attaches the menu bar to the game window; the handle the other calls take, or NULL when there is
// none (the game then runs without menus). online: the bar gets "&Leave and play offline".
void* mp_attach(SDL_Window* win, int online);
// Hides the bar (desktop full screen) or shows it again.
void mp_show_menu(void* hwnd, int show);
// Rebuilds the Controllers menu from the players' choices and the controller slots.
void mp_refresh_controllers(void* hwnd);
// A window event that is a command of the bar: its MP_* value (player index and choice written for
// MP_CONTROLLER only); MP_NONE for every other event.
int mp_event_command(const SDL_Event* e, int* player, int* choice);
// The menu's own use of a window event (keys and mouse while a menu is open); true: the game
// ignores it. Native menus take their events before the window sees them, so there it is false.
bool mp_take_event(void* hwnd, const SDL_Event* e);
// True while a menu drawn in the window holds the keyboard (open, or a key it took still held): the
// game then runs no frames, as it runs none while a native menu is open.
bool mp_menu_busy(void* hwnd);
// Height in output pixels of the window's strip that the menu bar takes above the picture (0 when
// the bar is hidden or lies outside the window's client area).
int mp_menu_height(void* hwnd);
// fn is called, at least every 250 ms, from inside every loop of the menu layer that keeps the play
// loop from running: a dialog and its message box (on Linux from a thread while SDL's box runs), and
// on Windows a menu of the bar and a move or size of the window (a window timer, which also fires in
// the play loop's own event handling). NULL: nothing is called. It lives where those loops are:
// mpmenu_win32.cpp (the timer) and mpdialog_posix.cpp.
void mp_on_standstill(void (*fn)(void));
// Draws what the menu layer shows over the window's picture (the src part of the texture at dst),
// just before it is presented; the picture is kept to show behind a dialog in the window.
void mp_draw(void* hwnd, SDL_Texture* picture, const SDL_Rect* src, const SDL_Rect* dst);
// The host (join 0) or join dialog, modal; owner is the game window's handle or NULL. 1 with *out
// filled when confirmed, else 0 and *out untouched.
int mp_dialog(void* owner, int join, int port, int delay, const char* lasthost, mp_choice* out);
// Prints the menu bar and posts the test command (and, for player >= 0, that Controllers command).
void mp_post_testcmd(void* hwnd, int player, int choice);
// Drives both dialogs without a user and prints what they show; 0 when both behaved.
int mp_selftest(int port, int delay);

// --- the desktop services (mpdesktop_<system>.cpp; mp_args_* are plain data in mpmenu.cpp) ---

// A warning box titled "Zarnoque - online play"; works before SDL starts.
void mp_message(void* owner, const char* text);
// Asks the user for the cartridge image; 1 with its path in out, 0 when cancelled or impossible.
int mp_ask_rom(char* out, int n);
// Sends standard output and standard error to the parent process's console when standard output
// has no usable target.
void mp_console(void);
// Sends standard output to the file `path`, unbuffered, when standard output has no usable target.
void mp_logfile(const char* path);

// The arguments of a restart, the program itself not included.
enum { MP_ARGS_MAX = 16, MP_ARGS_TEXT = 4096 };
struct mp_args {
  int argc;
  const char* argv[MP_ARGS_MAX + 1];  // NULL after the last
  char text[MP_ARGS_TEXT];            // the arguments' characters
  size_t used;
  bool full;  // an argument did not fit and was left out
};
void mp_args_clear(mp_args* a);
bool mp_args_add(mp_args* a, const char* arg);
// Starts the program again with these arguments; 1 when the new process runs, else 0 with the
// cause in why.
int mp_relaunch(const mp_args* args, char* why, size_t n);

// --- plain data of both jobs, the same on every system (mpmenu.cpp) ---

// A command identifier as an MP_* value; player and choice are written for MP_CONTROLLER only.
int mp_decode(unsigned id, int* player, int* choice);

// The menu bar as data: the bar, its two pop-ups and each player's pop-up.
enum { MPI_TEXT, MPI_SEPARATOR, MPI_POPUP };
enum { MP_BAR, MP_MULTIPLAYER, MP_CONTROLLERS, MP_PLAYER1, MP_PLAYER2, MP_POPUPS };
enum { MP_ITEMS = 12, MP_ITEM_TEXT = 200, MP_SOURCE_TEXT = 160 };
struct mp_item {
  uint8_t type;
  bool checked, grayed;
  uint16_t id;    // 0 for pop-ups and information items
  int8_t popup;   // MPI_POPUP: its index in mp_menu.popups
  char text[MP_ITEM_TEXT];
};
struct mp_popup {
  int count;
  mp_item items[MP_ITEMS];
};
struct mp_menu {
  mp_popup popups[MP_POPUPS];
};
// The names of the occupied controller slots (NULL for an empty one).
struct mp_slots {
  const char* names[8];
};

// The slots as the controls see them now.
void mp_slots_now(mp_slots* s);
// The whole bar, built once per run.
void mp_build_menu(mp_menu* m, int online, const mp_slots* s);
// The Controllers pop-up and the players' pop-ups again.
void mp_build_controllers(mp_menu* m, const mp_slots* s);
// What a player really uses, as the pop-up's title shows it.
void mp_describe(int player, const mp_slots* s, char* out, size_t n);
// Prints a pop-up and, indented, the pop-ups under it, as the menu self-test shows a menu.
void mp_dump_model(const mp_menu* m, int popup, int depth);
// One printed line of a menu dump (nothing for a separator).
void mp_dump_item(const char* text, bool checked, bool grayed, int depth);
// A menu text as it is shown: "&" marks the access key, whose letter is drawn underlined, and "&&"
// shows one "&". The shown text goes to out; *at is the access letter's place in it (-1 when there
// is none). Returns the access key in lower case, or 0.
char mp_access(const char* text, char* out, size_t n, int* at);

// The dialogs' checks. A field's number as the dialogs read it: unsigned decimal digits, 0 when
// empty or unreadable.
unsigned mp_field_number(const char* text);
// Host: a port outside 1..65535 gives the message to show; else the choice, delay held in 1..30.
const char* mp_host_check(unsigned port, unsigned delay, mp_choice* ch);
// What a host address may hold, the one rule of the join dialog and of the restart's command line:
// an empty address or one with a blank, a tab or a quote gives mp_text_address; another control
// character or text that is not UTF-8 mp_text_address_chars; NULL when it can be used and carried.
const char* mp_address_problem(const char* addr);
// Join: the address rule, then an address longer than 63 bytes gives mp_text_address_long; the port
// that is used (the address's own after a colon, else the field) outside 1..65535 the port message.
const char* mp_join_check(const char* addr, unsigned port, mp_choice* ch);
extern const char* const mp_text_port;           // "The port must be between 1 and 65535."
extern const char* const mp_text_address;        // "Type the host's address, ..."
extern const char* const mp_text_address_long;   // "The host's address is too long: ..."
extern const char* const mp_text_address_chars;  // "The host's address holds a control character ..."
// Whether a text is UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool mp_utf8(const char* text);
// The host dialog's note about the address shown.
const char* mp_host_note(int radmin);

// The join dialog's list. It counts as unchanged, and is not rebuilt, when the same games are listed
// with the same address, port and joined count.
struct lan_game;
enum { MP_GAMES = 16, MP_ROW_TEXT = 160 };
bool mp_games_same(const lan_game* a, int na, const lan_game* b, int nb);
// A row of the list: name, address, Radmin mark, players.
void mp_game_row(const lan_game* g, char* out, size_t n);

// The Windows command line of a restart, in UTF-8: the program's path in quotes, then each
// argument, quoted where the runtime's parser (and CommandLineToArgvW) needs it. A join address
// that the address rule refuses, an argument that is not UTF-8, or a line longer than n - 1 bytes,
// is refused (false, the cause in why).
bool mp_command_line(const char* program, const mp_args* args, char* out, size_t n, char* why, size_t whyn);
