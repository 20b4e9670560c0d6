// The host and join dialogs on Linux, drawn with Dear ImGui in the game window (the picture dimmed
// behind them) or, before the game has one, in a window of their own; and the dialogs' self-test.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "lan.h"
#include "mpmenu.h"
#include "mpmenu_posix.h"

// --- the host and join dialogs ---

static mp_choice ch;        // what the open dialog builds
static char last_host[64];  // the join dialog's first address
static void (*standstill)(void);  // called in every pass of a dialog's loop, which holds the play loop

void mp_on_standstill(void (*fn)(void)) { standstill = fn; }

// Shared between the thread that shows the box and the one that calls standstill, hence atomic.
static SDL_atomic_t boxOpen;

// Reads standstill without a null check: showProblem starts this thread only when one is set.
static int standstillWhileBox(void*) {
  while (SDL_AtomicGet(&boxOpen)) {
    standstill();
    SDL_Delay(50);
  }
  return 0;
}

// SDL's message box runs a loop of its own that nothing can hook, so a thread calls standstill
// until it closes; the loop it stands in for touches nothing meanwhile.
static void showProblem(const char* title, const char* text, SDL_Window* win) {
  // Set before the thread starts, which would otherwise read 0 and end at once.
  SDL_AtomicSet(&boxOpen, 1);
  SDL_Thread* t = standstill ? SDL_CreateThread(standstillWhileBox, "standstill", nullptr) : nullptr;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, win);
  SDL_AtomicSet(&boxOpen, 0);
  // Waiting here keeps standstill from running on two threads once the dialog's loop calls it
  // again.
  if (t) SDL_WaitThread(t, nullptr);
}

enum DialogEnd { DIALOG_OPEN = -1, DIALOG_CANCEL = 0, DIALOG_OK = 1 };

// One state for both dialogs. Ports and delay stay text while they are edited and become numbers
// only when OK is checked.
struct Dialog {
  bool join;
  int end;  // DialogEnd
  // host
  char note[240];
  char delay[16];
  // both
  char addr[64];
  char port[16];
  // join
  char label[100];
  lan_game found[MP_GAMES];
  int nfound;
  // rows[i] is the text of found[i]; only the first nfound entries of both count.
  char rows[MP_GAMES][MP_ROW_TEXT];
  // Index into found, or -1 while no game is listed.
  int sel;
  // Set by typing an address, cleared by picking a row; while set, a refresh leaves both fields
  // alone.
  int edited;
  bool addrActive;  // the address field had the keyboard focus in the last frame
  bool confirm;     // a double-click asks for Join in the next frame
  const char* problem;  // a check's message to show
};

// Has to run before host_init or join_init, which take their first values from ch and last_host.
// The cleared mode also lets the self-test notice a check that accepted nothing.
static void prepare(int port, int delay, const char* lasthost) {
  memset(&ch, 0, sizeof(ch));
  ch.port = port;
  ch.delay = delay;
  snprintf(last_host, sizeof(last_host), "%s", lasthost ? lasthost : "");
}

static void host_init(Dialog* d) {
  memset(d, 0, sizeof(*d));
  // The memset left 0, which is DIALOG_CANCEL: without this line the dialog's loop would end
  // before its first pass.
  d->end = DIALOG_OPEN;
  int radmin = 0;
  lan_best_address(d->addr, sizeof(d->addr), &radmin);
  snprintf(d->note, sizeof(d->note), "%s", mp_host_note(radmin));
  snprintf(d->port, sizeof(d->port), "%u", (unsigned)ch.port);
  snprintf(d->delay, sizeof(d->delay), "%u", (unsigned)ch.delay);
}

// A refused value leaves end at DIALOG_OPEN, so the dialog stays up with the user's text and
// runDialog shows the message. The address field is not read: editing it changes only what Copy
// takes.
static void host_ok(Dialog* d) {
  d->problem = mp_host_check(mp_field_number(d->port), mp_field_number(d->delay), &ch);
  if (!d->problem) d->end = DIALOG_OK;
}

static void join_init(Dialog* d) {
  memset(d, 0, sizeof(*d));
  d->join = true;
  d->end = DIALOG_OPEN;
  snprintf(d->addr, sizeof(d->addr), "%s", last_host);
  snprintf(d->port, sizeof(d->port), "%u", (unsigned)ch.port);
  snprintf(d->label, sizeof(d->label), "Games found on your network and Radmin VPN:");
  d->sel = -1;
  // A failed search changes only the label; an address can still be typed and joined.
  if (lan_listen() != 0) {
    snprintf(d->label, sizeof(d->label), "Games found: (search not available - another copy is already searching)");
  }
}

static void join_fill(Dialog* d, int sel) {
  snprintf(d->addr, sizeof(d->addr), "%s", d->found[sel].addr);
  snprintf(d->port, sizeof(d->port), "%u", (unsigned)d->found[sel].port);
}

// Takes over the current list of games. While the user has not edited the address, the fields
// follow the selected row, so the first game found replaces the last host's address.
static void join_refresh(Dialog* d) {
  lan_game list[MP_GAMES];
  int n = lan_poll(list, MP_GAMES);
  if (mp_games_same(list, n, d->found, d->nfound)) return;
  for (int i = 0; i < n; i++) mp_game_row(&list[i], d->rows[i], sizeof(d->rows[i]));
  memcpy(d->found, list, sizeof(list[0]) * (size_t)n);
  d->nfound = n;
  // With the list empty the fields keep their text, so a game that has just vanished can still be
  // tried.
  if (n == 0) {
    d->sel = -1;
    return;
  }
  // The selection is kept by index. With row 2 selected and the list down to one game, 2 >= 1
  // moves it to row 0.
  if (d->sel < 0 || d->sel >= n) d->sel = 0;
  // A fill while the user is in the address field counts as the user's edit.
  if (d->addrActive) d->edited = 1;
  if (!d->edited) join_fill(d, d->sel);
}

static void join_select(Dialog* d, int sel) {
  if (sel < 0 || sel >= d->nfound) return;
  d->sel = sel;
  join_fill(d, sel);
  d->edited = 0;
}

// Accepting and cancelling a join both pass through here, so the search stops with the dialog. A
// refused join does not, and the list goes on updating.
static void join_end(Dialog* d, int end) {
  lan_listen_stop();
  d->end = end;
}

static void join_ok(Dialog* d) {
  d->problem = mp_join_check(d->addr, mp_field_number(d->port), &ch);
  if (!d->problem) join_end(d, DIALOG_OK);
}

static void dialog_ok(Dialog* d) { d->join ? join_ok(d) : host_ok(d); }

static const char* caption(const Dialog* d) {
  return d->join ? "Multiplayer - Join a game" : "Multiplayer - Host a game";
}

static void dialog_cancel(Dialog* d) {
  if (d->join)
    join_end(d, DIALOG_CANCEL);
  else
    d->end = DIALOG_CANCEL;
}

static const float dialogWidth = 520;

static void buttons(Dialog* d, const char* ok) {
  ImGui::Spacing();
  float w = 108;
  // Right-aligns the pair: with the right edge at 512 and a spacing of 8, OK starts at 512 - 216 -
  // 8 = 288 and Cancel at 404.
  ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 2 * w - ImGui::GetStyle().ItemSpacing.x);
  if (ImGui::Button(ok, ImVec2(w, 0))) dialog_ok(d);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(w, 0))) dialog_cancel(d);
}

static void numberField(const char* text, const char* id, char* buf, size_t n) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine(200);
  ImGui::SetNextItemWidth(120);
  // The decimal filter also lets signs and a point through, so the text still needs the check made
  // on OK.
  ImGui::InputText(id, buf, n, ImGuiInputTextFlags_CharsDecimal);
}

static void drawHost(Dialog* d) {
  ImGui::PushTextWrapPos(dialogWidth - 20);
  ImGui::TextUnformatted("You are player 1. Your partner joins as player 2 (the game's own 2-player Team mode).");
  ImGui::Spacing();
  ImGui::TextUnformatted("Your address (give it to your partner):");
  ImGui::SetNextItemWidth(dialogWidth - 150);
  ImGui::InputText("##address", d->addr, sizeof(d->addr));
  ImGui::SameLine();
  if (ImGui::Button("Copy", ImVec2(-1, 0))) SDL_SetClipboardText(d->addr);
  ImGui::TextUnformatted(d->note);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  numberField("Port:", "##port", d->port, sizeof(d->port));
  numberField("Input delay (frames):", "##delay", d->delay, sizeof(d->delay));
  buttons(d, "Host");
}

static void drawJoin(Dialog* d) {
  ImGui::TextUnformatted(d->label);
  if (ImGui::BeginListBox("##games", ImVec2(-1, 6 * ImGui::GetTextLineHeightWithSpacing()))) {
    for (int i = 0; i < d->nfound; i++) {
      // Rows with equal text would otherwise share one ImGui ID.
      ImGui::PushID(i);
      if (ImGui::Selectable(d->rows[i], d->sel == i, ImGuiSelectableFlags_AllowDoubleClick)) {
        // Fills the fields first, so a double-click joins the game under the pointer.
        join_select(d, i);
        if (ImGui::IsMouseDoubleClicked(0)) d->confirm = true;
      }
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  ImGui::TextUnformatted("Host address (filled in when a game is found, you can type another):");
  ImGui::SetNextItemWidth(-1);
  if (ImGui::InputText("##address", d->addr, sizeof(d->addr))) d->edited = 1;
  // Refers to the item drawn last, so it has to directly follow the address field.
  d->addrActive = ImGui::IsItemActive();
  numberField("Port:", "##port", d->port, sizeof(d->port));
  buttons(d, "Join");
}

static void drawDialog(Ui* ui, Dialog* d, const Bar* behind) {
  int w = 0, h = 0;
  SDL_GetWindowSize(ui->win, &w, &h);
  mpui_begin(ui, false);
  ImGui::SetNextWindowPos(ImVec2(w * 0.5f, h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(dialogWidth, 0));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  bool open = true;
  if (ImGui::Begin(caption(d), &open, flags)) {
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    d->join ? drawJoin(d) : drawHost(d);
  }
  // ImGui wants End after every Begin, even one that returned false.
  ImGui::End();
  if (!open) dialog_cancel(d);
  SDL_SetRenderDrawColor(ui->ren, 24, 24, 32, 255);
  SDL_RenderClear(ui->ren);
  if (behind && behind->picture) {
    SDL_SetRenderDrawColor(ui->ren, 0, 0, 0, 255);
    // Dims to 96/255, about 38%: a channel of 200 shows as 75. The texture belongs to the bar, so
    // full brightness is put back after the copy.
    SDL_SetTextureColorMod(behind->picture, 96, 96, 96);
    SDL_RenderCopy(ui->ren, behind->picture, &behind->src, &behind->dst);
    SDL_SetTextureColorMod(behind->picture, 255, 255, 255);
  }
  mpui_end(ui);
  SDL_RenderPresent(ui->ren);
}

// Events the dialog does not use wait for the play loop: controllers plugged in meanwhile, a quit.
struct Deferred {
  SDL_Event events[32];
  int count;
};

// Holds up to 32 events; later ones are dropped.
static void keep(Deferred* q, const SDL_Event* e) {
  if (q->count < 32) q->events[q->count++] = *e;
}

static void runDialog(Ui* ui, Dialog* d, const Bar* behind) {
  bool inGameWindow = behind != nullptr;
  // In the game window the title names the dialog, as a dialog's own window would.
  char title[200];
  // Copied, because SDL's pointer does not outlive the title change on the next line.
  snprintf(title, sizeof(title), "%s", SDL_GetWindowTitle(ui->win));
  SDL_SetWindowTitle(ui->win, caption(d));
  Deferred later = {};
  Uint32 lastRefresh = SDL_GetTicks();
  while (d->end == DIALOG_OPEN) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      bool close = e.type == SDL_QUIT ||
                   (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
      if (close) {
        dialog_cancel(d);
        // In the game window a quit closes the dialog and then reaches the play loop too; in a
        // window of its own it only cancels the dialog.
        if (inGameWindow && e.type == SDL_QUIT) keep(&later, &e);
        continue;
      }
      if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
        keep(&later, &e);
        continue;
      }
      // Repeats are left out, so a Return key held down does not accept the dialog or bring the
      // same message up again and again.
      if (e.type == SDL_KEYDOWN && !e.key.repeat) {
        SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_ESCAPE) {
          dialog_cancel(d);
          continue;
        }
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER) dialog_ok(d);
      }
      // The SDL backend feeds whichever context is current.
      ImGui::SetCurrentContext(ui->ctx);
      ImGui_ImplSDL2_ProcessEvent(&e);
    }
    if (d->confirm) {
      d->confirm = false;
      dialog_ok(d);
    }
    if (d->problem) {
      showProblem(d->join ? "Join a game" : "Host a game", d->problem, ui->win);
      d->problem = nullptr;
    }
    if (d->end != DIALOG_OPEN) break;
    if (standstill) standstill();
    Uint32 now = SDL_GetTicks();
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFF00 to 0x64 is 356 ms,
    // which is due.
    if (d->join && now - lastRefresh >= 300) {
      lastRefresh = now;
      join_refresh(d);
    }
    drawDialog(ui, d, behind);
    SDL_Delay(10);
  }
  // Pushed back only after the loop: any earlier, SDL_PollEvent above would hand them straight
  // back.
  for (int i = 0; i < later.count; i++) SDL_PushEvent(&later.events[i]);
  if (inGameWindow) SDL_SetWindowTitle(ui->win, title);
}

// Before the game has a window, the dialog gets one of its own.
static bool dialogAlone(Dialog* d) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    printf("can't show the %s dialog: %s\n", d->join ? "join" : "host", SDL_GetError());
    return false;
  }
  SDL_Window* win = SDL_CreateWindow(caption(d), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, (int)dialogWidth + 40,
                                     d->join ? 380 : 320, 0);
  SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
  Ui ui = {};
  bool shown = ren && mpui_open(&ui, win, ren);
  if (shown) {
    runDialog(&ui, d, nullptr);
  } else {
    printf("can't show the %s dialog: %s\n", d->join ? "join" : "host", SDL_GetError());
  }
  // Runs even when mpui_open failed or was never called, so it has to accept a zeroed Ui. The
  // renderer goes before its window.
  mpui_close(&ui);
  if (ren) SDL_DestroyRenderer(ren);
  if (win) SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return shown;
}

// Returns 1 and fills out only when the dialog was accepted; a cancel and a dialog that could not
// be shown both give 0 and leave out untouched.
int mp_dialog(void* owner, int join, int port, int delay, const char* lasthost, mp_choice* out) {
  prepare(port, delay, lasthost);
  static Dialog d;
  join ? join_init(&d) : host_init(&d);
  bool shown = owner ? (runDialog(&((Bar*)owner)->ui, &d, (Bar*)owner), true) : dialogAlone(&d);
  // The dialog's loop took the releases of the keys that opened it: else the menu holds the game.
  if (owner) memset(((Bar*)owner)->held, 0, sizeof(((Bar*)owner)->held));
  // Still open here means the dialog was never shown, so its loop could not stop the search that
  // join_init began.
  if (d.join && d.end == DIALOG_OPEN) join_end(&d, DIALOG_CANCEL);
  if (!shown || d.end != DIALOG_OK) return 0;
  *out = ch;
  return 1;
}

// Runs both dialogs' logic without a window, through the functions the buttons call. Returns 1 if
// either part failed, else 0.
int mp_selftest(int port, int delay) {
  static Dialog d;
  prepare(port, delay, nullptr);
  host_init(&d);
  unsigned shownPort = mp_field_number(d.port), shownDelay = mp_field_number(d.delay);
  printf("host dialog: address %s, port %u, delay %u\n  note: %s\n", d.addr, shownPort, shownDelay, d.note);
  char addr[64];
  snprintf(addr, sizeof(addr), "%s", d.addr);
  host_ok(&d);
  printf("  Host pressed: mode %d (1 = host), port %d, delay %d\n", ch.mode, ch.port, ch.delay);
  bool hostFailed = ch.mode != MP_HOST || ch.port != port || ch.delay != delay || !addr[0];

  prepare(port, delay, nullptr);
  join_init(&d);
  // Ten refreshes 300 ms apart, the dialog's own pace, give hosts about three seconds to be heard.
  for (int i = 0; i < 10; i++) {
    SDL_Delay(300);
    join_refresh(&d);
  }
  printf("join dialog: %d game(s) in the list\n", d.nfound);
  for (int i = 0; i < d.nfound; i++) printf("  %s\n", d.rows[i]);
  printf("  address field: \"%s\", port field: %u\n", d.addr, mp_field_number(d.port));
  bool joinFailed = false;
  // No last host was passed, so an address here came from a found game. Finding none is not a
  // failure.
  if (d.addr[0]) {
    join_ok(&d);
    printf("  Join pressed: mode %d (2 = join), address %s, port %d\n", ch.mode, ch.addr, ch.port);
    joinFailed = ch.mode != MP_JOIN || !ch.addr[0];
  } else {
    dialog_cancel(&d);
  }
  // Needed when join_ok refused the address and left the search running; otherwise it is a second
  // stop, which lan_listen_stop has to accept.
  lan_listen_stop();
  return hostFailed || joinFailed ? 1 : 0;
}
