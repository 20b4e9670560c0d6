// The menu bar on Linux, drawn in the game window with Dear ImGui in a strip of its own above the
// picture, its keyboard access and the hidden test's posted commands (the host and join dialogs are
// mpdialog_posix.cpp, the desktop services mpdesktop_posix.cpp). A picked command reaches the play
// loop as an SDL user event, so the loop handles it as it handles the Windows menu's.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lan.h"
#include "mpmenu.h"
#include "mpmenu_posix.h"

static const char* const fontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};

bool mpui_open(Ui* ui, SDL_Window* win, SDL_Renderer* ren) {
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

void mpui_close(Ui* ui) {
  if (!ui->ctx) return;
  ImGui::SetCurrentContext(ui->ctx);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(ui->ctx);
  ui->ctx = nullptr;
}

void mpui_begin(Ui* ui, bool activate) {
  ImGui::SetCurrentContext(ui->ctx);
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // ImGui activates with Space alone (Return is its text-input key); the backend has just cleared
  // the navigation inputs, so this frame's activation goes in now.
  if (activate) ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 1.0f;
  ImGui::NewFrame();
}

void mpui_end(Ui* ui) {
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

static char accessKey(const char* text) {
  char shown[MP_ITEM_TEXT];
  int at;
  return mp_access(text, shown, sizeof(shown), &at);
}

// --- the menu bar ---

static Bar bar;
static bool attached;
static Uint32 commandEvent;  // the user event type that carries a command identifier

static void postCommand(int id) {
  if (!commandEvent) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = commandEvent;
  e.user.code = id;
  SDL_PushEvent(&e);
}

void* mp_attach(SDL_Window* win, int online) {
  SDL_Renderer* ren = win ? SDL_GetRenderer(win) : nullptr;
  if (!ren || attached) return nullptr;
  if (!commandEvent) {
    Uint32 type = SDL_RegisterEvents(1);
    if (type == (Uint32)-1) return nullptr;
    commandEvent = type;
  }
  if (!mpui_open(&bar.ui, win, ren)) return nullptr;
  mp_slots slots;
  mp_slots_now(&slots);
  mp_build_menu(&bar.model, online, &slots);
  bar.shown = true;
  bar.openRequest = -1;
  bar.open = -1;
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Build();
  bar.height = io.Fonts->Fonts[0]->FontSize + ImGui::GetStyle().FramePadding.y * 2;
  attached = true;
  return &bar;
}

void mp_show_menu(void* hwnd, int show) {
  if (!hwnd) return;
  Bar* b = (Bar*)hwnd;
  b->shown = show != 0;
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
  const mp_popup* p = &b->model.popups[b->model.popups[MP_BAR].items[b->open].popup];
  for (int i = 0; i < p->count; i++) {
    const mp_item* it = &p->items[i];
    if (it->type != MPI_TEXT || it->grayed || accessKey(it->text) != key) continue;
    postCommand(it->id);
    b->closeRequest = true;
    return true;
  }
  return false;
}

bool mp_take_event(void* hwnd, const SDL_Event* e) {
  if (!hwnd) return false;
  Bar* b = (Bar*)hwnd;
  if (!b->shown) return false;
  ImGui::SetCurrentContext(b->ui.ctx);
  if (e->type == SDL_KEYDOWN) {
    SDL_Keymod mod = (SDL_Keymod)e->key.keysym.mod;
    SDL_Keycode sym = e->key.keysym.sym;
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
    // Return picks the highlighted item, as on Windows; ImGui itself takes only Space for that.
    if (!took && b->open >= 0 && !e->key.repeat && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) b->activate = true;
    if (took) {
      if ((unsigned)e->key.keysym.scancode < SDL_NUM_SCANCODES) b->held[e->key.keysym.scancode] = true;
      return true;
    }
  }
  ImGui_ImplSDL2_ProcessEvent(e);
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      SDL_Scancode code = e->key.keysym.scancode;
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
      return ImGui::GetIO().WantCaptureMouse;
    default:
      return false;
  }
}

bool mp_menu_busy(void* hwnd) {
  if (!hwnd) return false;
  Bar* b = (Bar*)hwnd;
  if (b->open >= 0 || b->openRequest >= 0) return true;
  for (bool down : b->held)
    if (down) return true;
  return false;
}

int mp_menu_height(void* hwnd) {
  if (!hwnd || !((Bar*)hwnd)->shown) return 0;
  Bar* b = (Bar*)hwnd;
  int w = 0, h = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(b->ui.win, &w, &h);
  SDL_GetRendererOutputSize(b->ui.ren, &ow, &oh);
  float scale = h > 0 && oh > 0 ? (float)oh / (float)h : 1.0f;
  return (int)(b->height * scale + 0.5f);
}

// An item's text as ImGui gets it: as shown, with a stable identifier, so that a title that changes
// keeps its menu open.
struct Label {
  char id[MP_ITEM_TEXT + 24];
  char shown[MP_ITEM_TEXT];
  int at;  // the access letter's place in shown, or -1
};

static void menuLabel(const char* text, int index, Label* l) {
  mp_access(text, l->shown, sizeof(l->shown), &l->at);
  snprintf(l->id, sizeof(l->id), "%s###item%d", l->shown, index);
}

// The access letter underlined, as Windows draws it, below the label ImGui drew at `text`.
static void underline(ImDrawList* list, ImVec2 text, const Label* l, bool grayed) {
  if (l->at < 0) return;
  const char* letter = l->shown + l->at;
  const char* end = letter + 1;
  while ((*end & 0xC0) == 0x80) end++;  // the rest of a UTF-8 character
  float x0 = text.x + ImGui::CalcTextSize(l->shown, letter).x;
  float x1 = x0 + ImGui::CalcTextSize(letter, end).x;
  float y = floorf(text.y + ImGui::GetFont()->Ascent) + 1.0f;
  ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text, grayed ? ImGui::GetStyle().DisabledAlpha : 1.0f);
  list->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + 1.0f), colour);
}

// Where ImGui draws an item's label: at the cursor in a menu; in the bar half an item spacing to the
// right, on the line the bar aligns to its frame padding.
static ImVec2 labelAt(bool inBar) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  if (inBar) {
    const ImGuiStyle& style = ImGui::GetStyle();
    at.x += floorf(style.ItemSpacing.x * 0.5f);
    at.y += style.FramePadding.y;
  }
  return at;
}

static void drawPopup(Bar* b, const mp_popup* p) {
  for (int i = 0; i < p->count; i++) {
    const mp_item* it = &p->items[i];
    if (it->type == MPI_SEPARATOR) {
      ImGui::Separator();
      continue;
    }
    Label label;
    menuLabel(it->text, i, &label);
    // An open pop-up draws into its own window, so the underline's window is taken first.
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImVec2 at = labelAt(false);
    if (it->type == MPI_POPUP) {
      bool open = ImGui::BeginMenu(label.id);
      underline(list, at, &label, false);
      if (open) {
        drawPopup(b, &b->model.popups[it->popup]);
        ImGui::EndMenu();
      }
      continue;
    }
    bool picked = ImGui::MenuItem(label.id, nullptr, it->checked, !it->grayed);
    underline(list, at, &label, it->grayed);
    if (picked) postCommand(it->id);
  }
}

void mp_draw(void* hwnd, SDL_Texture* picture, const SDL_Rect* src, const SDL_Rect* dst) {
  if (!hwnd) return;
  Bar* b = (Bar*)hwnd;
  b->picture = picture;
  b->src = *src;
  b->dst = *dst;
  if (!b->shown) return;
  // A Return seen while a menu was open, between two frames, picks its highlighted item.
  mpui_begin(&b->ui, b->activate && b->open >= 0);
  b->activate = false;
  int open = -1;
  if (ImGui::BeginMainMenuBar()) {
    b->height = ImGui::GetWindowSize().y;
    const mp_popup* top = &b->model.popups[MP_BAR];
    for (int i = 0; i < top->count; i++) {
      Label label;
      menuLabel(top->items[i].text, i, &label);
      if (b->openRequest == i) ImGui::OpenPopup(label.id);
      ImDrawList* list = ImGui::GetWindowDrawList();
      ImVec2 at = labelAt(true);
      bool shown = ImGui::BeginMenu(label.id);
      underline(list, at, &label, false);
      if (shown) {
        open = i;
        if (b->closeRequest) ImGui::CloseCurrentPopup();
        drawPopup(b, &b->model.popups[top->items[i].popup]);
        ImGui::EndMenu();
      }
    }
    ImGui::EndMainMenuBar();
  }
  b->openRequest = -1;
  b->closeRequest = false;
  b->open = open;
  mpui_end(&b->ui);
}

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
  if (player >= 0) postCommand(MP_ID_CONTROLLER + 32 * player + choice);
}
