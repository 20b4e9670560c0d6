// The parts of the multiplayer menu that are plain data, shared by every system's body: the menu
// bar as a model built from the players' choices and the controller slots, the command decode, the
// dialogs' checks and the Windows command line of a restart.
#include "mpmenu.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "controls.h"
#include "lan.h"

const char* const mp_text_port = "The port must be between 1 and 65535.";
const char* const mp_text_address = "Type the host's address, or wait for the game to appear in the list.";
const char* const mp_text_address_long =
    "The host's address is too long: it may hold 63 bytes (a letter outside A to Z takes two or three).";
const char* const mp_text_address_chars = "The host's address holds a control character or text that is not UTF-8.";

int mp_decode(unsigned id, int* player, int* choice) {
  // The subtraction is unsigned, so an id below MP_ID_CONTROLLER wraps to a huge value and one
  // comparison covers both ends. Example: 2135 gives 35, so player 1, choice 3, which is slot 1.
  if (id - MP_ID_CONTROLLER < 64) {
    *player = (int)(id - MP_ID_CONTROLLER) / 32;
    *choice = (int)(id - MP_ID_CONTROLLER) % 32;
    return MP_CONTROLLER;
  }
  switch (id) {
    case MP_ID_HOST: return MP_HOST;
    case MP_ID_JOIN: return MP_JOIN;
    case MP_ID_LEAVE: return MP_LEAVE;
    case MP_ID_TEST: return MP_TESTCMD;
    default: return MP_NONE;
  }
}

// --- the menu model ---

static mp_item* addItem(mp_popup* p, uint8_t type, uint16_t id, const char* fmt, ...) {
  // A full pop-up drops the item and returns nullptr, so callers test the result unless they know
  // that the item fits.
  if (p->count >= MP_ITEMS) return nullptr;
  mp_item* it = &p->items[p->count++];
  memset(it, 0, sizeof(*it));
  it->type = type;
  it->id = id;
  it->popup = -1;
  va_list args;
  va_start(args, fmt);
  vsnprintf(it->text, sizeof(it->text), fmt, args);
  va_end(args);
  return it;
}

static void addPopup(mp_popup* p, int popup, const char* text) {
  // The text goes through "%s" because a title can hold a controller's name, and a percent sign in
  // it must not be read as a format.
  mp_item* it = addItem(p, MPI_POPUP, 0, "%s", text);
  if (it) it->popup = (int8_t)popup;
}

static void addSeparator(mp_popup* p) { addItem(p, MPI_SEPARATOR, 0, "%s", ""); }

static void addInfo(mp_popup* p, const char* text) {
  mp_item* it = addItem(p, MPI_TEXT, 0, "%s", text);
  if (it) it->grayed = true;
}

void mp_slots_now(mp_slots* s) {
  for (int k = 0; k < 8; k++) s->names[k] = controls_padName(k);
}

static uint8_t occupied(const mp_slots* s) {
  // Bit k stands for slot k: names in slots 0 and 2 give 5.
  uint8_t bits = 0;
  for (int k = 0; k < 8; k++)
    if (s->names[k]) bits |= 1 << k;
  return bits;
}

void mp_describe(int player, const mp_slots* s, char* out, size_t n) {
  bool keyboard = false;
  int pad = -1;
  controls_resolveSlots(occupied(s), player, &keyboard, &pad);
  // The cast turns the preset -1 into a large number, so "no pad" fails the same test as an index
  // past the last slot.
  const char* name = (unsigned)pad < 8 ? s->names[pad] : nullptr;
  const InputSource& in = g_playerInput[player & 1];
  // Holding the text to 159 characters leaves room for the 12-character "Player &1:  " prefix in
  // the MP_ITEM_TEXT title.
  if (n > MP_SOURCE_TEXT) n = MP_SOURCE_TEXT;
  if (name)
    snprintf(out, n, "%sController %d (%s)", keyboard ? "keyboard + " : "", pad + 1, name);
  else if (keyboard)
    snprintf(out, n, "keyboard");
  else if (in.kind == SRC_PAD)
    snprintf(out, n, "Controller %d (not connected)", in.pad + 1);
  else
    snprintf(out, n, "no controller");
}

static void buildPlayer(mp_popup* p, int player, const mp_slots* s) {
  const InputSource& in = g_playerInput[player];
  uint16_t base = (uint16_t)(MP_ID_CONTROLLER + 32 * player);
  // The results of addItem are used unchecked below. That holds because the most rows possible are
  // two fixed choices, a separator and eight slots, 11 of MP_ITEMS (12); further rows need a check
  // or a larger limit.
  p->count = 0;
  mp_item* it = addItem(p, MPI_TEXT, base,
                        player == 0 ? "Automatic: keyboard + the first free controller"
                                    : "Automatic: the next free controller");
  it->checked = in.kind == SRC_AUTO;
  it = addItem(p, MPI_TEXT, base + 1, "Keyboard");
  it->checked = in.kind == SRC_KEYBOARD;
  addSeparator(p);
  int listed = 0;
  for (int k = 0; k < 8; k++) {
    // A chosen slot stays listed while it is empty, so the player's choice still shows a check
    // mark.
    bool chosen = in.kind == SRC_PAD && in.pad == k;
    if (!s->names[k] && !chosen) continue;
    it = addItem(p, MPI_TEXT, (uint16_t)(base + 2 + k), "Controller %d: %s", k + 1,
                 s->names[k] ? s->names[k] : "(not connected)");
    it->checked = chosen;
    listed++;
  }
  if (listed == 0) addInfo(p, "(no controller connected)");
}

void mp_build_controllers(mp_menu* m, const mp_slots* s) {
  mp_popup* c = &m->popups[MP_CONTROLLERS];
  // Items are appended at count, so it must return to 0 or a refresh would add the rows a second
  // time.
  c->count = 0;
  for (int player = 0; player < 2; player++) {
    buildPlayer(&m->popups[MP_PLAYER1 + player], player, s);
    char source[MP_SOURCE_TEXT];
    mp_describe(player, s, source, sizeof(source));
    char title[MP_ITEM_TEXT];
    snprintf(title, sizeof(title), "Player &%d:  %s", player + 1, source);
    addPopup(c, MP_PLAYER1 + player, title);
  }
  addSeparator(c);
  addInfo(c, "Online: both choices control your own player");
}

void mp_build_menu(mp_menu* m, int online, const mp_slots* s) {
  // Zeroing also resets the counts of the bar and the Multiplayer pop-up, which nothing else here
  // does.
  memset(m, 0, sizeof(*m));
  mp_popup* bar = &m->popups[MP_BAR];
  addPopup(bar, MP_MULTIPLAYER, "&Multiplayer");
  addPopup(bar, MP_CONTROLLERS, "&Controllers");
  mp_popup* mp = &m->popups[MP_MULTIPLAYER];
  addItem(mp, MPI_TEXT, MP_ID_HOST, "&Host a game...");
  addItem(mp, MPI_TEXT, MP_ID_JOIN, "&Join a game...");
  if (online) {
    addSeparator(mp);
    addItem(mp, MPI_TEXT, MP_ID_LEAVE, "&Leave and play offline");
  }
  mp_build_controllers(m, s);
}

void mp_dump_item(const char* text, bool checked, bool grayed, int depth) {
  printf("  %*s%s %s%s\n", 2 * depth, "", checked ? "[x]" : "   ", text, grayed ? "  (grey)" : "");
}

void mp_dump_model(const mp_menu* m, int popup, int depth) {
  const mp_popup* p = &m->popups[popup];
  for (int i = 0; i < p->count; i++) {
    const mp_item* it = &p->items[i];
    if (it->type == MPI_SEPARATOR) continue;
    mp_dump_item(it->text, it->checked, it->grayed, depth);
    // The recursion ends because the built pop-ups refer only to higher indexes: the bar to 1 and
    // 2, Controllers to 3 and 4.
    if (it->type == MPI_POPUP) mp_dump_model(m, it->popup, depth + 1);
  }
}

char mp_access(const char* text, char* out, size_t n, int* at) {
  size_t k = 0;
  char key = 0;
  *at = -1;
  if (n == 0) return 0;
  for (const char* s = text; *s && k + 1 < n; s++) {
    if (s[0] == '&' && s[1] && s[1] != '&') {
      if (!key) {
        key = (char)tolower((unsigned char)s[1]);
        *at = (int)k;
      }
      continue;
    }
    // "&&" shows one "&"; a last "&" with nothing to mark shows as it is.
    if (s[0] == '&' && s[1] == '&') s++;
    out[k++] = *s;
  }
  out[k] = 0;
  return key;
}

// --- the dialogs' checks ---

unsigned mp_field_number(const char* text) {
  while (*text == ' ') text++;
  if (*text < '0' || *text > '9') return 0;
  unsigned long long v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    v = v * 10 + (unsigned)(*text - '0');
    // Testing after each digit keeps v far below the 64-bit limit however long the text is;
    // 4294967296 already gives 0.
    if (v > 0xFFFFFFFFull) return 0;
  }
  while (*text == ' ') text++;
  return *text ? 0 : (unsigned)v;
}

const char* mp_host_check(unsigned port, unsigned delay, mp_choice* ch) {
  if (port < 1 || port > 65535) return mp_text_port;
  ch->port = (int)port;
  ch->mode = MP_HOST;
  // The clamp works on the unsigned value before the cast: 0 becomes 1 and 45 becomes 30.
  ch->delay = delay < 1 ? 1 : (delay > 30 ? 30 : (int)delay);
  return nullptr;
}

// The length of the UTF-8 sequence that starts at s (1 to 4), or 0 when none does: overlong forms,
// UTF-16 surrogates and code points past U+10FFFF are not UTF-8, and the wide calls refuse them.
static int utf8Sequence(const unsigned char* s) {
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4) return 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  if (s[1] < lo || s[1] > hi) return 0;
  for (int i = 2; i < n; i++)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return n;
}

bool mp_utf8(const char* text) {
  for (const unsigned char* s = (const unsigned char*)text; *s;) {
    int n = utf8Sequence(s);
    if (n == 0) return false;
    s += n;
  }
  return true;
}

const char* mp_address_problem(const char* addr) {
  // Nothing in it may split or quote the argument it becomes, for the runtime's parser or a user's
  // shell alike.
  if (!addr[0] || strpbrk(addr, " \t\"'")) return mp_text_address;
  if (!mp_utf8(addr)) return mp_text_address_chars;
  for (const unsigned char* s = (const unsigned char*)addr; *s; s++) {
    // C0 controls, DEL, and the C1 controls U+0080..U+009F (C2 80..C2 9F)
    if (*s < 0x20 || *s == 0x7F || (*s == 0xC2 && s[1] < 0xA0)) return mp_text_address_chars;
  }
  return nullptr;
}

const char* mp_join_check(const char* addr, unsigned port, mp_choice* ch) {
  size_t len = strlen(addr);
  const char* problem = mp_address_problem(addr);
  if (problem) return problem;
  if (len >= sizeof(ch->addr)) return mp_text_address_long;
  const char* colon = strrchr(addr, ':');
  if (colon == addr) return mp_text_address;
  // A port given with the address is the one used, so the port field then does not matter.
  unsigned used = colon ? mp_field_number(colon + 1) : port;
  if (colon && !colon[1]) used = 0;
  if (used < 1 || used > 65535) return mp_text_port;
  ch->port = (int)used;
  ch->mode = MP_JOIN;
  memcpy(ch->addr, addr, len + 1);
  return nullptr;
}

const char* mp_host_note(int radmin) {
  return radmin ? "Radmin VPN found: your partner will see this game in the Join list."
                : "No Radmin VPN found: this is your network address. A partner on another network needs "
                  "Radmin VPN or a forwarded TCP port.";
}

bool mp_games_same(const lan_game* a, int na, const lan_game* b, int nb) {
  if (na != nb) return false;
  // Games are compared position by position, so the same games in another order count as changed.
  for (int i = 0; i < na; i++) {
    if (strcmp(a[i].addr, b[i].addr) || a[i].port != b[i].port || a[i].joined != b[i].joined) return false;
  }
  return true;
}

void mp_game_row(const lan_game* g, char* out, size_t n) {
  if (n > MP_ROW_TEXT) n = MP_ROW_TEXT;
  snprintf(out, n, "%s  -  %s%s  -  %d of %d players", g->name, g->addr, g->radmin ? " (Radmin)" : "", g->joined,
           g->total);
}

// --- restart arguments ---

void mp_args_clear(mp_args* a) {
  a->argc = 0;
  a->argv[0] = nullptr;
  a->used = 0;
  a->full = false;
}

bool mp_args_add(mp_args* a, const char* arg) {
  size_t len = strlen(arg);
  // Once set, full stays set even if a shorter argument fits later, so an incomplete list remains
  // recognisable.
  if (a->argc >= MP_ARGS_MAX || a->used + len + 1 > sizeof(a->text)) {
    a->full = true;
    return false;
  }
  // argv points into this structure's own text, so a plain copy of an mp_args would still point
  // into the original.
  char* at = a->text + a->used;
  memcpy(at, arg, len + 1);
  a->used += len + 1;
  a->argv[a->argc++] = at;
  a->argv[a->argc] = nullptr;
  return true;
}

// Appends one argument as the C runtime's parser reads it back: in quotes when it holds a blank, a
// tab or a quote or is empty; a quote and the backslashes before it (or before the closing quote)
// escaped. False when it does not fit.
static bool appendQuoted(char* out, size_t n, size_t* len, const char* arg, bool always) {
  bool quote = always || !*arg || strpbrk(arg, " \t\"");
  char buf[8192];
  size_t k = 0;
  auto put = [&](char c) {
    if (k < sizeof(buf)) buf[k] = c;
    // k keeps counting past the end of buf, so the size test after the loop sees the true length.
    k++;
  };
  if (quote) put('"');
  for (const char* s = arg;; s++) {
    size_t slashes = 0;
    // Backslashes are held back until the next character is known, since they are doubled only
    // before a quote mark. A quoted argument ending in one backslash therefore ends in two before
    // the closing quote.
    while (*s == '\\') {
      slashes++;
      s++;
    }
    if (!*s) {
      for (size_t i = 0; i < (quote ? 2 * slashes : slashes); i++) put('\\');
      break;
    }
    if (*s == '"') {
      // One backslash before a quote becomes three: two for the backslash itself and one to escape
      // the quote.
      for (size_t i = 0; i < 2 * slashes + 1; i++) put('\\');
    } else {
      for (size_t i = 0; i < slashes; i++) put('\\');
    }
    put(*s);
  }
  if (quote) put('"');
  // Nothing is written to out unless the whole argument and its terminator fit.
  if (k > sizeof(buf) || *len + k + 1 > n) return false;
  memcpy(out + *len, buf, k);
  *len += k;
  out[*len] = 0;
  return true;
}

bool mp_command_line(const char* program, const mp_args* args, char* out, size_t n, char* why, size_t whyn) {
  size_t len = 0;
  if (n) out[0] = 0;
  bool fits = n > 0 && appendQuoted(out, n, &len, program, true);
  for (int i = 0; fits && i < args->argc; i++) {
    const char* a = args->argv[i];
    // The join dialog's own rule: what it let through is carried whole, and nothing else.
    const char* problem = i > 0 && !strcmp(args->argv[i - 1], "--join") ? mp_address_problem(a) : nullptr;
    if (problem) {
      snprintf(why, whyn, "the host address \"%s\" cannot be used: %s", a, problem);
      if (n) out[0] = 0;
      return false;
    }
    // The system takes the line as UTF-16.
    if (!mp_utf8(a)) {
      snprintf(why, whyn, "the argument \"%s\" is not UTF-8 text", a);
      if (n) out[0] = 0;
      return false;
    }
    fits = len + 1 < n;
    if (fits) {
      out[len++] = ' ';
      out[len] = 0;
      fits = appendQuoted(out, n, &len, a, false);
    }
  }
  if (!fits || args->full) {
    snprintf(why, whyn, "the command line would be longer than %zu characters", n ? n - 1 : 0);
    if (n) out[0] = 0;
    return false;
  }
  return true;
}
