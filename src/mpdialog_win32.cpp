// The host and join dialogs on Windows (templates 100 and 101 of zrq.rc): modal from the menu or at
// start, modeless and hidden in the menu self-test, which drives them through their procedures.
// The join dialog lists the games LAN discovery hears, refreshed by a 300 ms window timer. The
// dialogs are Unicode windows, so that an address is typed, shown and read whole in any script.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "files.h"
#include "lan.h"
#include "mpmenu.h"
#include "mpmenu_win32.h"

// Each dialog procedure fills its controls from the static state below, checks them on OK and
// leaves the answer in ch, which mp_dialog() copies out. prepare() has to run before a dialog is
// created, because WM_INITDIALOG already reads ch and last_host. While the join dialog is open,
// found mirrors the rows of its list box, so a row's index picks its game, and the search runs
// until endJoin(). Both dialogs share this state, so it serves one open dialog at a time.
enum {
  DLG_HOST = 100,
  DLG_JOIN = 101,
  ID_ADDRESS = 1003,
  ID_PORT = 1004,
  ID_DELAY = 1005,
  ID_NOTE = 1006,
  ID_COPY = 1007,
  ID_LIST = 1008,
  ID_LABEL = 1009,
  REFRESH_TIMER = 1,
};

static mp_choice ch;         // what the open dialog builds
static char last_host[64];   // the join dialog's first address
// While set, refreshList() leaves address and port alone; picking a row clears it.
static int edited;           // the user typed into the join dialog's address
static lan_game found[MP_GAMES];
static int nfound;

// Clearing ch matters to the self-test: the mode left by the host dialog cannot pass for the join
// dialog's answer.
static void prepare(int port, int delay, const char* lasthost) {
  memset(&ch, 0, sizeof(ch));
  ch.port = port;
  ch.delay = delay;
  snprintf(last_host, sizeof(last_host), "%s", lasthost ? lasthost : "");
}

// The clipboard gets its own copy of the text (as UTF-16; the system offers it to programs that
// ask for ANSI text too); a block it does not take is ours to free, and the clipboard is closed
// whatever happens.
static void copyToClipboard(HWND d, const wchar_t* text) {
  if (!OpenClipboard(d)) return;
  EmptyClipboard();
  size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block) {
    void* p = GlobalLock(block);
    if (p) {
      memcpy(p, text, bytes);
      GlobalUnlock(block);
      if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}

static INT_PTR CALLBACK host_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    char addr[64];
    int radmin = 0;
    lan_best_address(addr, sizeof(addr), &radmin);
    mp_setItemText(d, ID_ADDRESS, addr);
    mp_setItemText(d, ID_NOTE, mp_host_note(radmin));
    SetDlgItemInt(d, ID_PORT, (UINT)ch.port, FALSE);
    SetDlgItemInt(d, ID_DELAY, (UINT)ch.delay, FALSE);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wp)) {
    case ID_COPY: {
      wchar_t addr[64];
      addr[0] = 0;
      GetDlgItemTextW(d, ID_ADDRESS, addr, sizeof(addr) / sizeof(addr[0]));
      copyToClipboard(d, addr);
      return TRUE;
    }
    case IDOK: {
      unsigned port = GetDlgItemInt(d, ID_PORT, nullptr, FALSE);
      unsigned delay = GetDlgItemInt(d, ID_DELAY, nullptr, FALSE);
      const char* problem = mp_host_check(port, delay, &ch);
      if (problem) {
        mp_box(d, problem, "Host a game", MB_OK);
      } else {
        EndDialog(d, IDOK);
      }
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(d, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

static void fillFromGame(HWND d, int sel) {
  mp_setItemText(d, ID_ADDRESS, found[sel].addr);
  SetDlgItemInt(d, ID_PORT, (UINT)found[sel].port, FALSE);
}

static void refreshList(HWND d) {
  lan_game list[MP_GAMES];
  int n = lan_poll(list, MP_GAMES);
  if (mp_games_same(list, n, found, nfound)) return;
  HWND lb = GetDlgItem(d, ID_LIST);
  int sel = (int)SendMessageW(lb, LB_GETCURSEL, 0, 0);
  SendMessageW(lb, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < n; i++) {
    char row[MP_ROW_TEXT];
    wchar_t wide[MP_ROW_TEXT];
    mp_game_row(&list[i], row, sizeof(row));
    file_wideText(row, wide, MP_ROW_TEXT);
    SendMessageW(lb, LB_ADDSTRING, 0, (LPARAM)wide);
  }
  memcpy(found, list, sizeof(list[0]) * (size_t)n);
  nfound = n;
  if (n == 0) return;
  if (sel < 0 || sel >= n) sel = 0;
  SendMessageW(lb, LB_SETCURSEL, (WPARAM)sel, 0);
  if (!edited) fillFromGame(d, sel);
}

// The timer stops before the search does, so that no later tick polls a stopped search.
static void endJoin(HWND d, INT_PTR result) {
  KillTimer(d, REFRESH_TIMER);
  lan_listen_stop();
  EndDialog(d, result);
}

static INT_PTR CALLBACK join_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    mp_setItemText(d, ID_ADDRESS, last_host);
    SetDlgItemInt(d, ID_PORT, (UINT)ch.port, FALSE);
    edited = 0;
    nfound = 0;
    if (lan_listen() != 0) {
      mp_setItemText(d, ID_LABEL, "Games found: (search not available - another copy is already searching)");
    }
    SetTimer(d, REFRESH_TIMER, 300, nullptr);
    return TRUE;
  }
  if (msg == WM_TIMER) {
    refreshList(d);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  int control = LOWORD(wp), note = HIWORD(wp);
  if (control == ID_LIST && note == LBN_SELCHANGE) {
    int sel = (int)SendDlgItemMessageW(d, ID_LIST, LB_GETCURSEL, 0, 0);
    if (sel >= 0 && sel < nfound) {
      fillFromGame(d, sel);
      edited = 0;
    }
    return TRUE;
  }
  if (control == ID_LIST && note == LBN_DBLCLK) {
    PostMessageW(d, WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  if (control == ID_ADDRESS && note == EN_CHANGE) {
    if (GetFocus() != GetDlgItem(d, ID_ADDRESS)) return FALSE;
    edited = 1;
    return TRUE;
  }
  if (control == IDOK) {
    // Read longer than an address may be, so that a long one is refused rather than cut.
    char addr[256];
    mp_itemText(d, ID_ADDRESS, addr, sizeof(addr));
    unsigned port = GetDlgItemInt(d, ID_PORT, nullptr, FALSE);
    const char* problem = mp_join_check(addr, port, &ch);
    if (problem) {
      mp_box(d, problem, "Join a game", MB_OK);
    } else {
      endJoin(d, IDOK);
    }
    return TRUE;
  }
  if (control == IDCANCEL) {
    endJoin(d, 0);
    return TRUE;
  }
  return FALSE;
}

int mp_dialog(void* owner, int join, int port, int delay, const char* lasthost, mp_choice* out) {
  prepare(port, delay, lasthost);
  // SDL keeps text input, and with it the input method, on for the game window; the input method
  // then greets the dialog's first field with an empty composition, which replaces its selected text
  // (under wine the host dialog showed no address). Before play there is no game window.
  bool typing = owner && SDL_IsTextInputActive();
  if (typing) SDL_StopTextInput();
  INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(join ? DLG_JOIN : DLG_HOST), (HWND)owner,
                              join ? join_proc : host_proc, 0);
  if (typing) SDL_StartTextInput();
  if (r != IDOK) return 0;
  *out = ch;
  return 1;
}

int mp_selftest(int port, int delay) {
  prepare(port, delay, nullptr);
  HWND d = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DLG_HOST), nullptr, host_proc, 0);
  if (!d) {
    printf("host dialog: could not be created (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  char addr[256], note[720];
  mp_itemText(d, ID_ADDRESS, addr, sizeof(addr));
  mp_itemText(d, ID_NOTE, note, sizeof(note));
  unsigned shownDelay = GetDlgItemInt(d, ID_DELAY, nullptr, FALSE);
  unsigned shownPort = GetDlgItemInt(d, ID_PORT, nullptr, FALSE);
  printf("host dialog: address %s, port %u, delay %u\n  note: %s\n", addr, shownPort, shownDelay, note);
  SendMessageW(d, WM_COMMAND, IDOK, 0);
  printf("  Host pressed: mode %d (1 = host), port %d, delay %d\n", ch.mode, ch.port, ch.delay);
  bool hostFailed = ch.mode != MP_HOST || ch.port != port || ch.delay != delay || !addr[0];
  DestroyWindow(d);

  prepare(port, delay, nullptr);
  d = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DLG_JOIN), nullptr, join_proc, 0);
  if (!d) {
    printf("join dialog: could not be created (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  for (int i = 0; i < 10; i++) {
    Sleep(300);
    SendMessageW(d, WM_TIMER, REFRESH_TIMER, 0);
  }
  int n = (int)SendDlgItemMessageW(d, ID_LIST, LB_GETCOUNT, 0, 0);
  printf("join dialog: %d game(s) in the list\n", n);
  for (int i = 0; i < n; i++) {
    wchar_t wide[MP_ROW_TEXT * 2];
    char row[MP_ROW_TEXT * 6];
    // A row is never longer than the list made it, but the call writes without a bound.
    if (SendDlgItemMessageW(d, ID_LIST, LB_GETTEXTLEN, (WPARAM)i, 0) >= (LRESULT)(sizeof(wide) / sizeof(wide[0])))
      continue;
    SendDlgItemMessageW(d, ID_LIST, LB_GETTEXT, (WPARAM)i, (LPARAM)wide);
    if (!file_narrow(wide, row, sizeof(row))) continue;
    printf("  %s\n", row);
  }
  mp_itemText(d, ID_ADDRESS, addr, sizeof(addr));
  unsigned fieldPort = GetDlgItemInt(d, ID_PORT, nullptr, FALSE);
  printf("  address field: \"%s\", port field: %u\n", addr, fieldPort);
  bool joinFailed = false;
  if (addr[0]) {
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    printf("  Join pressed: mode %d (2 = join), address %s, port %d\n", ch.mode, ch.addr, ch.port);
    joinFailed = ch.mode != MP_JOIN || !ch.addr[0];
  } else {
    SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
  }
  DestroyWindow(d);
  lan_listen_stop();
  return hostFailed || joinFailed ? 1 : 0;
}
