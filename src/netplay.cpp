// Online play over the socket layer: the host's listener and its piecewise reading of a guest's
// greeting, the guest's connection and state transfer, the lockstep input exchange with its RAM
// hashes, and the orderly close. Whatever the partner sends is checked before it is used: a header
// before anything is read or allocated, every length against the one its type has, every frame
// number against the frames the lockstep can be waiting for.
#include "netplay.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "checksum.h"
#include "lan.h"
#include "snes.h"

uint32_t net_rom_crc;
bool net_loopback_only;
NetLimits net_limits = {5000, 15000, 5000, 1000, 500, 500, 1000};

static const uint8_t helloMagic[8] = {'Z', 'R', 'Q', 'N', 'E', 'T', '0', '1'};
static const uint32_t emptySlot = 0xFFFFFFFF;
static const uint32_t inputSize = 6, hashSize = 8;
static const uint64_t longestGap = 250;  // a pause of our own longer than this does not count as waiting

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static void reset(Net* n) {
  memset(n, 0, sizeof(*n));
  n->listen_sock = n->sock = INVALID_SOCKET;
}

bool net_startup(void) { return sock_startup(); }

bool net_parse_port(const char* text, int* port) {
  if (!text || !*text) return false;
  int v = 0;
  for (const char* c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + (*c - '0');
    if (v > 65535) return false;
  }
  if (v < 1) return false;
  *port = v;
  return true;
}

// One framed message, sent whole by the deadline; a short one in a single piece.
static bool send_msg(Net* n, SOCKET s, int type, const void* payload, uint32_t len, uint64_t deadline) {
  uint8_t small[NET_HEADER + 16];
  small[0] = (uint8_t)type;
  put32(small + 1, len);
  bool sent;
  if (len <= 16) {
    if (len) memcpy(small + NET_HEADER, payload, len);
    sent = sock_send(s, small, NET_HEADER + len, deadline) == (long)(NET_HEADER + len);
  } else {
    sent = sock_send(s, small, NET_HEADER, deadline) == NET_HEADER &&
           sock_send(s, payload, len, deadline) == (long)len;
  }
  if (sent) {
    n->bytes_sent += NET_HEADER + len;
    n->last_sent = sock_millis();
  }
  return sent;
}

// --- the host ---

bool net_host_listen(Net* n, int port, int delay) {
  reset(n);
  n->delay = delay;
  n->is_host = true;
  n->port = port;
  if (port < 1 || port > 65535) {
    printf("online: cannot listen on port %d: ports are 1 to 65535\n", port);
    return false;
  }
  if (delay < 1 || delay > NET_MAX_DELAY) {
    printf("online: cannot host with an input delay of %d frames: 1 to %d can be played\n", delay, NET_MAX_DELAY);
    return false;
  }
  SOCKET s = sock_listen(net_loopback_only ? (uint32_t)SOCK_LOOPBACK : 0, (uint16_t)port);
  if (s == INVALID_SOCKET) {
    printf("online: cannot listen on port %d (error %d)\n", port, sock_error());
    return false;
  }
  n->listen_sock = s;
  n->state = NET_HOST_WAITING;
  char me[16];  // a dotted IPv4 address
  lan_best_address(me, sizeof(me), nullptr);
  snprintf(n->wait_status, sizeof(n->wait_status), "hosting at %s:%d - waiting for player 2", me, port);
  snprintf(n->status, sizeof(n->status), "%s", n->wait_status);
  printf("online: hosting on port %d, waiting for player 2\n", port);
  return true;
}

// --- the host's door: connections not in the game yet, served side by side between frames ---

static void door_close(NetDoor* d) {
  if (!d->open) return;
  sock_close(d->sock);
  free(d->out);
  memset(d, 0, sizeof(*d));
}

// Takes the connections waiting at the listener. With every slot taken, the least active one (an
// idle connection, or a newcomer that stopped taking the game) makes room, so that no crowd of
// connections keeps a guest out.
static void door_accept(Net* n, uint64_t now) {
  for (int k = 0; k < NET_DOOR_SLOTS; k++) {
    SOCKET c = sock_accept(n->listen_sock, nullptr);
    if (c == INVALID_SOCKET) return;
    NetDoor* d = nullptr;
    for (NetDoor& slot : n->door) {
      if (!slot.open) {
        d = &slot;
        break;
      }
      if (!d || slot.active < d->active) d = &slot;
    }
    if (d->open) {
      printf("online: closed a connection that %s, to make room for a new one\n",
             d->out ? "was taking the game too slowly" : "had not greeted");
      door_close(d);
    }
    d->open = true;
    d->sock = c;
    d->deadline = now + (uint64_t)net_limits.greeting;
    d->active = now;
  }
}

// What has arrived of a slot's greeting: 0 still coming, 1 whole and good, -1 refused with *why,
// and *reason to tell the peer (0: nobody to tell).
static int door_read(NetDoor* d, uint64_t now, const char** why, int* reason) {
  *why = "not this game";
  *reason = NET_REFUSE_NOT_THIS_GAME;
  while (d->greet_len < (int)sizeof(d->greet)) {
    long r = sock_recv(d->sock, d->greet + d->greet_len, sizeof(d->greet) - d->greet_len, 0);
    if (r == SOCK_AGAIN) break;
    if (r <= 0) {
      *reason = 0;
      return -1;
    }
    d->greet_len += (int)r;
    d->active = now;
    // The header decides before any more is read: only a greeting of exactly its size is taken.
    if (d->greet_len >= NET_HEADER && (d->greet[0] != MSG_HELLO || le32(d->greet + 1) != NET_HELLO_SIZE)) return -1;
  }
  if (d->greet_len < (int)sizeof(d->greet)) {
    if (now < d->deadline) return 0;
    *reason = 0;
    return -1;
  }
  if (memcmp(d->greet + NET_HEADER, helloMagic, sizeof(helloMagic)) != 0) return -1;
  if (le32(d->greet + NET_HEADER + 8) != net_rom_crc) {
    *why = "different ROM";
    *reason = NET_REFUSE_DIFFERENT_ROM;
    return -1;
  }
  return 1;
}

// A short answer to a greeting, never waited for: the socket holds nothing of ours yet.
static void door_answer(Net* n, NetDoor* d, int type, int reason) {
  uint8_t p[NET_REFUSE_SIZE];
  p[0] = (uint8_t)reason;
  put32(p + 1, net_rom_crc);
  send_msg(n, d->sock, type, p, type == MSG_REFUSE ? sizeof(p) : 0, sock_millis());
}

// The whole STATE message for a good greeting: the machine as it is now, between two frames.
static bool door_take_state(Net* n, NetDoor* d, Snes* snes, uint64_t now) {
  uint32_t len = 1 + (uint32_t)snes_saveState(snes, nullptr);
  d->out = (uint8_t*)malloc(NET_HEADER + len);
  if (!d->out) return false;
  d->out[0] = MSG_STATE;
  put32(d->out + 1, len);
  d->out[NET_HEADER] = (uint8_t)n->delay;
  snes_saveState(snes, d->out + NET_HEADER + 1);
  d->out_len = NET_HEADER + len;
  d->out_sent = 0;
  d->deadline = now + (uint64_t)net_limits.handshake;
  return true;
}

// What the socket takes of the state now: 1 all out, 0 more to come, -1 the connection failed.
static int door_send(NetDoor* d, uint64_t now) {
  long r = sock_sendSome(d->sock, d->out + d->out_sent, d->out_len - d->out_sent);
  if (r < 0) return -1;
  if (r > 0) {
    d->out_sent += (uint32_t)r;
    d->active = now;
  }
  return d->out_sent == d->out_len ? 1 : 0;
}

// The first newcomer that has the whole state gets the game. The machine goes back to that state,
// so both sides begin from it whatever the host played meanwhile; the others being sent a state
// are let go, and greetings still arriving go on being read (they hear that the host is busy).
static void door_admit(Net* n, NetDoor* d, Snes* snes) {
  if (!snes_loadState(snes, d->out + NET_HEADER + 1, (int)(d->out_len - NET_HEADER - 1))) {
    printf("online: the game sent to the new player could not be taken back; still waiting for player 2\n");
    door_close(d);
    return;
  }
  n->bytes_sent += d->out_len;
  n->sock = d->sock;
  free(d->out);
  memset(d, 0, sizeof(*d));
  for (NetDoor& other : n->door) {
    if (other.open && other.out) {
      printf("online: player 2 came in on another connection; closed one that was still taking the game\n");
      door_close(&other);
    }
  }
  net_begin_lockstep(n);
}

// The door's step. `snes` is the waiting host's machine, whose state a good greeting gets; in
// lockstep there is none, and a good greeting hears that the host is busy.
static void door_serve(Net* n, Snes* snes) {
  uint64_t now = sock_millis();
  door_accept(n, now);
  for (NetDoor& slot : n->door) {
    NetDoor* d = &slot;
    if (!d->open) continue;
    if (!d->out) {
      const char* why;
      int reason;
      int greeting = door_read(d, now, &why, &reason);
      if (greeting == 0) continue;
      if (greeting < 0) {
        printf("online: rejected a connection (%s)\n", why);
        if (reason) door_answer(n, d, MSG_REFUSE, reason);
        door_close(d);
        continue;
      }
      if (!snes) {
        printf("online: told a new player that this game already has its player 2\n");
        door_answer(n, d, MSG_BUSY, 0);
        door_close(d);
        continue;
      }
      if (!door_take_state(n, d, snes, now)) {
        printf("online: no memory for the game to send to the new player; still waiting for player 2\n");
        door_close(d);
        continue;
      }
    }
    int sent = door_send(d, now);
    if (sent > 0) {
      door_admit(n, d, snes);
      return;
    }
    if (sent < 0 || now >= d->deadline) {
      printf("online: the game could not be sent to the new player %s; still waiting for player 2\n",
             sent < 0 ? "(the connection failed)" : "in time");
      door_close(d);
    }
  }
}

bool net_host_poll(Net* n, Snes* snes) {
  if (n->state == NET_PLAYING) return true;
  if (n->state != NET_HOST_WAITING) return false;
  lan_announce(n->port, 2, 1);
  door_serve(n, snes);
  return n->state == NET_PLAYING;
}

// --- the guest ---

// Why the last join failed, as its line said it: net_join leaves it in the record's status.
static char joinWhy[128];
static const char* const noGame = "the host did not send the game (is it running this same ROM?)";

static void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(joinWhy, sizeof(joinWhy), format, args);
  va_end(args);
  printf("online: %s\n", joinWhy);
}

static bool state_size_fits(uint32_t len, uint32_t want) {
  if (len == want) return true;
  say("the host's game state has %u bytes, this game's has %u (is it running this same ROM?)", len, want);
  return false;
}

bool net_take_state(Snes* snes, const uint8_t* payload, uint32_t len, int* delay) {
  uint32_t want = 1 + (uint32_t)snes_saveState(snes, nullptr);
  if (!state_size_fits(len, want)) return false;
  int d = payload[0];
  if (d < 1 || d > NET_MAX_DELAY) {
    say("the host asked for an input delay of %d frames; 1 to %d can be played", d, NET_MAX_DELAY);
    return false;
  }
  // The peer's state goes onto a machine of our own first, which refuses it or brings every field
  // into range; only what that machine then holds reaches the running one.
  static Snes* scratch = nullptr;
  static const Snes* scratchOf = nullptr;
  if (!scratch || scratchOf != snes) {
    if (scratch) snes_free(scratch);
    scratch = snes_initLike(snes);
    scratchOf = snes;
  }
  std::vector<uint8_t> state(payload + 1, payload + len);
  if (!snes_loadState(scratch, state.data(), (int)state.size())) {
    say("could not load the host's game state");
    return false;
  }
  snes_saveState(scratch, state.data());
  snes_loadState(snes, state.data(), (int)state.size());
  *delay = d;
  return true;
}

// Greets the host and reads the header of its answer: true for a game on its way, else false
// after the line that says what the host did instead.
static bool greet_host(Net* n, SOCKET s, uint64_t deadline, uint8_t head[NET_HEADER]) {
  uint8_t hello[NET_HELLO_SIZE];
  memcpy(hello, helloMagic, sizeof(helloMagic));
  put32(hello + 8, net_rom_crc);
  long r = send_msg(n, s, MSG_HELLO, hello, sizeof(hello), deadline) ? sock_recv(s, head, NET_HEADER, deadline) : 0;
  if (r == SOCK_AGAIN) {
    say("the host did not answer (no reply in %d s)", (net_limits.handshake + 999) / 1000);
    return false;
  }
  if (r <= 0) {
    say("the host did not answer (it closed the connection)");
    return false;
  }
  if (r < NET_HEADER && !sock_recvAll(s, head + r, (size_t)(NET_HEADER - r), deadline)) {
    say("%s", noGame);
    return false;
  }
  uint32_t len = le32(head + 1);
  uint8_t why[NET_REFUSE_SIZE];
  if (head[0] == MSG_BUSY) {
    say("the host is already playing with someone; join again when that game is over");
  } else if (head[0] == MSG_REFUSE && len == NET_REFUSE_SIZE && sock_recvAll(s, why, sizeof(why), deadline)) {
    if (why[0] == NET_REFUSE_DIFFERENT_ROM) {
      say("the host runs a different ROM (image checksum %08x, this PC's %08x)", le32(why + 1), net_rom_crc);
    } else if (why[0] == NET_REFUSE_NOT_THIS_GAME) {
      say("the host did not take this PC's greeting for its game's (another version of the program?)");
    } else {
      say("the host turned this PC away (reason %u)", why[0]);
    }
  } else if (head[0] != MSG_STATE || len <= 1) {
    say("%s", noGame);
  } else {
    return true;
  }
  return false;
}

static bool join_state(Net* n, const char* address, Snes* snes, int timeout_ms) {
  char host[256];
  snprintf(host, sizeof(host), "%s", address);
  const char* portText = "7845";  // a host's port unless it says otherwise
  char* colon = strrchr(host, ':');
  if (colon) {
    *colon = 0;
    portText = colon + 1;
  }
  int port = 0;
  if (!net_parse_port(portText, &port)) {
    say("\"%s\" is not a port: ports are 1 to 65535", portText);
    return false;
  }
  uint32_t addr = 0;
  if (!host[0] || !sock_resolve(host, &addr)) {
    say("cannot find %s", host);
    return false;
  }
  printf("online: connecting to %s:%s ...\n", host, portText);
  SOCKET s = sock_connect(addr, (uint16_t)port, sock_millis() + (uint64_t)(timeout_ms > 0 ? timeout_ms : 0));
  if (s == INVALID_SOCKET) {
    say("no answer from %s:%s", host, portText);
    return false;
  }
  // One deadline for the whole handshake, however the host spreads its bytes.
  uint64_t deadline = sock_millis() + net_limits.handshake;
  uint8_t head[NET_HEADER];
  uint32_t len = 0;
  uint8_t* payload = nullptr;
  int delay = 0;
  bool taken = greet_host(n, s, deadline, head) &&
               state_size_fits(len = le32(head + 1), 1 + (uint32_t)snes_saveState(snes, nullptr));
  if (taken && !(payload = (uint8_t*)malloc(len))) {
    say("no memory for the host's game state");
    taken = false;
  }
  if (taken && !sock_recvAll(s, payload, len, deadline)) {
    say("%s", noGame);
    taken = false;
  }
  taken = taken && net_take_state(snes, payload, len, &delay);
  free(payload);
  if (!taken) {
    sock_close(s);
    return false;
  }
  n->sock = s;
  n->delay = delay;
  return true;
}

bool net_join(Net* n, const char* address, Snes* snes, int timeout_ms) {
  reset(n);
  if (!join_state(n, address, snes, timeout_ms)) {
    snprintf(n->status, sizeof(n->status), "%s", joinWhy);
    return false;
  }
  n->is_host = false;
  net_begin_lockstep(n);
  return true;
}

// --- lockstep ---

void net_begin_lockstep(Net* n) {
  n->state = NET_PLAYING;
  n->frame = 0;
  n->rx_len = 0;
  n->desyncs = 0;
  n->waited_ms = n->wait_asked = n->stalled_since = 0;
  n->partner_paused = false;
  for (int i = 0; i < 256; i++) n->have_remote[i] = false;
  for (int i = 0; i < 64; i++) n->my_hash_frame[i] = n->their_hash_frame[i] = emptySlot;
  for (int f = 0; f < n->delay; f++) {
    n->local[f & 255] = n->remote[f & 255] = 0;
    n->have_remote[f & 255] = true;
  }
  n->sent_upto = (uint32_t)n->delay;
  if (n->is_host) lan_announce_stop();
  int player = n->is_host ? 1 : 2;
  snprintf(n->status, sizeof(n->status), "online %s - player %d", n->is_host ? "host" : "guest", player);
  printf("online: connected, playing as player %d (input delay %d frames)\n", player, n->delay);
}

// After the last message: no more sending, and what the partner still says is read until it closes
// or the time is up, so that closing with unread bytes does not reset the connection before that
// message lands. A deadline of now reads what has arrived without waiting.
static void drain(SOCKET s, uint64_t deadline) {
  uint8_t junk[4096];
  while (sock_recv(s, junk, sizeof(junk), deadline) > 0 && sock_millis() <= deadline) {
  }
}

static void lose(Net* n, const char* why) {
  if (n->state == NET_PLAYING) printf("online: connection lost (%s) - continuing single-player\n", why);
  sock_close(n->sock);
  n->sock = INVALID_SOCKET;
  n->rx_len = 0;
  if (n->is_host && n->listen_sock != INVALID_SOCKET) {
    n->state = NET_HOST_WAITING;
    snprintf(n->status, sizeof(n->status), "partner left - %s", n->wait_status);
  } else {
    n->state = NET_LOST;
    snprintf(n->status, sizeof(n->status), "partner disconnected");
  }
}

// A loss for a reason of this side's own: the partner is told which before the connection closes,
// at once or not at all (it may not be reading).
static void drop(Net* n, NetDrop code, const char* why) {
  uint8_t reason = (uint8_t)code;
  uint64_t now = sock_millis();
  if (send_msg(n, n->sock, MSG_DROP, &reason, 1, now)) {
    sock_shutdownSend(n->sock);
    drain(n->sock, now);
  }
  lose(n, why);
}

// The partner's line for a drop notice; a code this build does not know gets the first.
static const char* const dropLines[] = {
    "partner dropped this PC",
    "partner stopped waiting for this PC's input",  // NET_DROP_SILENCE
    "partner refused what this PC sent",            // NET_DROP_REFUSED
};

// Takes the whole messages at the front of rx. A conforming partner sends nothing longer than a
// hash in lockstep, so a longer header ends the game at once instead of filling the buffer.
static void parse(Net* n) {
  int at = 0;
  while (n->rx_len - at >= NET_HEADER) {
    const uint8_t* m = n->rx + at;
    uint32_t len = le32(m + 1);
    if (m[0] == MSG_BYE) {
      lose(n, "partner left");
      return;
    }
    // The header alone decides: each message its own length, and none longer than a hash.
    if ((m[0] == MSG_INPUT && len != inputSize) || (m[0] == MSG_HASH && len != hashSize)) {
      drop(n, NET_DROP_REFUSED, "partner sent a broken message");
      return;
    }
    if (len > hashSize) {
      drop(n, NET_DROP_REFUSED, "partner sent a message no game sends");
      return;
    }
    if ((uint32_t)(n->rx_len - at - NET_HEADER) < len) break;
    const uint8_t* p = m + NET_HEADER;
    if (m[0] == MSG_INPUT) {
      // Frames frame .. frame + 2D + 1 are all a partner in step can be sending.
      uint32_t f = le32(p);
      if (f - n->frame >= 2 * (uint32_t)n->delay + 2) {
        char why[96];
        snprintf(why, sizeof(why), "partner sent input for frame %u while at frame %u", f, n->frame);
        drop(n, NET_DROP_REFUSED, why);
        return;
      }
      n->remote[f & 255] = (uint16_t)(p[4] | p[5] << 8);
      n->have_remote[f & 255] = true;
      n->partner_paused = false;
    } else if (m[0] == MSG_HASH) {
      uint32_t f = le32(p);
      uint32_t slot = (f / NET_HASH_EVERY) & 63;
      n->their_hash_frame[slot] = f;
      n->their_hash[slot] = le32(p + 4);
    } else if (m[0] == MSG_STILL) {
      n->partner_paused = true;
    } else if (m[0] == MSG_DROP) {
      unsigned code = len ? p[0] : 0;
      lose(n, dropLines[code < std::size(dropLines) ? code : 0]);
      return;
    }
    at += NET_HEADER + (int)len;
  }
  memmove(n->rx, n->rx + at, (size_t)(n->rx_len - at));
  n->rx_len -= at;
}

// Any bytes from the partner show that it is there: its silence is counted from them on.
static void heard(Net* n) { n->waited_ms = n->wait_asked = 0; }

void net_receive(Net* n, const uint8_t* data, int len) {
  if (n->state != NET_PLAYING || len <= 0) return;
  heard(n);
  if (len > NET_RX_SIZE - n->rx_len) {
    drop(n, NET_DROP_REFUSED, "receive buffer full");
    return;
  }
  memcpy(n->rx + n->rx_len, data, (size_t)len);
  n->rx_len += len;
  parse(n);
}

// Everything the socket holds now, then the parse; a full buffer is parsed to make room first (a
// partner whose game stood still for long sends many small messages). What came before the end of
// the stream is parsed first, so a BYE or a drop notice that arrives with it says why it ended.
static void pump(Net* n) {
  for (;;) {
    if (n->rx_len == NET_RX_SIZE) {
      parse(n);
      if (n->state != NET_PLAYING) return;
      if (n->rx_len == NET_RX_SIZE) {
        drop(n, NET_DROP_REFUSED, "receive buffer full");
        return;
      }
    }
    long r = sock_recv(n->sock, n->rx + n->rx_len, (size_t)(NET_RX_SIZE - n->rx_len), 0);
    if (r == SOCK_AGAIN) break;
    if (r <= 0) {
      parse(n);
      if (n->state == NET_PLAYING) lose(n, r == 0 ? "the connection closed without a goodbye" : "network error");
      return;
    }
    heard(n);
    n->rx_len += (int)r;
  }
  parse(n);
}

// A send to a partner that left fails once its side has closed; the goodbye or drop notice it sent
// before may still wait unread, and it says why the game ended, not the failed send.
static void sendFailed(Net* n) {
  pump(n);
  if (n->state == NET_PLAYING) lose(n, "send failed");
}

bool net_next_frame(Net* n, uint16_t local_buttons, uint16_t* p1, uint16_t* p2) {
  if (n->state != NET_PLAYING) return false;
  if (n->is_host) door_serve(n, nullptr);
  pump(n);
  if (n->state != NET_PLAYING) return false;
  if (n->frame + (uint32_t)n->delay >= n->sent_upto) {
    uint32_t f = n->sent_upto++;
    n->local[f & 255] = local_buttons;
    uint8_t p[inputSize];
    put32(p, f);
    p[4] = (uint8_t)local_buttons;
    p[5] = (uint8_t)(local_buttons >> 8);
    if (!send_msg(n, n->sock, MSG_INPUT, p, sizeof(p), sock_millis() + net_limits.send)) {
      sendFailed(n);
      return false;
    }
  }
  uint32_t slot = n->frame & 255;
  uint64_t now = sock_millis();
  if (!n->have_remote[slot]) {
    // Only time spent asking counts: a pause of this PC's own loop is not the partner's silence.
    if (n->wait_asked) n->waited_ms += now - n->wait_asked < longestGap ? now - n->wait_asked : longestGap;
    n->wait_asked = now;
    if (!n->stalled_since) n->stalled_since = now;
    if (n->waited_ms > (uint64_t)net_limits.silence) {
      char why[64];
      snprintf(why, sizeof(why), "no input from the partner for %d ms", net_limits.silence);
      drop(n, NET_DROP_SILENCE, why);
    }
    return false;
  }
  if (n->stalled_since && now - n->stalled_since >= (uint64_t)net_limits.shown_wait) {
    printf("online: waited %.1f s for player %d; going on at lockstep frame %u\n",
           (double)(now - n->stalled_since) / 1000.0, n->is_host ? 2 : 1, n->frame);
  }
  n->waited_ms = n->wait_asked = n->stalled_since = 0;
  uint16_t mine = n->local[slot], theirs = n->remote[slot];
  n->have_remote[slot] = false;
  *p1 = n->is_host ? mine : theirs;
  *p2 = n->is_host ? theirs : mine;
  n->frame++;
  return true;
}

void net_after_frame(Net* n, Snes* snes) {
  if (n->state != NET_PLAYING) return;
  uint32_t f = n->frame - 1;
  if (f % NET_HASH_EVERY == 0) {
    uint32_t h = fnv1a(snes->ram, sizeof(snes->ram));
    uint32_t slot = (f / NET_HASH_EVERY) & 63;
    n->my_hash_frame[slot] = f;
    n->my_hash[slot] = h;
    uint8_t p[hashSize];
    put32(p, f);
    put32(p + 4, h);
    if (!send_msg(n, n->sock, MSG_HASH, p, sizeof(p), sock_millis() + net_limits.send)) {
      sendFailed(n);
      return;
    }
  }
  for (int i = 0; i < 64; i++) {
    if (n->my_hash_frame[i] == emptySlot || n->my_hash_frame[i] != n->their_hash_frame[i]) continue;
    if (n->my_hash[i] != n->their_hash[i]) {
      n->desyncs++;
      printf("online: DESYNC at frame %u (game RAM differs between the two PCs)\n", n->my_hash_frame[i]);
      snprintf(n->status, sizeof(n->status), "online - DESYNC at frame %u", n->my_hash_frame[i]);
    }
    n->my_hash_frame[i] = n->their_hash_frame[i] = emptySlot;
  }
}

void net_keep_partner(Net* n) {
  if (n->state != NET_PLAYING) return;
  uint64_t now = sock_millis();
  if (now - n->last_sent < (uint64_t)net_limits.still) return;
  // This side's loop stands still: the message goes now or the connection is broken.
  if (!send_msg(n, n->sock, MSG_STILL, nullptr, 0, now)) sendFailed(n);
}

void net_describe(const Net* n, char* out, size_t size) {
  bool paused = n->partner_paused;
  bool waiting = n->state == NET_PLAYING && n->stalled_since &&
                 (paused || sock_millis() - n->stalled_since >= (uint64_t)net_limits.shown_wait);
  if (!waiting) {
    snprintf(out, size, "%s", n->status);
    return;
  }
  snprintf(out, size, "%s - waiting for player %d%s", n->status, n->is_host ? 2 : 1,
           paused ? " (its game is paused)" : "");
}

void net_close(Net* n) {
  // A zeroed record holds no socket (its zeros are not sockets of ours).
  if (n->state != NET_OFF) {
    if (n->sock != INVALID_SOCKET && n->state == NET_PLAYING) {
      uint64_t now = sock_millis();
      send_msg(n, n->sock, MSG_BYE, nullptr, 0, now + net_limits.send);
      sock_shutdownSend(n->sock);
      drain(n->sock, now + net_limits.send + net_limits.drain);
    }
    sock_close(n->sock);
    sock_close(n->listen_sock);
  }
  for (NetDoor& d : n->door) door_close(&d);
  n->state = NET_OFF;
  n->sock = n->listen_sock = INVALID_SOCKET;
  lan_announce_stop();
}
