// The multiplayer menu on Linux, drawn in the game window with Dear ImGui: the menu bar in a strip
// of its own above the picture, the host and join dialogs (in the game window, or in a window of
// their own before the game has one), the warning box, the hidden test's posted commands and the
// dialogs' self-test. A picked command reaches the play loop as an SDL user event, so the loop
// handles it as it handles the Windows menu's.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "lan.h"
#include "mpmenu.h"

// One window's ImGui: its context and the two backends.
struct Ui {
  SDL_Window* win;
  SDL_Renderer* ren;
  ImGuiContext* ctx;
};

static const char* const fontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};

// Leaves ui->ctx null when a backend can't start, which ui_close takes as nothing to close. The
// new context stays current on success, and mp_attach relies on that when it reads the fonts.
static bool ui_open(Ui* ui, SDL_Window* win, SDL_Renderer* ren) {
  ui->win = win;
  ui->ren = ren;
  ui->ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui->ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the menus is kept in a file
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().WindowRounding = 4;
  ImGui::GetStyle().FrameRounding = 2;
  ImFont* font = nullptr;
  for (const char* file : fontFiles) {
    // The file is probed first because ImGui asserts on a font file it can't open. The first font
    // that loads wins, and with none the built-in font is added.
    FILE* f = fopen(file, "rb");
    if (!f) continue;
    fclose(f);
    font = io.Fonts->AddFontFromFileTTF(file, 16.0f);
    if (font) break;
  }
  if (!font) io.Fonts->AddFontDefault();
  if (!ImGui_ImplSDL2_InitForSDLRenderer(win) || !ImGui_ImplSDLRenderer_Init(ren)) {
    ImGui::DestroyContext(ui->ctx);
    ui->ctx = nullptr;
    return false;
  }
  return true;
}

static void ui_close(Ui* ui) {
  if (!ui->ctx) return;
  // Both backends shut down on the current context, so this one is made current first and
  // destroyed last.
  ImGui::SetCurrentContext(ui->ctx);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(ui->ctx);
  ui->ctx = nullptr;
}

// Every frame selects its own context, since the game window and a dialog's window can each have
// one. The backends go before ImGui::NewFrame because it reads the display size, time and input
// they set.
static void ui_begin(Ui* ui) {
  ImGui::SetCurrentContext(ui->ctx);
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
}

// Draws into the renderer but does not present. drawDialog presents for itself, while mp_draw
// leaves that to its caller.
static void ui_end(Ui* ui) {
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

// A menu text as shown ("&" marks its access key; "&&" is an "&") and its access key.
static void shownText(const char* text, char* out, size_t n, char* key) {
  // n must be at least 1, as one byte is always kept for the terminator. "&Host && join" gives
  // "Host & join" with the key 'h'.
  size_t k = 0;
  *key = 0;
  for (const char* s = text; *s && k + 1 < n; s++) {
    if (*s == '&' && s[1] && s[1] != '&') {
      // The first marked letter is the key; later markers only vanish from the text. It is lower
      // case so that it compares with the key mp_take_event makes.
      if (!*key) *key = (char)tolower((unsigned char)s[1]);
      continue;
    }
    if (*s == '&') s++;
    out[k++] = *s;
  }
  out[k] = 0;
}

// Gives 0 for a text without a marker. Callers compare it with a nonzero key only, so such an item
// never matches.
static char accessKey(const char* text) {
  char shown[MP_ITEM_TEXT], key;
  shownText(text, shown, sizeof(shown), &key);
  return key;
}

// --- the menu bar ---

struct Bar {
  Ui ui;
  mp_menu model;
  bool shown;
  int openRequest;  // the bar item an access key asks to open, or -1
  int open;         // the bar item whose menu is open, or -1
  // Set by pickByKey and used by the next mp_draw, because ImGui closes a menu only from inside
  // that menu's own BeginMenu and EndMenu.
  bool closeRequest;
  float height;     // of the bar, in window coordinates
  bool held[SDL_NUM_SCANCODES];  // keys the menu took that are still down
  SDL_Texture* picture;  // the game's picture, shown dimmed behind a dialog
  SDL_Rect src, dst;
};

static Bar bar;
static bool attached;
static Uint32 commandEvent;  // the user event type that carries a command identifier

static void postCommand(int id) {
  // Zero means that no event type has been registered yet, so the command is dropped.
  if (!commandEvent) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = commandEvent;
  e.user.code = id;
  SDL_PushEvent(&e);
}

// The window must already have its renderer. Returns null without one, on a second attach, or when
// the event type or ImGui can't be had; the handle is otherwise the one static Bar.
void* mp_attach(SDL_Window* win, int online) {
  SDL_Renderer* ren = win ? SDL_GetRenderer(win) : nullptr;
  if (!ren || attached) return nullptr;
  if (!commandEvent) {
    Uint32 type = SDL_RegisterEvents(1);
    // Checked before it is stored, since a nonzero commandEvent counts as a registered type
    // everywhere else. A type once registered is kept if ui_open then fails, and a later attempt
    // uses it again.
    if (type == (Uint32)-1) return nullptr;
    commandEvent = type;
  }
  if (!ui_open(&bar.ui, win, ren)) return nullptr;
  mp_slots slots;
  mp_slots_now(&slots);
  mp_build_menu(&bar.model, online, &slots);
  bar.shown = true;
  bar.openRequest = -1;
  bar.open = -1;
  ImGuiIO& io = ImGui::GetIO();
  // The atlas is built now so that the font's size is known before any frame. The height is an
  // estimate until mp_draw measures the bar: a 16 pixel font with a frame padding of 3 gives 22.
  io.Fonts->Build();
  bar.height = io.Fonts->Fonts[0]->FontSize + ImGui::GetStyle().FramePadding.y * 2;
  attached = true;
  return &bar;
}

void mp_show_menu(void* hwnd, int show) {
  if (!hwnd) return;
  Bar* b = (Bar*)hwnd;
  b->shown = show != 0;
  // A hidden bar isn't drawn, so mp_draw would not clear this, and mp_menu_busy would go on
  // reporting an open menu.
  b->open = -1;
}

void mp_refresh_controllers(void* hwnd) {
  if (!hwnd) return;
  mp_slots slots;
  mp_slots_now(&slots);
  mp_build_controllers(&((Bar*)hwnd)->model, &slots);
}

int mp_event_command(const SDL_Event* e, int* player, int* choice) {
  if (!commandEvent || e->type != commandEvent) return MP_NONE;
  return mp_decode((unsigned)e->user.code, player, choice);
}

// In an open menu the access key of an item picks it, as on Windows.
static bool pickByKey(Bar* b, char key) {
  if (b->open < 0) return false;
  // Two steps: the open bar item names its pop-up by index, and that index selects the pop-up in
  // the model.
  const mp_popup* p = &b->model.popups[b->model.popups[MP_BAR].items[b->open].popup];
  for (int i = 0; i < p->count; i++) {
    const mp_item* it = &p->items[i];
    if (it->type != MPI_TEXT || it->grayed || accessKey(it->text) != key) continue;
    postCommand(it->id);
    // ImGui never sees a key taken here, so the menu has to be told to close.
    b->closeRequest = true;
    return true;
  }
  return false;
}

// True means the event belongs to the menu and the play loop should leave it alone. Access keys
// are tried before ImGui gets the event; a hidden bar takes nothing.
bool mp_take_event(void* hwnd, const SDL_Event* e) {
  if (!hwnd) return false;
  Bar* b = (Bar*)hwnd;
  if (!b->shown) return false;
  ImGui::SetCurrentContext(b->ui.ctx);
  if (e->type == SDL_KEYDOWN) {
    SDL_Keymod mod = (SDL_Keymod)e->key.keysym.mod;
    SDL_Keycode sym = e->key.keysym.sym;
    // Keys without a character have codes far above 127, and isalnum is defined only for small
    // values, so the range is tested first. Zero stands for no access key.
    char key = sym >= 0 && sym < 128 && isalnum((int)sym) ? (char)tolower((int)sym) : 0;
    const mp_popup* top = &b->model.popups[MP_BAR];
    bool took = false;
    if (key && (mod & KMOD_ALT) && !(mod & (KMOD_CTRL | KMOD_GUI))) {
      for (int i = 0; i < top->count && !took; i++) {
        if (accessKey(top->items[i].text) != key) continue;
        b->openRequest = i;
        took = true;
      }
    }
    if (!took && key && !(mod & (KMOD_ALT | KMOD_CTRL | KMOD_GUI))) took = pickByKey(b, key);
    if (took) {
      // Marks the key so that its release is taken too. After Alt and a letter open a menu, the
      // key-up finds held set, is taken even if the menu has closed again, and clears the mark;
      // otherwise the game would get a release without its press.
      if ((unsigned)e->key.keysym.scancode < SDL_NUM_SCANCODES) b->held[e->key.keysym.scancode] = true;
      return true;
    }
  }
  // ImGui gets every event that reaches this point, including those the game will also handle, so
  // that its mouse and key state stays current.
  ImGui_ImplSDL2_ProcessEvent(e);
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      SDL_Scancode code = e->key.keysym.scancode;
      // A key pressed while a menu is open stays the menu's until it is released, so its repeats
      // don't reach the game once the menu closes.
      bool taken = b->open >= 0 || ((unsigned)code < SDL_NUM_SCANCODES && b->held[code]);
      if ((unsigned)code < SDL_NUM_SCANCODES) b->held[code] = taken && e->type == SDL_KEYDOWN;
      return taken;
    }
    case SDL_TEXTINPUT:
      return b->open >= 0;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      // ImGui works this out when a frame begins, so the answer is that of the last frame drawn.
      return ImGui::GetIO().WantCaptureMouse;
    default:
      return false;
  }
}

bool mp_menu_busy(void* hwnd) {
  if (!hwnd) return false;
  Bar* b = (Bar*)hwnd;
  // A pending request counts as well, so the menu is busy from the key press on and not only after
  // the draw that opens it. Held keys then extend this until they are released.
  if (b->open >= 0 || b->openRequest >= 0) return true;
  for (bool down : b->held)
    if (down) return true;
  return false;
}

// In pixels of the renderer's output, while b->height is in window coordinates. On a display with
// 1200 output rows for a window 600 high, the scale is 2 and a bar of 22 takes 44. If either
// height is zero the scale is 1.
int mp_menu_height(void* hwnd) {
  if (!hwnd || !((Bar*)hwnd)->shown) return 0;
  Bar* b = (Bar*)hwnd;
  int w = 0, h = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(b->ui.win, &w, &h);
  SDL_GetRendererOutputSize(b->ui.ren, &ow, &oh);
  float scale = h > 0 && oh > 0 ? (float)oh / (float)h : 1.0f;
  return (int)(b->height * scale + 0.5f);
}

// ImGui takes the identifier from "###" onward only, and shows what stands before it.
// "&Controllers" at index 1 becomes "Controllers###item1"; the index keeps items of one menu apart
// even when their texts are equal.
static void menuLabel(const char* text, int index, char* out, size_t n) {
  char shown[MP_ITEM_TEXT], key;
  shownText(text, shown, sizeof(shown), &key);
  // A stable identifier, so that a title that changes keeps its menu open.
  snprintf(out, n, "%s###item%d", shown, index);
}

// Must run between a menu's BeginMenu and EndMenu. It calls itself for a pop-up inside the pop-up,
// and only while ImGui has that one open.
static void drawPopup(Bar* b, const mp_popup* p) {
  for (int i = 0; i < p->count; i++) {
    const mp_item* it = &p->items[i];
    char label[MP_ITEM_TEXT + 24];
    menuLabel(it->text, i, label, sizeof(label));
    if (it->type == MPI_SEPARATOR) {
      ImGui::Separator();
    } else if (it->type == MPI_POPUP) {
      if (ImGui::BeginMenu(label)) {
        drawPopup(b, &b->model.popups[it->popup]);
        ImGui::EndMenu();
      }
    } else if (ImGui::MenuItem(label, nullptr, it->checked, !it->grayed)) {
      postCommand(it->id);
    }
  }
}

void mp_draw(void* hwnd, SDL_Texture* picture, const SDL_Rect* src, const SDL_Rect* dst) {
  if (!hwnd) return;
  Bar* b = (Bar*)hwnd;
  // Stored even when the bar is hidden, because drawDialog paints this picture behind a dialog.
  // src and dst must therefore be valid in either case.
  b->picture = picture;
  b->src = *src;
  b->dst = *dst;
  if (!b->shown) return;
  ui_begin(&b->ui);
  // Found anew in each frame from the menus ImGui really shows, so a menu opened or closed with
  // the mouse is noticed too.
  int open = -1;
  if (ImGui::BeginMainMenuBar()) {
    b->height = ImGui::GetWindowSize().y;
    const mp_popup* top = &b->model.popups[MP_BAR];
    for (int i = 0; i < top->count; i++) {
      char label[MP_ITEM_TEXT + 24];
      menuLabel(top->items[i].text, i, label, sizeof(label));
      // Opened under the same label and in the same window as the BeginMenu below, so that both
      // arrive at one identifier.
      if (b->openRequest == i) ImGui::OpenPopup(label);
      if (ImGui::BeginMenu(label)) {
        open = i;
        if (b->closeRequest) ImGui::CloseCurrentPopup();
        drawPopup(b, &b->model.popups[top->items[i].popup]);
        ImGui::EndMenu();
      }
    }
    ImGui::EndMainMenuBar();
  }
  // Requests last for one frame, whether or not a menu answered them.
  b->openRequest = -1;
  b->closeRequest = false;
  b->open = open;
  ui_end(&b->ui);
}

// Works without a bar as well: it prints MISSING and a size of 0x0, and still tries to post.
void mp_post_testcmd(void* hwnd, int player, int choice) {
  Bar* b = (Bar*)hwnd;
  int w = 0, h = 0;
  if (b) SDL_GetWindowSize(b->ui.win, &w, &h);
  // The client area is what the picture has: the window below the bar's strip.
  int strip = b && b->shown ? (int)(b->height + 0.5f) : 0;
  printf("window: menu bar %s, client area %ldx%ld\n", b && b->shown ? "attached" : "MISSING", (long)w,
         (long)(h - strip));
  if (b && b->shown) mp_dump_model(&b->model, MP_BAR, 0);
  postCommand(MP_ID_TEST);
  // Each player has 32 identifiers, so player 1 with choice 3 is MP_ID_CONTROLLER + 35. A negative
  // player posts the test command alone.
  if (player >= 0) postCommand(MP_ID_CONTROLLER + 32 * player + choice);
}

void mp_message(void* owner, const char* text) {
  // The owner is the handle from mp_attach; without one the box has no parent window. The text
  // goes to standard output if no box can be shown.
  SDL_Window* win = owner ? ((Bar*)owner)->ui.win : nullptr;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Zarnoque - online play", text, win) != 0) {
    printf("%s\n(no box could be shown: %s)\n", text, SDL_GetError());
  }
}

// --- the host and join dialogs ---

static mp_choice ch;        // what the open dialog builds
static char last_host[64];  // the join dialog's first address

// Cancel is 0, which is what clearing a Dialog leaves in end, so both init functions set
// DIALOG_OPEN after their memset.
enum DialogEnd { DIALOG_OPEN = -1, DIALOG_CANCEL = 0, DIALOG_OK = 1 };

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
  // rows[i] is the text of found[i]; join_refresh replaces both together.
  char rows[MP_GAMES][MP_ROW_TEXT];
  int sel;
  // Nonzero once the user has changed the address; join_refresh then leaves address and port alone
  // until a row is chosen.
  int edited;
  bool addrActive;  // the address field had the keyboard focus in the last frame
  bool confirm;     // a double-click asks for Join in the next frame
  const char* problem;  // a check's message to show
};

// Must run before either init function, which reads the port and delay back from ch. The same ch
// later receives the accepted choice.
static void prepare(int port, int delay, const char* lasthost) {
  memset(&ch, 0, sizeof(ch));
  ch.port = port;
  ch.delay = delay;
  snprintf(last_host, sizeof(last_host), "%s", lasthost ? lasthost : "");
}

static void host_init(Dialog* d) {
  memset(d, 0, sizeof(*d));
  d->end = DIALOG_OPEN;
  int radmin = 0;
  lan_best_address(d->addr, sizeof(d->addr), &radmin);
  snprintf(d->note, sizeof(d->note), "%s", mp_host_note(radmin));
  snprintf(d->port, sizeof(d->port), "%u", (unsigned)ch.port);
  snprintf(d->delay, sizeof(d->delay), "%u", (unsigned)ch.delay);
}

static void host_ok(Dialog* d) {
  // A null result means the fields were accepted; otherwise it is the message runDialog shows
  // while the dialog stays open. The address isn't checked, as it is there only to be passed on.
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
  // Without the search the dialog still works with a typed address, so only the label changes.
  if (lan_listen() != 0) {
    snprintf(d->label, sizeof(d->label), "Games found: (search not available - another copy is already searching)");
  }
}

static void join_fill(Dialog* d, int sel) {
  snprintf(d->addr, sizeof(d->addr), "%s", d->found[sel].addr);
  snprintf(d->port, sizeof(d->port), "%u", (unsigned)d->found[sel].port);
}

static void join_refresh(Dialog* d) {
  lan_game list[MP_GAMES];
  int n = lan_poll(list, MP_GAMES);
  // An unchanged list ends here, so rows, selection and fields are touched only when the games
  // found differ.
  if (mp_games_same(list, n, d->found, d->nfound)) return;
  for (int i = 0; i < n; i++) mp_game_row(&list[i], d->rows[i], sizeof(d->rows[i]));
  memcpy(d->found, list, sizeof(list[0]) * (size_t)n);
  d->nfound = n;
  if (n == 0) {
    d->sel = -1;
    return;
  }
  // The selection is kept by position: with 2 games left, a selection of 3 goes to 0 while 1
  // stays. Having no selection also becomes the first row.
  if (d->sel < 0 || d->sel >= n) d->sel = 0;
  // A fill while the user is in the address field counts as the user's edit.
  if (d->addrActive) d->edited = 1;
  if (!d->edited) join_fill(d, d->sel);
}

static void join_select(Dialog* d, int sel) {
  if (sel < 0 || sel >= d->nfound) return;
  d->sel = sel;
  join_fill(d, sel);
  // Choosing a row overrides what was typed, and later refreshes may fill the fields again.
  d->edited = 0;
}

// Ending a join dialog goes through here so that the search started by join_init stops with it.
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
  // Aligns the pair to the right edge. With a content edge at 512 and a spacing of 8, the first
  // button starts at 512 - 216 - 8 = 288 and Cancel ends at 512.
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
  // The filter also lets signs and a decimal point through, so the text still has to pass
  // mp_field_number and the check on OK.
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
      // Two games may have the same row text; the index keeps their identifiers apart.
      ImGui::PushID(i);
      if (ImGui::Selectable(d->rows[i], d->sel == i, ImGuiSelectableFlags_AllowDoubleClick)) {
        join_select(d, i);
        // The row has just been copied into the fields, so the Join that runDialog performs before
        // the next frame uses this game.
        if (ImGui::IsMouseDoubleClicked(0)) d->confirm = true;
      }
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  ImGui::TextUnformatted("Host address (filled in when a game is found, you can type another):");
  ImGui::SetNextItemWidth(-1);
  // True only when the user changes the text, so a fill by join_fill doesn't count as an edit.
  if (ImGui::InputText("##address", d->addr, sizeof(d->addr))) d->edited = 1;
  // Asks about the item drawn last, so it must directly follow the address field.
  d->addrActive = ImGui::IsItemActive();
  numberField("Port:", "##port", d->port, sizeof(d->port));
  buttons(d, "Join");
}

// The dialog's contents are built first but reach the renderer only in ui_end, after the clear and
// the dimmed picture, and so lie on top.
static void drawDialog(Ui* ui, Dialog* d, const Bar* behind) {
  int w = 0, h = 0;
  SDL_GetWindowSize(ui->win, &w, &h);
  ui_begin(ui);
  ImGui::SetNextWindowPos(ImVec2(w * 0.5f, h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(dialogWidth, 0));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  bool open = true;
  if (ImGui::Begin(caption(d), &open, flags)) {
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    d->join ? drawJoin(d) : drawHost(d);
  }
  // ImGui needs End even when Begin returns false.
  ImGui::End();
  if (!open) dialog_cancel(d);
  SDL_SetRenderDrawColor(ui->ren, 24, 24, 32, 255);
  SDL_RenderClear(ui->ren);
  if (behind && behind->picture) {
    SDL_SetRenderDrawColor(ui->ren, 0, 0, 0, 255);
    SDL_SetTextureColorMod(behind->picture, 96, 96, 96);
    SDL_RenderCopy(ui->ren, behind->picture, &behind->src, &behind->dst);
    // The texture is the game's own, so full colour is restored or its next frames would stay
    // dimmed.
    SDL_SetTextureColorMod(behind->picture, 255, 255, 255);
  }
  ui_end(ui);
  SDL_RenderPresent(ui->ren);
}

// Events the dialog does not use wait for the play loop: controllers plugged in meanwhile, a quit.
struct Deferred {
  SDL_Event events[32];
  int count;
};

static void keep(Deferred* q, const SDL_Event* e) {
  // Room for 32 events; further ones are dropped.
  if (q->count < 32) q->events[q->count++] = *e;
}

static void runDialog(Ui* ui, Dialog* d, const Bar* behind) {
  bool inGameWindow = behind != nullptr;
  // In the game window the title names the dialog, as a dialog's own window would.
  char title[200];
  // Copied, because SDL's pointer need not outlive the title change on the next line.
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
        // In the game window a quit cancels the dialog and is then passed on to the play loop. A
        // close of the window alone, or a quit in the dialog's own window, only cancels.
        if (inGameWindow && e.type == SDL_QUIT) keep(&later, &e);
        continue;
      }
      if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
        // Pushed back only after the loop; doing it here would make SDL_PollEvent return the same
        // event again without end.
        keep(&later, &e);
        continue;
      }
      if (e.type == SDL_KEYDOWN && !e.key.repeat) {
        SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_ESCAPE) {
          dialog_cancel(d);
          continue;
        }
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER) dialog_ok(d);
      }
      ImGui::SetCurrentContext(ui->ctx);
      ImGui_ImplSDL2_ProcessEvent(&e);
    }
    if (d->confirm) {
      d->confirm = false;
      dialog_ok(d);
    }
    if (d->problem) {
      // Shown from the loop and not from the check itself, so OK by key, button or double-click
      // takes one path. The box blocks until it is dismissed.
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, d->join ? "Join a game" : "Host a game", d->problem,
                               ui->win);
      d->problem = nullptr;
    }
    if (d->end != DIALOG_OPEN) break;
    Uint32 now = SDL_GetTicks();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x40 is
    // 320 ms.
    if (d->join && now - lastRefresh >= 300) {
      lastRefresh = now;
      join_refresh(d);
    }
    drawDialog(ui, d, behind);
    SDL_Delay(10);
  }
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
  bool shown = ren && ui_open(&ui, win, ren);
  if (shown) {
    runDialog(&ui, d, nullptr);
  } else {
    printf("can't show the %s dialog: %s\n", d->join ? "join" : "host", SDL_GetError());
  }
  // Undone in reverse order: the backends need the renderer, and the renderer needs the window.
  // ui_close does nothing if ui_open failed or never ran.
  ui_close(&ui);
  if (ren) SDL_DestroyRenderer(ren);
  if (win) SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return shown;
}

// Returns 1 and fills out only when the dialog ended with OK; otherwise returns 0 and leaves out
// untouched. The dialog's state is static, so calls must not overlap.
int mp_dialog(void* owner, int join, int port, int delay, const char* lasthost, mp_choice* out) {
  prepare(port, delay, lasthost);
  static Dialog d;
  join ? join_init(&d) : host_init(&d);
  bool shown = owner ? (runDialog(&((Bar*)owner)->ui, &d, (Bar*)owner), true) : dialogAlone(&d);
  // When no window could be made the loop never ran, but join_init has already begun the search,
  // so it is ended here.
  if (d.join && d.end == DIALOG_OPEN) join_end(&d, DIALOG_CANCEL);
  if (!shown || d.end != DIALOG_OK) return 0;
  *out = ch;
  return 1;
}

// Runs the dialogs' logic without drawing them: init, refresh and OK as the buttons would call
// them. Returns 1 if either half fails, else 0.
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
  // Ten rounds of 300 ms give games on the network about 3 seconds to be heard.
  for (int i = 0; i < 10; i++) {
    SDL_Delay(300);
    join_refresh(&d);
  }
  printf("join dialog: %d game(s) in the list\n", d.nfound);
  for (int i = 0; i < d.nfound; i++) printf("  %s\n", d.rows[i]);
  printf("  address field: \"%s\", port field: %u\n", d.addr, mp_field_number(d.port));
  bool joinFailed = false;
  // No last address was passed in, so the field is filled only if a game was found. Finding none
  // is cancelled and isn't a failure.
  if (d.addr[0]) {
    join_ok(&d);
    printf("  Join pressed: mode %d (2 = join), address %s, port %d\n", ch.mode, ch.addr, ch.port);
    joinFailed = ch.mode != MP_JOIN || !ch.addr[0];
  } else {
    dialog_cancel(&d);
  }
  // A refused join_ok leaves the search running, so it is stopped here on every path.
  lan_listen_stop();
  return hostFailed || joinFailed ? 1 : 0;
}
