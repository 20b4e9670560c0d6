// The menu bar on Windows: a native menu bar on the SDL window whose WM_COMMAND messages reach the
// play loop as SDL system window events, its keyboard access, the standstill timer that runs inside
// the system's modal loops, and the hidden test's posted commands; with the helpers the Windows
// bodies share (boxes and control texts as UTF-16). The dialogs are in mpdialog_win32.cpp, the
// desktop services in mpdesktop_win32.cpp. Every text goes to the system as UTF-16, so that what
// lies outside the ANSI code page (a folder such as "w-José", a controller's name) survives.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "files.h"
#include "mpmenu.h"
#include "mpmenu_win32.h"

static HMENU menubar;  // the window's bar; NULL until mp_attach
static HMENU ctlmenu;  // its "&Controllers" pop-up
static mp_menu model;
static void (*standstill)(void);  // mp_on_standstill's

// A menu of the bar, a dialog, a message box and a move or size of the window each run a loop of
// the system's that dispatches this window's timer, so its procedure runs while the play loop
// stands still.
static const UINT_PTR standstillTimer = 0x5A52;

static void CALLBACK standstillTick(HWND, UINT, UINT_PTR, DWORD) {
  if (standstill) standstill();
}

void mp_on_standstill(void (*fn)(void)) { standstill = fn; }

int mp_box(HWND owner, const char* text, const char* title, UINT style) {
  wchar_t wtext[4096], wtitle[128];
  file_wideText(text, wtext, sizeof(wtext) / sizeof(wtext[0]));
  file_wideText(title, wtitle, sizeof(wtitle) / sizeof(wtitle[0]));
  return MessageBoxW(owner, wtext, wtitle, style);
}

void mp_setItemText(HWND d, int id, const char* text) {
  wchar_t wide[1024];
  file_wideText(text, wide, sizeof(wide) / sizeof(wide[0]));
  SetDlgItemTextW(d, id, wide);
}

// UTF-16 as UTF-8 in n bytes, cut where a character ends when it does not fit.
void mp_narrowCut(wchar_t* wide, char* out, size_t n) {
  size_t len = wcslen(wide);
  while (!file_narrow(wide, out, n) && len > 0) {
    len--;
    if (len > 0 && wide[len] >= 0xDC00 && wide[len] <= 0xDFFF) len--;  // a pair goes whole
    wide[len] = 0;
  }
}

void mp_itemText(HWND d, int id, char* out, size_t n) {
  wchar_t wide[1024];
  wide[0] = 0;
  GetDlgItemTextW(d, id, wide, sizeof(wide) / sizeof(wide[0]));
  mp_narrowCut(wide, out, n);
}

static void appendItem(HMENU h, UINT flags, UINT_PTR id, const char* text) {
  wchar_t wide[MP_ITEM_TEXT];
  file_wideText(text, wide, MP_ITEM_TEXT);
  AppendMenuW(h, flags, id, wide);
}

// The items of a model pop-up appended to a Win32 menu, each pop-up under it made anew.
static void appendItems(HMENU h, const mp_popup* p) {
  for (int i = 0; i < p->count; i++) {
    const mp_item* it = &p->items[i];
    if (it->type == MPI_SEPARATOR) {
      AppendMenuW(h, MF_SEPARATOR, 0, nullptr);
    } else if (it->type == MPI_POPUP) {
      HMENU sub = CreatePopupMenu();
      appendItems(sub, &model.popups[it->popup]);
      appendItem(h, MF_POPUP, (UINT_PTR)sub, it->text);
    } else {
      UINT flags = (it->checked ? MF_CHECKED : 0) | (it->grayed ? MF_GRAYED : 0);
      appendItem(h, flags, it->id, it->text);
    }
  }
}

static void fillControllers(void) {
  while (GetMenuItemCount(ctlmenu) > 0) DeleteMenu(ctlmenu, 0, MF_BYPOSITION);
  mp_slots slots;
  mp_slots_now(&slots);
  mp_build_controllers(&model, &slots);
  appendItems(ctlmenu, &model.popups[MP_CONTROLLERS]);
}

static void build_menu(int online) {
  mp_slots slots;
  mp_slots_now(&slots);
  mp_build_menu(&model, online, &slots);
  menubar = CreateMenu();
  HMENU multiplayer = CreatePopupMenu();
  appendItems(multiplayer, &model.popups[MP_MULTIPLAYER]);
  appendItem(menubar, MF_POPUP, (UINT_PTR)multiplayer, "&Multiplayer");
  ctlmenu = CreatePopupMenu();
  appendItem(menubar, MF_POPUP, (UINT_PTR)ctlmenu, "&Controllers");
}

// SDL keeps the Alt keys from the window's default handling, and with them the menu's keyboard
// access, so the window's procedure is wrapped: Alt with a letter opens the menu of that access key
// and F10 enters the bar, as in any Windows program; SDL still sees every key.
static WNDPROC sdlProc;

static LRESULT CALLBACK menuKeysProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  bool letter = (wp >= 'a' && wp <= 'z') || (wp >= 'A' && wp <= 'Z') || (wp >= '0' && wp <= '9');
  if (msg == WM_SYSCHAR && letter) return DefWindowProcW(h, msg, wp, lp);
  if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) return DefWindowProcW(h, msg, wp, lp);
  if (msg == WM_SYSKEYUP && wp == VK_F10) {
    CallWindowProcW(sdlProc, h, msg, wp, lp);
    return DefWindowProcW(h, WM_SYSCOMMAND, SC_KEYMENU, 0);
  }
  return CallWindowProcW(sdlProc, h, msg, wp, lp);
}

void* mp_attach(SDL_Window* win, int online) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
  HWND hwnd = info.info.win.window;
  SetTimer(hwnd, standstillTimer, 250, standstillTick);
  build_menu(online);
  if (ctlmenu) fillControllers();
  if (!SetMenu(hwnd, menubar)) return nullptr;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (!sdlProc) sdlProc = (WNDPROC)SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)menuKeysProc);
  return hwnd;
}

void mp_show_menu(void* hwnd, int show) {
  if (hwnd && menubar) SetMenu((HWND)hwnd, show ? menubar : nullptr);
}

void mp_refresh_controllers(void* hwnd) {
  if (!ctlmenu) return;
  fillControllers();
  if (hwnd) DrawMenuBar((HWND)hwnd);
}

int mp_event_command(const SDL_Event* e, int* player, int* choice) {
  if (e->type != SDL_SYSWMEVENT) return MP_NONE;
  const SDL_SysWMmsg* m = e->syswm.msg;
  if (!m || m->subsystem != SDL_SYSWM_WINDOWS) return MP_NONE;
  if (m->msg.win.msg != WM_COMMAND || m->msg.win.lParam != 0) return MP_NONE;
  return mp_decode(LOWORD(m->msg.win.wParam), player, choice);
}

bool mp_take_event(void* hwnd, const SDL_Event* e) { return false; }

bool mp_menu_busy(void* hwnd) { return false; }

int mp_menu_height(void* hwnd) { return 0; }

void mp_draw(void* hwnd, SDL_Texture* picture, const SDL_Rect* src, const SDL_Rect* dst) {}

static void dump_menu(HMENU m, int depth) {
  int n = GetMenuItemCount(m);
  for (int i = 0; i < n; i++) {
    wchar_t wide[240];
    MENUITEMINFOW mi;
    memset(&mi, 0, sizeof(mi));
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_FTYPE;
    mi.dwTypeData = wide;
    mi.cch = sizeof(wide) / sizeof(wide[0]);
    wide[0] = 0;
    if (!GetMenuItemInfoW(m, i, TRUE, &mi)) continue;
    if (mi.fType & MFT_SEPARATOR) continue;
    char text[3 * 240];
    mp_narrowCut(wide, text, sizeof(text));
    mp_dump_item(text, (mi.fState & MFS_CHECKED) != 0, (mi.fState & (MFS_GRAYED | MFS_DISABLED)) != 0, depth);
    if (mi.hSubMenu) dump_menu(mi.hSubMenu, depth + 1);
  }
}

void mp_post_testcmd(void* hwnd, int player, int choice) {
  HWND h = (HWND)hwnd;
  HMENU menu = GetMenu(h);
  RECT rc;
  memset(&rc, 0, sizeof(rc));
  GetClientRect(h, &rc);
  printf("window: menu bar %s, client area %ldx%ld\n", menu ? "attached" : "MISSING", (long)rc.right, (long)rc.bottom);
  if (menu) dump_menu(menu, 0);
  PostMessageW(h, WM_COMMAND, MP_ID_TEST, 0);
  if (player >= 0) PostMessageW(h, WM_COMMAND, MP_ID_CONTROLLER + 32 * player + choice, 0);
}
