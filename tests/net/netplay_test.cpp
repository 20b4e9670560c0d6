// Online play against peers of our own making: a scripted guest against our host, a scripted host
// against our guest, and scripted lockstep partners, each row of the tables below a test of its
// own. A row gets its line, loads nothing it should not, stays within the bounds, and afterwards
// the host still takes a good guest. Then two real sides play each other. Runs in a private network
// namespace; every test has ports of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "apu.h"
#include "checksum.h"
#include "dsp.h"
#include "net/net_peer.h"

using namespace peer;

namespace {

const int slack = 2000;  // ms a loaded machine may add to a bound

std::string addrOf(int port) { return "127.0.0.1:" + std::to_string(port); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads until the other side closes (or the test is done): how a peer learns it was refused.
void waitClosed(SOCKET s, const std::atomic<bool>& stop) {
  // The 20 ms deadline brings the loop back to `stop` while the line is quiet. A result of 0 or -1
  // ends it, and bytes that do arrive are thrown away, so a peer that was answered first still
  // gets to see the close.
  uint8_t buf[4096];
  while (!stop) {
    long r = sock_recv(s, buf, sizeof(buf), sock_millis() + 20);
    if (r == 0 || r == -1) return;
  }
}

// Works on its own copy, so the caller's message stays whole. The vector must not be empty, since
// `pop_back` on an empty one is undefined.
std::vector<uint8_t> withoutLast(std::vector<uint8_t> v) {
  v.pop_back();
  return v;
}

// --- a scripted guest against our host ---

struct HostRow {
  const char* name;
  // Runs on the peer's own thread with a connected socket. The test closes that socket once the
  // script returns, so a script that has to keep the line open must wait inside.
  std::function<void(SOCKET, const std::atomic<bool>&)> script;
  // A regular expression searched for in everything printed, which is why literal parentheses are
  // escaped in the rows.
  const char* line;  // what the host must print
  bool playsFirst;   // the host begins lockstep before it loses this peer
  int bound;         // ms from the connection until the host waits again
};

// One byte more than a real greeting, with the length field changed to agree. The greeting is 17
// bytes, 5 of header and 12 of payload, so the low length byte at index 1 goes from 12 to 13 and
// the message stays well formed, refused for its size alone.
std::vector<uint8_t> helloOf13() {
  std::vector<uint8_t> h = hello();
  h.push_back(0);
  h[1] = 13;
  return h;
}

// The position of a row also picks its port, counted up from 47210. The guest table starts at
// 47240, so 30 rows fit here before two tests would share a port. Scripts that expect a refusal
// end in `waitClosed`, because their return is what tells the test that the host has hung up.
const HostRow hostRows[] = {
    {"WrongMagic", [](SOCKET s, auto& stop) { send(s, hello(crc, "ZRQNET02")), waitClosed(s, stop); },
     "rejected a connection \\(not this game\\)", false, 300},
    {"WrongLength", [](SOCKET s, auto& stop) { send(s, helloOf13()), waitClosed(s, stop); },
     "rejected a connection \\(not this game\\)", false, 300},
    {"WrongChecksum", [](SOCKET s, auto& stop) { send(s, hello(crc + 1)), waitClosed(s, stop); },
     "rejected a connection \\(different ROM\\)", false, 300},
    {"Length64MiB", [](SOCKET s, auto& stop) { send(s, msg(MSG_HELLO, 64u << 20)), waitClosed(s, stop); },
     "rejected a connection \\(not this game\\)", false, 300},
    {"LengthAllOnes", [](SOCKET s, auto& stop) { send(s, msg(MSG_HELLO, 0xFFFFFFFF)), waitClosed(s, stop); },
     "rejected a connection \\(not this game\\)", false, 300},
    {"SilentPeer", [](SOCKET s, auto& stop) { waitClosed(s, stop); }, "rejected a connection \\(not this game\\)",
     false, 300},
    // Each byte well within the greeting's bound, the whole greeting far beyond it.
    {"OneByteAtATimeSlowly", [](SOCKET s, auto& stop) { dribble(s, hello(), 240, stop); },
     "rejected a connection \\(not this game\\)", false, 300},
    {"NeverReads", [](SOCKET s, auto& stop) { send(s, hello()), hold(stop); },
     "connection lost \\(no input from the partner|could not be sent", true, 600 + 300},
    {"SplitByteByByte",
     [](SOCKET s, auto& stop) {
       // A slow but acceptable greeting: the bytes come singly, yet close enough together for the
       // host to accept the whole.
       dribble(s, hello(), 3, stop);
       uint8_t head[5];
       // The host's answer is read off the wire, header first, so that the host can finish sending
       // its game state. Without this the row would turn into `NeverReads`.
       if (recvExact(s, head, 5, 2000)) {
         // Little-endian length from the low three bytes, enough for a payload below 16 MiB. The
         // header bytes 0x34, 0x12, 0x00 would make a buffer of 0x1234 bytes.
         std::vector<uint8_t> rest(head[1] | head[2] << 8 | head[3] << 16);
         recvExact(s, rest.data(), rest.size(), 2000);
       }
       // No input follows, so the host starts to play, hears nothing and goes back to waiting,
       // which is what `playsFirst` asks for.
       hold(stop);
     },
     "connected, playing as player 1 \\(input delay 3 frames\\)", true, 600 + 300},
};

// The parameter is an index into the table, used for the row, the port and the printed test name
// alike.
class HostAgainst : public testing::TestWithParam<int> {};

// The host is driven from this thread throughout, while the peer and later the guest each block on
// a thread of their own. The same `Net` serves both visitors, so whatever the first one leaves
// behind would show in the second join.
TEST_P(HostAgainst, APeerThenAGoodGuest) {
  const HostRow& row = hostRows[GetParam()];
  const int port = 47210 + GetParam();
  ShortLimits limits;
  Snes* snes = machine();
  // Made with another argument than the host's machine, so that the equality checked after the
  // join speaks for a transfer and not for two machines that began alike.
  Snes* guestSnes = machine(7);
  auto host = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_host_listen(host.get(), port, 3));
  std::atomic<bool> stop{false}, peerDone{false};
  uint64_t start = sock_millis();
  // `peerDone` is set after the script has returned and the socket is closed. For a row that waits
  // in `waitClosed`, it therefore means that the host has dropped the connection.
  std::thread peerThread([&] {
    SOCKET s = sock_connect(lo, (uint16_t)port, sock_millis() + 2000);
    row.script(s, stop);
    sock_close(s);
    peerDone = true;
  });
  bool played = false;
  // With a bound of 300 ms the loop gives up after 2300 ms, so a host that hangs fails the checks
  // below instead of blocking the run.
  while (since(start) < (uint64_t)(row.bound + slack)) {
    // A host that is playing is moved on by `net_next_frame`, a waiting one by `net_host_poll`.
    // Calling the wrong one would leave the state where it is, and the loss of a silent partner
    // would not be noticed.
    if (host->state == NET_PLAYING) {
      uint16_t a, b;
      played = true;
      net_next_frame(host.get(), 0, &a, &b);
    } else {
      net_host_poll(host.get(), snes);
    }
    // A row that plays first is done when the host has played and is waiting again; being in the
    // waiting state is not enough, as the host also starts in it. The other rows are done when the
    // peer has been let go.
    if (row.playsFirst ? played && host->state == NET_HOST_WAITING : peerDone.load()) break;
    sleepMs(1);
  }
  uint64_t took = since(start);
  // Has to come before the join, since scripts that hold the line return on this flag.
  stop = true;
  peerThread.join();
  EXPECT_EQ(host->state, NET_HOST_WAITING);
  EXPECT_EQ(played, row.playsFirst);
  EXPECT_LE(took, (uint64_t)(row.bound + slack)) << "the peer held the host too long";

  // The next guest is taken as if nothing had happened.
  auto guest = std::make_unique<Net>();
  std::atomic<bool> joined{false};
  bool ok = false;
  // `net_join` blocks until the host has answered, and the host answers only while it is polled,
  // so the two calls cannot share a thread. `ok` is a plain bool that is written before the thread
  // ends and read after the join.
  std::thread guestThread([&] {
    ok = net_join(guest.get(), addrOf(port).c_str(), guestSnes, 2000);
    joined = true;
  });
  while (!joined) {
    net_host_poll(host.get(), snes);
    sleepMs(1);
  }
  guestThread.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(host->state, NET_PLAYING);
  EXPECT_EQ(save(guestSnes), save(snes)) << "the guest holds the host's machine";
  net_close(guest.get());
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();
  // A search and not a full match, because the captured text also holds the lines of listening and
  // of the good guest.
  EXPECT_TRUE(std::regex_search(out, std::regex(row.line))) << out;
  snes_free(snes);
  snes_free(guestSnes);
}

INSTANTIATE_TEST_SUITE_P(Table, HostAgainst, testing::Range(0, (int)std::size(hostRows)),
                         [](const testing::TestParamInfo<int>& i) { return std::string(hostRows[i.param].name); });

// --- a scripted host against our guest ---

// A real state of another machine, and the places of fields in it.
struct Fields {
  // The order of these two members matters: `state` is saved from `other`, and members are
  // initialised in the order of declaration. The struct owns the machine and frees it once, so it
  // is passed by reference and must not be copied.
  Snes* other = machine(11);
  std::vector<uint8_t> state = save(other);

  // Flip every bit of a field, save, and see which bytes moved.
  std::vector<size_t> at(void* field, size_t size) {
    // Inverting with 0xFF changes each byte whatever its value, so a byte saved as it stands is
    // bound to differ from `state`. The field is put back afterwards, which keeps `other` equal to
    // `state` for the next call. The offsets come out in rising order.
    std::vector<uint8_t> keep((uint8_t*)field, (uint8_t*)field + size);
    for (size_t i = 0; i < size; i++) ((uint8_t*)field)[i] ^= 0xFF;
    std::vector<uint8_t> moved = save(other);
    memcpy(field, keep.data(), size);
    std::vector<size_t> where;
    for (size_t i = 0; i < state.size(); i++) {
      if (state[i] != moved[i]) where.push_back(i);
    }
    return where;
  }
  void damage(std::vector<uint8_t>& s, void* field, size_t size, uint64_t bad) {
    std::vector<size_t> where = at(field, size);
    // The field must appear in the save byte for byte, or the writes below would hit the wrong
    // places. A failed ASSERT returns from this function alone, which is also why it returns void.
    ASSERT_EQ(where.size(), size);
    // Lowest byte first, to match a little-endian field: 0x7FFF with size 2 puts 0xFF at the first
    // offset and 0x7F at the second.
    for (size_t i = 0; i < size; i++) s[where[i]] = (uint8_t)(bad >> (8 * i));
  }
  ~Fields() { snes_free(other); }
};

// Builds a state of the right size whose fields hold values that the machine could not run with.
// It damages a copy, so `f.state` stays good. The fields here are the ones that `GuestAgainst`
// checks after the join; a field added in one place belongs in the other too.
std::vector<uint8_t> outOfRange(Fields& f) {
  std::vector<uint8_t> s = f.state;
  Snes* o = f.other;
  f.damage(s, &o->vPos, 2, 0xFFFF);
  // Large and odd at once, so the later check that `hPos` is even has something to catch.
  f.damage(s, &o->hPos, 2, 0x7FFF);
  f.damage(s, &o->ramAdr, 4, 0xFFFFFFFF);
  f.damage(s, &o->apuCatchupCycles, 8, 0x7FF8000000000000ull);  // NaN
  f.damage(s, &o->autoJoyTimer, 2, 0xFFFE);
  f.damage(s, &o->apu->timer[1].cycles, 1, 0xFF);
  f.damage(s, &o->apu->dsp->noiseRate, 1, 0xFF);
  f.damage(s, &o->apu->dsp->counter, 2, 0xFFFF);
  f.damage(s, &o->apu->dsp->channel[3].bufferOffset, 1, 0xFF);
  return s;
}

struct GuestRow {
  const char* name;
  // Called after the guest's greeting has been read in full, with the good state at hand in
  // `Fields`.
  std::function<void(SOCKET, Fields&, const std::atomic<bool>&)> script;
  const char* line;
  bool joins;
  int bound;  // ms
};

const GuestRow guestRows[] = {
    {"StateShortByOne", [](SOCKET c, Fields& f, auto&) { send(c, msg(MSG_STATE, withoutLast(statePayload(f.state, 3)))); },
     "the host's game state has [0-9]+ bytes, this game's has [0-9]+", false, 300},
    {"StateLongByOne",
     [](SOCKET c, Fields& f, auto&) {
       std::vector<uint8_t> p = statePayload(f.state, 3);
       p.push_back(0);
       send(c, msg(MSG_STATE, p));
     },
     "the host's game state has [0-9]+ bytes, this game's has", false, 300},
    {"Length64MiB", [](SOCKET c, Fields&, auto& stop) { send(c, msg(MSG_STATE, 64u << 20)), hold(stop); },
     "the host's game state has 67108864 bytes", false, 300},
    {"LengthAllOnes", [](SOCKET c, Fields&, auto& stop) { send(c, msg(MSG_STATE, 0xFFFFFFFF)), hold(stop); },
     "the host's game state has 4294967295 bytes", false, 300},
    {"StateOfOneByte", [](SOCKET c, Fields&, auto& stop) { send(c, msg(MSG_STATE, std::vector<uint8_t>{3})), hold(stop); },
     "the host did not send the game", false, 300},
    {"WrongType", [](SOCKET c, Fields&, auto& stop) { send(c, input(0, 0)), hold(stop); },
     "the host did not send the game", false, 300},
    {"SilentPeer", [](SOCKET, Fields&, auto& stop) { hold(stop); },
     "online: the host did not answer \\(no reply in 1 s\\)\n", false, 600},
    {"OneByteAtATimeSlowly",
     [](SOCKET c, Fields& f, auto& stop) { dribble(c, msg(MSG_STATE, statePayload(f.state, 3)), 200, stop); },
     "the host did not send the game", false, 600},
    {"ClosesAfterTheGreeting", [](SOCKET, Fields&, auto&) {},
     "online: the host did not answer \\(it closed the connection\\)\n", false, 300},
    {"HeaderCutShort", [](SOCKET c, Fields&, auto&) { send(c, {MSG_STATE, 0}); }, "the host did not send the game",
     false, 300},
    // The answers of a host that does not take this guest, each said as it is, at once.
    {"Busy", [](SOCKET c, Fields&, auto& stop) { send(c, msg(MSG_BUSY, 0)), hold(stop); },
     "online: the host is already playing with someone; join again when that game is over\n", false, 300},
    {"RefusedForAnotherRom",
     [](SOCKET c, Fields&, auto& stop) { send(c, msg(MSG_REFUSE, {2, 0x44, 0x33, 0x22, 0x11})), hold(stop); },
     "online: the host runs a different ROM \\(image checksum 11223344, this PC's 5a525131\\)\n", false, 300},
    {"RefusedAsNotThisGame",
     [](SOCKET c, Fields&, auto& stop) { send(c, msg(MSG_REFUSE, {1, 0x31, 0x51, 0x52, 0x5A})), hold(stop); },
     "online: the host did not take this PC's greeting for its game's", false, 300},
    {"RefusedForAReasonNotKnown",
     [](SOCKET c, Fields&, auto& stop) { send(c, msg(MSG_REFUSE, {77, 0, 0, 0, 0})), hold(stop); },
     "online: the host turned this PC away \\(reason 77\\)\n", false, 300},
    {"RefusalOfSixBytes",
     [](SOCKET c, Fields&, auto& stop) { send(c, msg(MSG_REFUSE, {2, 0, 0, 0, 0, 0})), hold(stop); },
     "the host did not send the game \\(is it running this same ROM\\?\\)", false, 300},
    {"DelayZero", [](SOCKET c, Fields& f, auto& stop) { send(c, msg(MSG_STATE, statePayload(f.state, 0))), hold(stop); },
     "the host asked for an input delay of 0 frames", false, 300},
    {"DelayOf31", [](SOCKET c, Fields& f, auto& stop) { send(c, msg(MSG_STATE, statePayload(f.state, 31))), hold(stop); },
     "the host asked for an input delay of 31 frames", false, 300},
    {"NotAMachineState",
     [](SOCKET c, Fields& f, auto& stop) {
       std::vector<uint8_t> s = f.state;
       s[0] ^= 0xFF;
       send(c, msg(MSG_STATE, statePayload(s, 3))), hold(stop);
     },
     "could not load the host's game state", false, 300},
    {"FieldsOutOfRange",
     [](SOCKET c, Fields& f, auto& stop) { send(c, msg(MSG_STATE, statePayload(outOfRange(f), 3))), hold(stop); },
     "connected, playing as player 2 \\(input delay 3 frames\\)", true, 300},
    {"SplitIntoPieces",
     [](SOCKET c, Fields& f, auto& stop) {
       std::vector<uint8_t> m = msg(MSG_STATE, statePayload(f.state, 5));
       for (size_t at = 0; at < m.size() && !stop;) {
         size_t n = at < 8 ? 1 : std::min<size_t>(997, m.size() - at);
         if (sock_send(c, m.data() + at, n, sock_millis() + 1000) != (long)n) return;
         at += n;
       }
       hold(stop);
     },
     "connected, playing as player 2 \\(input delay 5 frames\\)", true, 300},
};

class GuestAgainst : public testing::TestWithParam<int> {};

// The guest runs on this thread and the scripted host on another. A refusal must leave the machine
// exactly as it was, and an accepted state must come out with its fields back in range.
TEST_P(GuestAgainst, AHost) {
  const GuestRow& row = guestRows[GetParam()];
  const int port = 47240 + GetParam();
  ShortLimits limits;
  Snes* snes = machine();
  const std::vector<uint8_t> before = save(snes);
  Fields fields;
  SOCKET listener = sock_listen(lo, (uint16_t)port);
  ASSERT_NE(listener, INVALID_SOCKET);
  std::atomic<bool> stop{false};
  std::thread hostThread([&] {
    SOCKET c = acceptWithin(listener, 3000);
    uint8_t greeting[17];
    // The greeting is taken off the socket before the script runs, because closing a TCP socket
    // with unread data can reset the connection and lose what was just sent.
    if (recvExact(c, greeting, sizeof(greeting), 2000)) row.script(c, fields, stop);
    sock_close(c);
  });
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  uint64_t start = sock_millis();
  bool joined = net_join(guest.get(), addrOf(port).c_str(), snes, 2000);
  uint64_t took = since(start);
  // Ends the scripts that hold the line. The thread uses `fields` and `listener`, so it has to be
  // joined before either goes away.
  stop = true;
  hostThread.join();
  sock_close(listener);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_search(out, std::regex(row.line))) << out;
  EXPECT_EQ(joined, row.joins);
  EXPECT_LE(took, (uint64_t)(row.bound + slack));
  if (!row.joins) {
    EXPECT_EQ(guest->state, NET_OFF);
    EXPECT_EQ(save(snes), before) << "a refused state left the machine changed";
  } else {
    EXPECT_EQ(guest->state, NET_PLAYING);
    // The damaged values were loaded from a state that was accepted, so these limits hold only if
    // loading brings each field back into range.
    EXPECT_LE(snes->vPos, 262);
    EXPECT_EQ(snes->hPos % 2, 0);
    EXPECT_LT(snes->ramAdr, 0x20000u);
    EXPECT_TRUE(std::isfinite(snes->apuCatchupCycles));
    EXPECT_LE(snes->autoJoyTimer, 4224);
    EXPECT_LT(snes->apu->timer[1].cycles, 128);
    EXPECT_LT(snes->apu->dsp->noiseRate, 32);
    EXPECT_LE(snes->apu->dsp->counter, 30720);
    EXPECT_LT(snes->apu->dsp->channel[3].bufferOffset, 12);
    // The machine must also run on from the repaired values. Three calls need to move the frame
    // counter by just two, which leaves room for a start at an odd place within a frame.
    uint32_t frames = snes->frames;
    for (int i = 0; i < 3; i++) snes_runFrame(snes);
    EXPECT_GE(snes->frames, frames + 2);
    net_close(guest.get());
  }
  snes_free(snes);
}

INSTANTIATE_TEST_SUITE_P(Table, GuestAgainst, testing::Range(0, (int)std::size(guestRows)),
                         [](const testing::TestParamInfo<int>& i) { return std::string(guestRows[i.param].name); });

// --- scripted partners in lockstep ---

// A host of our own script: greets back with `state` and delay D, then runs `script`.
typedef std::function<void(SOCKET, const std::atomic<bool>&)> Script;

struct ScriptedHost {
  SOCKET listener;
  std::atomic<bool> stop{false};
  std::thread thread;
  // The listener is open before the thread starts and before the constructor returns, so a guest
  // may join at once without racing the accept.
  ScriptedHost(int port, const std::vector<uint8_t>& state, uint8_t delay, Script script) {
    listener = sock_listen(lo, (uint16_t)port);
    EXPECT_NE(listener, INVALID_SOCKET);
    // State, delay and script are captured by value, since the arguments may be temporaries such
    // as `save(snes)` that are gone before the thread reads them. `this` is captured too, so the
    // object must stay where it is.
    thread = std::thread([this, state, delay, script] {
      SOCKET c = acceptWithin(listener, 3000);
      uint8_t greeting[17];
      // The script starts only after a full greeting and a state that could be sent; otherwise the
      // connection is closed and the guest's join fails.
      if (recvExact(c, greeting, sizeof(greeting), 2000) && send(c, msg(MSG_STATE, statePayload(state, delay)))) {
        script(c, stop);
      }
      sock_close(c);
    });
  }
  // Waits for the script to end by itself.
  void finish() {
    if (thread.joinable()) thread.join();
  }
  // Stop, join, then close: the thread uses the listener until it has accepted. Whatever the
  // script captures by reference has to be declared before the host, so that it outlives this
  // join.
  ~ScriptedHost() {
    stop = true;
    finish();
    sock_close(listener);
  }
};

// A partner in step: answers each input of ours for frame f with its own for f (`maskOf(f)`),
// byte by byte when `oneByte`, and notes the frames of ours, to see that they come one per frame,
// in order, never twice.
void echo(SOCKET c, const std::atomic<bool>& stop, std::function<uint16_t(uint32_t)> maskOf, bool oneByte,
          std::vector<uint32_t>* framesSeen = nullptr) {
  while (!stop) {
    uint8_t m[13];
    // A wait of 50 ms that brings no header goes round again, which is where `stop` is seen.
    if (!recvExact(c, m, 5, 50)) continue;
    uint32_t len = m[1] | m[2] << 8 | m[3] << 16 | (uint32_t)m[4] << 24;
    // The buffer holds 5 header bytes and at most 8 of payload, so the length is checked before
    // anything is written behind the header.
    if (len > 8 || !recvExact(c, m + 5, len, 1000)) return;
    // Other messages, such as hashes, are dropped after their payload has been read; skipping
    // sooner would take payload bytes for the next header.
    if (m[0] != MSG_INPUT) continue;
    // The frame number, little-endian: the bytes 2, 0, 0, 0 are frame 2.
    uint32_t f = m[5] | m[6] << 8 | m[7] << 16 | (uint32_t)m[8] << 24;
    if (framesSeen) framesSeen->push_back(f);
    std::vector<uint8_t> answer = input(f, maskOf(f));
    if (oneByte) {
      dribble(c, answer, 1, stop);
    } else if (!send(c, answer)) {
      return;
    }
  }
}

// A mask that differs from frame to frame, so an input used for the wrong frame shows. The 12 bits
// are one for each button; frame 20 gives 140, and the product first wraps at frame 586, beyond
// the frames played here.
uint16_t times7(uint32_t f) { return (uint16_t)((f * 7) & 0xFFF); }

// A partner whose game stands still for `ms`, saying so as a side of this build does.
void stillFor(SOCKET c, int ms, const std::atomic<bool>& stop) {
  uint64_t end = sock_millis() + ms;
  while (!stop && sock_millis() < end && send(c, still())) sleepMs(50);
}

// Everything the other side sends until it ends the stream; true when it ended it (not reset it).
bool readToTheEnd(SOCKET c, std::vector<uint8_t>* got) {
  uint8_t buf[256];
  for (;;) {
    long r = sock_recv(c, buf, sizeof(buf), sock_millis() + 3000);
    if (r <= 0) return r == 0;
    got->insert(got->end(), buf, buf + r);
  }
}

struct LockstepRow {
  const char* name;
  Script script;
  const char* line;
  uint32_t reaches;  // 0: the partner is lost; else the frame the guest must reach
};

const LockstepRow lockstepRows[] = {
    {"ByeWithAPayload", [](SOCKET c, auto& stop) { send(c, msg(MSG_BYE, {1, 2, 3})), hold(stop); },
     "connection lost \\(partner left\\)", 0},
    {"InputOfSevenBytes", [](SOCKET c, auto& stop) { send(c, msg(MSG_INPUT, {2, 0, 0, 0, 1, 0, 0})), hold(stop); },
     "connection lost \\(partner sent a broken message\\)", 0},
    {"HashOfNineBytes", [](SOCKET c, auto& stop) { send(c, msg(MSG_HASH, {0, 0, 0, 0, 1, 2, 3, 4, 5})), hold(stop); },
     "connection lost \\(partner sent a broken message\\)", 0},
    {"InputFarAhead", [](SOCKET c, auto& stop) { send(c, input(1002, 1)), hold(stop); },
     "connection lost \\(partner sent input for frame 1002 while at frame [0-9]+\\)", 0},
    {"Length64MiB", [](SOCKET c, auto& stop) { send(c, msg(MSG_STATE, 64u << 20)), hold(stop); },
     "connection lost \\(partner sent a message no game sends\\)", 0},
    {"LengthAllOnes", [](SOCKET c, auto& stop) { send(c, msg(9, 0xFFFFFFFF)), hold(stop); },
     "connection lost \\(partner sent a message no game sends\\)", 0},
    {"SilentPeer", [](SOCKET, auto& stop) { hold(stop); }, "connection lost \\(no input from the partner for 300 ms\\)",
     0},
    {"EndsTheConnection", [](SOCKET c, auto& stop) { sock_shutdownSend(c), waitClosed(c, stop); },
     "connection lost \\(the connection closed without a goodbye\\)", 0},
    // Three times the silence with its game standing still, saying so, then in step again.
    {"StandsStillAndSaysSo", [](SOCKET c, auto& stop) { stillFor(c, 900, stop), echo(c, stop, times7, false); },
     "online: waited [0-9.]+ s for player 1; going on at lockstep frame 2\n", 20},
    {"SaysItStandsStillThenFreezes", [](SOCKET c, auto& stop) { stillFor(c, 600, stop), hold(stop); },
     "connection lost \\(no input from the partner for 300 ms\\)", 0},
    {"DropsThisSideForSilence", [](SOCKET c, auto&) { send(c, dropNotice(NET_DROP_SILENCE)); },
     "connection lost \\(partner stopped waiting for this PC's input\\)", 0},
    {"DropsThisSideForWhatItSent", [](SOCKET c, auto&) { send(c, dropNotice(NET_DROP_REFUSED)); },
     "connection lost \\(partner refused what this PC sent\\)", 0},
    {"DropsThisSideForAReasonOfALaterBuild", [](SOCKET c, auto&) { send(c, dropNotice(200)); },
     "connection lost \\(partner dropped this PC\\)", 0},
    {"InputsSplitByteByByte", [](SOCKET c, auto& stop) { echo(c, stop, times7, true); },
     "connected, playing as player 2", 20},
};

class LockstepAgainst : public testing::TestWithParam<int> {};

TEST_P(LockstepAgainst, APartner) {
  const LockstepRow& row = lockstepRows[GetParam()];
  const int port = 47270 + GetParam();
  ShortLimits limits;
  Snes* snes = machine();
  // The scripted host hands the guest its own state back, so the load succeeds and the row tests
  // nothing but the lockstep.
  ScriptedHost host(port, save(snes), 2, row.script);
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), snes, 2000));
  uint64_t start = sock_millis();
  uint16_t lastP1 = 0;
  while (guest->state == NET_PLAYING && since(start) < (uint64_t)(1000 + slack)) {
    uint16_t p1, p2;
    // False means that the frame cannot run yet, or that the partner was lost during the call; the
    // loop condition tells the two apart.
    if (!net_next_frame(guest.get(), 0, &p1, &p2)) {
      sleepMs(1);
      continue;
    }
    lastP1 = p1;
    net_after_frame(guest.get(), snes);
    if (row.reaches && guest->frame >= row.reaches) break;
  }
  // Taken before `net_close`, so the time for closing is not counted against the bound.
  uint64_t took = since(start);
  net_close(guest.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_search(out, std::regex(row.line))) << out;
  if (row.reaches) {
    EXPECT_GE(guest->frame, row.reaches);
    // `net_next_frame` moves `frame` on when it succeeds, so the last mask belongs to the frame
    // before. At frame 20 it is the mask of frame 19, which is 133.
    EXPECT_EQ(lastP1, times7(guest->frame - 1)) << "the partner's mask, put together from single bytes";
  } else {
    EXPECT_NE(out.find("continuing single-player"), std::string::npos);
    EXPECT_LE(took, (uint64_t)(net_limits.silence + slack));
  }
  snes_free(snes);
}

INSTANTIATE_TEST_SUITE_P(Table, LockstepAgainst, testing::Range(0, (int)std::size(lockstepRows)),
                         [](const testing::TestParamInfo<int>& i) { return std::string(lockstepRows[i.param].name); });

#ifndef _WIN32
// A partner that drops this side and closes: when this side's next send fails before it has read
// the notice, the notice still names the cause, not the failed send. Linux alone: there the bytes a
// closed connection delivered stay readable after its reset, which Windows discards.
TEST(LinuxLockstep, ADropNoticeUnreadWhenASendFailsStillNamesTheCause) {
  const int port = 47298;
  ShortLimits limits;
  Snes* snes = machine();
  ScriptedHost host(port, save(snes), 2, [](SOCKET c, auto&) { send(c, dropNotice(NET_DROP_SILENCE)); });
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), snes, 2000));
  host.finish();
  sleepMs(100);
  // The partner's side is closed: a byte sent to it brings back its reset, so the next send fails.
  uint8_t byte = 0;
  sock_sendSome(guest->sock, &byte, 1);
  sleepMs(100);
  guest->frame = 1;  // frame 0 ends: its work-RAM hash goes out
  net_after_frame(guest.get(), snes);
  net_close(guest.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("connection lost (partner stopped waiting for this PC's input)"), std::string::npos) << out;
  EXPECT_EQ(out.find("send failed"), std::string::npos) << out;
  snes_free(snes);
}
#endif

TEST(Lockstep, DelayFirstFramesAndTheRingAroundFrame300) {
  const int port = 47290;
  ShortLimits limits;
  Snes* snes = machine();
  std::vector<uint32_t> seen;
  ScriptedHost host(port, save(snes), 3, [&](SOCKET c, auto& stop) { echo(c, stop, times7, false, &seen); });
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), snes, 2000));
  EXPECT_EQ(guest->delay, 3) << "the host's delay, whatever this side asked";
  std::vector<uint16_t> p1s, p2s;
  uint64_t start = sock_millis();
  // 310 frames take the inputs past 256 slots, so the last ones land where early ones were. No
  // machine is run, as the masks alone are checked.
  while (guest->state == NET_PLAYING && guest->frame < 310 && since(start) < 10000) {
    uint16_t p1, p2;
    // This side's mask for the frame it asks about first: frame + 100.
    if (!net_next_frame(guest.get(), (uint16_t)(guest->frame + 100), &p1, &p2)) continue;
    p1s.push_back(p1);
    p2s.push_back(p2);
  }
  net_close(guest.get());
  testing::internal::GetCapturedStdout();
  // Must stop the test on failure, since the loops below index both vectors up to 309.
  ASSERT_EQ(p1s.size(), 310u);
  // Input given at frame 0 is meant for frame 3, so nobody can have sent anything for frames 0 to
  // 2.
  for (uint32_t f = 0; f < 3; f++) {
    EXPECT_EQ(p1s[f], 0) << "frame " << f << " runs with no buttons";
    EXPECT_EQ(p2s[f], 0) << "frame " << f;
  }
  // Shows the delay at work: the 100 passed at frame 0 comes back at frame 3, and the 406 passed
  // at frame 306 comes back at frame 309.
  for (uint32_t f = 3; f < 310; f++) {
    EXPECT_EQ(p1s[f], times7(f)) << "the host's mask for frame " << f;
    EXPECT_EQ(p2s[f], f - 3 + 100) << "the mask passed while at frame " << f - 3 << " is used at " << f;
  }
  EXPECT_EQ(p1s[300], times7(300)) << "frame 300 in slot 44, the ring come round";
  for (size_t i = 0; i < seen.size(); i++) EXPECT_EQ(seen[i], 3 + i) << "one input a frame, in order, none sent again";
  snes_free(snes);
}

// The partner's hash for frame 0 comes before ours and matches; its hash for frame 120 does not.
TEST(Lockstep, HashesAreComparedOnceEach) {
  const int port = 47291;
  ShortLimits limits;
  Snes* snes = machine();
  const std::vector<uint8_t> state = save(snes);
  // What this PC's RAM hash after frame 0 is: the same state, one frame with no buttons.
  Snes* twin = machine();
  // A copy, because `snes_loadState` takes a pointer that is not const and `state` is still to be
  // sent to the guest.
  std::vector<uint8_t> copy = state;
  ASSERT_TRUE(snes_loadState(twin, copy.data(), (int)copy.size()));
  // The guest sets its 24 buttons from the masks before it runs, and with a delay of 2 the masks
  // of frame 0 are zero. The twin has to start frame 0 with the same buttons up, or its RAM could
  // differ.
  for (int p = 1; p <= 2; p++) {
    for (int b = 0; b < 12; b++) snes_setButtonState(twin, p, b, false);
  }
  snes_runFrame(twin);
  const uint32_t hash0 = fnv1a(twin->ram, sizeof(twin->ram));
  ScriptedHost host(port, state, 2, [&](SOCKET c, auto& stop) {
    // Both hashes go out ahead of the first echoed input, so the guest has to keep them until it
    // reaches those frames itself.
    send(c, hash(0, hash0));
    send(c, hash(120, hash0 ^ 1));  // long before this side gets there
    echo(c, stop, [](uint32_t) { return (uint16_t)0; }, false);
  });
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), snes, 2000));
  uint64_t start = sock_millis();
  // Goes a few frames past 120, so that the comparison has taken place and a second report would
  // have had time to appear.
  while (guest->state == NET_PLAYING && guest->frame < 125 && since(start) < 5000) {
    uint16_t p1, p2;
    if (!net_next_frame(guest.get(), 0, &p1, &p2)) continue;
    for (int b = 0; b < 12; b++) {
      snes_setButtonState(snes, 1, b, (p1 >> b) & 1);
      snes_setButtonState(snes, 2, b, (p2 >> b) & 1);
    }
    // The frame is run between the two net calls: the masks have to be set first, and the hash is
    // of the RAM as the frame leaves it.
    snes_runFrame(snes);
    net_after_frame(guest.get(), snes);
  }
  EXPECT_EQ(guest->frame, 125u);
  // A count of one says both things at once: frame 0 was found equal and frame 120 was not.
  EXPECT_EQ(guest->desyncs, 1u);
  EXPECT_STREQ(guest->status, "online - DESYNC at frame 120");
  net_close(guest.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("DESYNC at frame 0 "), std::string::npos) << out;
  const std::string line = "online: DESYNC at frame 120 (game RAM differs between the two PCs)\n";
  size_t first = out.find(line);
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("DESYNC", first + line.size()), std::string::npos) << "reported once";
  snes_free(snes);
  snes_free(twin);
}

TEST(Lockstep, CloseSaysByeOnceAndEndsTheStream) {
  const int port = 47292;
  ShortLimits limits;
  Snes* snes = machine();
  // Filled by the host's thread and read here after `finish` has joined it. Declared before
  // `host`, so it outlives the thread.
  std::vector<uint8_t> tail;
  ScriptedHost host(port, save(snes), 2, [&](SOCKET c, auto&) {
    uint8_t buf[256];
    // Reads to the end of the stream without looking at `stop`; a line that stays quiet for 3
    // seconds ends it too.
    for (;;) {
      long r = sock_recv(c, buf, sizeof(buf), sock_millis() + 3000);
      if (r <= 0) break;
      tail.insert(tail.end(), buf, buf + r);
    }
  });
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), snes, 2000));
  uint16_t p1, p2;
  // Succeeds at once although the partner sends nothing, since frame 0 lies within the delay of 2
  // and runs with no buttons.
  EXPECT_TRUE(net_next_frame(guest.get(), 0, &p1, &p2));  // sends the input for frame 2
  net_close(guest.get());
  testing::internal::GetCapturedStdout();
  host.finish();  // the script reads to the end of the stream
  const std::vector<uint8_t> bye = {MSG_BYE, 0, 0, 0, 0};
  ASSERT_GE(tail.size(), 16u) << "the input message and the BYE";
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 11), input(2, 0));
  EXPECT_EQ(std::vector<uint8_t>(tail.end() - 5, tail.end()), bye) << "the BYE, last on the wire";
  // 11 bytes of input and 5 of BYE. An exact total rules out a second BYE or anything between the
  // two.
  EXPECT_EQ(tail.size(), 16u);
  EXPECT_EQ(guest->state, NET_OFF);
  snes_free(snes);
}

// A game that stands still says so only when nothing else went out for a while, and only in
// lockstep: here the input, the one STILL and the BYE are all the partner reads.
TEST(Lockstep, AGameStandingStillSaysSoWhenNothingElseWentOut) {
  const int port = 47284;
  ShortLimits limits;
  Snes* snes = machine();
  std::vector<uint8_t> wire;
  bool ended = false;
  ScriptedHost host(port, save(snes), 2, [&](SOCKET c, auto&) { ended = readToTheEnd(c, &wire); });
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), snes, 2000));
  uint16_t p1, p2;
  EXPECT_TRUE(net_next_frame(guest.get(), 0, &p1, &p2));  // the input for frame 2
  net_limits.still = 1000000;
  net_keep_partner(guest.get());  // the input went out just now
  net_limits.still = 0;
  net_keep_partner(guest.get());
  net_close(guest.get());
  net_keep_partner(guest.get());  // no game any more
  testing::internal::GetCapturedStdout();
  host.finish();
  std::vector<uint8_t> want = input(2, 0);
  for (const auto& m : {still(), msg(MSG_BYE, 0)}) want.insert(want.end(), m.begin(), m.end());
  EXPECT_EQ(wire, want);
  EXPECT_TRUE(ended);
  snes_free(snes);
}

// A side that drops its partner for a reason of its own says which, then ends the stream (no reset
// that could swallow the notice).
TEST(Lockstep, ADropTellsThePartnerWhy) {
  const struct {
    const char* name;
    std::vector<uint8_t> partnerSends;
    uint8_t code;
    const char* line;
  } cases[] = {
      {"silence", {}, NET_DROP_SILENCE, "connection lost (no input from the partner for 300 ms)"},
      {"broken input", msg(MSG_INPUT, {2, 0, 0, 0, 1, 0, 0}), NET_DROP_REFUSED,
       "connection lost (partner sent a broken message)"},
      {"input far ahead", input(900, 1), NET_DROP_REFUSED, "connection lost (partner sent input for frame 900"},
  };
  int port = 47285;
  for (const auto& c : cases) {
    ShortLimits limits;
    Snes* snes = machine();
    std::vector<uint8_t> wire;
    bool ended = false;
    ScriptedHost host(port++, save(snes), 2, [&](SOCKET s, auto&) {
      if (!c.partnerSends.empty()) send(s, c.partnerSends);
      ended = readToTheEnd(s, &wire);
    });
    auto guest = std::make_unique<Net>();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(net_join(guest.get(), addrOf(port - 1).c_str(), snes, 2000)) << c.name;
    uint64_t start = sock_millis();
    while (guest->state == NET_PLAYING && since(start) < (uint64_t)(net_limits.silence + slack)) {
      uint16_t p1, p2;
      net_next_frame(guest.get(), 0, &p1, &p2);
      sleepMs(1);
    }
    std::string out = testing::internal::GetCapturedStdout();
    host.finish();
    EXPECT_NE(out.find(c.line), std::string::npos) << c.name << ": " << out;
    const std::vector<uint8_t> notice = dropNotice(c.code);
    ASSERT_GE(wire.size(), notice.size()) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(wire.end() - (long)notice.size(), wire.end()), notice) << c.name << ": last on the wire";
    EXPECT_TRUE(ended) << c.name << ": the stream was reset, not ended";
    net_close(guest.get());
    snes_free(snes);
  }
}

// While the partner's input is missing the status says so, and whether the partner said that its
// game stands still; with the input it is the plain status again.
TEST(Lockstep, TheStatusSaysWhatThisSideWaitsFor) {
  const int port = 47288;
  ShortLimits limits;
  net_limits.silence = 60000;  // this test waits for its own steps, however slow
  net_limits.shown_wait = 1000;
  Snes* snes = machine();
  std::atomic<int> step{0};
  ScriptedHost host(port, save(snes), 2, [&](SOCKET c, auto& stop) {
    while (!stop && step < 1) sleepMs(1);
    send(c, still());
    while (!stop && step < 2) sleepMs(1);
    echo(c, stop, times7, false);
  });
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), snes, 2000));
  char line[200];
  uint16_t p1, p2;
  // Until the host sends anything: the frames the delay fills, then a wait.
  while (net_next_frame(guest.get(), 0, &p1, &p2)) {
  }
  net_describe(guest.get(), line, sizeof(line));
  EXPECT_STREQ(line, "online guest - player 2") << "a short wait is not shown";
  sleepMs(net_limits.shown_wait + 20);
  net_next_frame(guest.get(), 0, &p1, &p2);
  net_describe(guest.get(), line, sizeof(line));
  EXPECT_STREQ(line, "online guest - player 2 - waiting for player 1");
  step = 1;
  uint64_t start = sock_millis();
  while (!guest->partner_paused && since(start) < 3000) net_next_frame(guest.get(), 0, &p1, &p2);
  net_describe(guest.get(), line, sizeof(line));
  EXPECT_STREQ(line, "online guest - player 2 - waiting for player 1 (its game is paused)");
  step = 2;
  start = sock_millis();
  while (guest->frame < 10 && since(start) < 3000) net_next_frame(guest.get(), 0, &p1, &p2);
  net_describe(guest.get(), line, sizeof(line));
  EXPECT_STREQ(line, "online guest - player 2");
  net_close(guest.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("online: waited "), std::string::npos) << out;
  snes_free(snes);
}

// A partner built without the new messages skips what this side says while its game stands still,
// and the two play on in step.
TEST(Lockstep, AnOldPeerSkipsWhatThisSideSaysWhileItStandsStill) {
  const int port = 47289;
  ShortLimits limits;
  Snes* snes = machine();
  std::vector<uint32_t> seen;
  ScriptedHost host(port, save(snes), 2, [&](SOCKET c, auto& stop) { echo(c, stop, times7, false, &seen); });
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), snes, 2000));
  std::vector<uint16_t> p1s;
  uint64_t start = sock_millis();
  auto playTo = [&](uint32_t frames) {
    while (guest->state == NET_PLAYING && guest->frame < frames && since(start) < 10000) {
      uint16_t p1, p2;
      if (net_next_frame(guest.get(), 0, &p1, &p2)) p1s.push_back(p1);
    }
  };
  playTo(30);
  uint64_t stood = sock_millis(), before = guest->bytes_sent;
  while (since(stood) < (uint64_t)(3 * net_limits.silence)) {
    net_keep_partner(guest.get());
    sleepMs(5);
  }
  uint64_t said = guest->bytes_sent - before;
  playTo(60);
  net_close(guest.get());
  testing::internal::GetCapturedStdout();
  EXPECT_GE(said, 5 * 5u) << "STILL messages went out while the game stood still";
  ASSERT_EQ(p1s.size(), 60u);
  for (uint32_t f = 2; f < 60; f++) EXPECT_EQ(p1s[f], times7(f)) << "frame " << f;
  snes_free(snes);
}

// Its zeros are no sockets of its own: whatever socket 0 is stays open.
TEST(Lockstep, CloseOfAZeroedRecordClosesNothing) {
  // No join or listen comes before this test's first socket, so the network has to be started by
  // hand.
  ASSERT_TRUE(net_startup());
  auto n = std::make_unique<Net>();
  SOCKET s = sock_udpOpen(lo, 0, false);
  ASSERT_NE(s, INVALID_SOCKET);
#ifndef _WIN32
  // Standard input is kept aside and the socket is put in its place as descriptor 0. Closing the
  // old number leaves the duplicate open, so a `net_close` that took a zero field for a socket
  // would close this one.
  int kept = dup(0);
  dup2(s, 0);
  sock_close(s);
  s = 0;
#endif
  net_close(n.get());
  EXPECT_EQ(n->state, NET_OFF);
  EXPECT_EQ(n->sock, INVALID_SOCKET);
  EXPECT_EQ(n->listen_sock, INVALID_SOCKET);
  // A datagram needs nobody listening, so the send succeeds as long as the descriptor is still
  // open.
  EXPECT_TRUE(sock_udpSend(s, lo, 9, "x", 1)) << "socket " << s << " was closed";
#ifndef _WIN32
  // Gives standard input back to the process; `dup2` closes the socket at 0 as it does so.
  dup2(kept, 0);
  close(kept);
#else
  sock_close(s);
#endif
}

// --- two real sides ---

uint16_t mask(uint32_t seed, uint32_t f) { return (uint16_t)(((f * 2654435761u) ^ seed) >> 7) & 0xFFF; }

// Plays `frames` lockstep frames, recording the masks run; `waiting` is called while the partner's
// input is missing.
void play(Net* n, Snes* snes, uint32_t frames, uint32_t seed, std::vector<uint32_t>* masks,
          const std::function<void()>& waiting = nullptr) {
  uint64_t start = sock_millis();
  while (n->state == NET_PLAYING && n->frame < frames && since(start) < 20000) {
    uint16_t p1, p2;
    if (!net_next_frame(n, mask(seed, n->frame), &p1, &p2)) {
      if (waiting) waiting();
      continue;
    }
    for (int b = 0; b < 12; b++) {
      snes_setButtonState(snes, 1, b, (p1 >> b) & 1);
      snes_setButtonState(snes, 2, b, (p2 >> b) & 1);
    }
    snes_runFrame(snes);
    net_after_frame(n, snes);
    masks->push_back((uint32_t)p1 << 16 | p2);
  }
}

TEST(Lockstep, TwoSidesPlayTheSameFramesAndTheHostTakesTheNextGuest) {
  const int port = 47293;
  ShortLimits limits;
  net_limits.silence = 3000;  // two machines emulating at once may be slow
  Snes* hostSnes = machine(20);
  Snes* guestSnes = machine(2);
  Snes* second = machine(1);
  auto host = std::make_unique<Net>();
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_host_listen(host.get(), port, 4));
  std::vector<uint32_t> hostMasks, guestMasks;
  std::thread hostThread([&] {
    uint64_t start = sock_millis();
    while (!net_host_poll(host.get(), hostSnes) && since(start) < 5000) snes_runFrame(hostSnes);
    play(host.get(), hostSnes, 400, 1, &hostMasks);
  });
  ASSERT_TRUE(net_join(guest.get(), addrOf(port).c_str(), guestSnes, 2000));
  EXPECT_EQ(guest->delay, 4);
  play(guest.get(), guestSnes, 400, 2, &guestMasks);
  // The host's masks, counters and machine belong to the other thread until this join.
  hostThread.join();
  EXPECT_EQ(host->frame, 400u);
  EXPECT_EQ(guest->frame, 400u);
  EXPECT_EQ(hostMasks, guestMasks) << "both ran every frame with the same two masks";
  // Index 4 is the first frame with input, as the delay is 4: it holds what both sides passed at
  // frame 0.
  EXPECT_EQ(hostMasks[4] >> 16, mask(1, 0)) << "the host is player 1, its mask four frames late";
  EXPECT_EQ(hostMasks[4] & 0xFFFF, mask(2, 0)) << "the guest is player 2";
  EXPECT_EQ(host->desyncs + guest->desyncs, 0u);
  EXPECT_EQ(fnv1a(hostSnes->ram, sizeof(hostSnes->ram)), fnv1a(guestSnes->ram, sizeof(guestSnes->ram)));
  // Goes further than the RAM hash and compares the whole saved machine.
  EXPECT_EQ(save(hostSnes), save(guestSnes));

  // The guest leaves: the host learns it from the BYE and waits again, then takes another guest,
  // who receives the host's machine as it is now.
  net_close(guest.get());
  uint64_t start = sock_millis();
  uint16_t p1, p2;
  while (host->state == NET_PLAYING && since(start) < 3000) net_next_frame(host.get(), 0, &p1, &p2);
  EXPECT_EQ(host->state, NET_HOST_WAITING);
  // `rfind` from position 0 finds just a match at the very start, so this tests the beginning and
  // leaves the address open.
  EXPECT_EQ(std::string(host->status).rfind("partner left - hosting at ", 0), 0u) << host->status;
  // Moves the host on from the state the first guest shared, so the comparison below shows that
  // the second guest gets the present state.
  for (int i = 0; i < 5; i++) snes_runFrame(hostSnes);
  std::atomic<bool> joined{false};
  bool ok = false;
  // The first guest's `Net` is used again, so a closed record must be fit for a new join, this
  // time into a machine of its own.
  std::thread guestThread([&] {
    ok = net_join(guest.get(), addrOf(port).c_str(), second, 2000);
    joined = true;
  });
  while (!joined) net_host_poll(host.get(), hostSnes);
  guestThread.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(host->frame, 0u) << "a new lockstep begins at frame 0";
  EXPECT_EQ(save(second), save(hostSnes));
  net_close(guest.get());
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("online: connection lost (partner left) - continuing single-player"), std::string::npos) << out;
  EXPECT_EQ(out.find("DESYNC"), std::string::npos) << out;
  snes_free(hostSnes);
  snes_free(guestSnes);
  snes_free(second);
}

// One side's game stands still for three times the silence in the middle of a game. Saying so, it
// keeps its partner and both play on to the same machine; silent, it is dropped and learns why.
TEST(Lockstep, ASideWhoseGameStandsStillKeepsItsPartnerBySayingSo) {
  const struct {
    bool saysSo;
    const char* hostLine;   // what the host must print
    const char* guestLine;  // what the guest must print
  } cases[] = {
      {true, "online: waited ", nullptr},
      {false, "online: connection lost (no input from the partner for 1000 ms)",
       "online: connection lost (partner stopped waiting for this PC's input)"},
  };
  int port = 47297;
  for (const auto& c : cases) {
    ShortLimits limits;
    net_limits.silence = 1000;  // two machines emulating at once may be slow
    Snes* hostSnes = machine(20);
    Snes* guestSnes = machine(2);
    auto host = std::make_unique<Net>();
    auto guest = std::make_unique<Net>();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(net_host_listen(host.get(), port, 3));
    std::vector<uint32_t> hostMasks, guestMasks;
    bool sawPaused = false;
    std::thread hostThread([&] {
      uint64_t start = sock_millis();
      while (!net_host_poll(host.get(), hostSnes) && since(start) < 5000) snes_runFrame(hostSnes);
      // What the host's title shows while it waits.
      play(host.get(), hostSnes, 400, 1, &hostMasks, [&] {
        char line[200];
        net_describe(host.get(), line, sizeof(line));
        sawPaused |= std::string(line) == "online host - player 1 - waiting for player 2 (its game is paused)";
      });
    });
    ASSERT_TRUE(net_join(guest.get(), addrOf(port++).c_str(), guestSnes, 2000));
    play(guest.get(), guestSnes, 150, 2, &guestMasks);
    uint64_t stood = sock_millis();
    while (since(stood) < (uint64_t)(3 * net_limits.silence)) {
      if (c.saysSo) net_keep_partner(guest.get());
      sleepMs(10);
    }
    play(guest.get(), guestSnes, 400, 2, &guestMasks);
    hostThread.join();
    net_close(guest.get());
    net_close(host.get());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.hostLine), std::string::npos) << out;
    if (c.saysSo) {
      EXPECT_TRUE(sawPaused) << "the host's status said that the guest's game is paused";
      EXPECT_EQ(host->frame, 400u);
      EXPECT_EQ(guest->frame, 400u);
      EXPECT_EQ(hostMasks, guestMasks);
      EXPECT_EQ(host->desyncs + guest->desyncs, 0u);
      EXPECT_EQ(save(hostSnes), save(guestSnes));
      EXPECT_EQ(out.find("connection lost"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(c.guestLine), std::string::npos) << out;
      EXPECT_LT(guest->frame, 400u);
    }
    snes_free(hostSnes);
    snes_free(guestSnes);
  }
}

// --- the rules for addresses and ports ---

TEST(Ports, OnlyDigitsFrom1To65535) {
  // Leading zeros are allowed, while signs, spaces and trailing letters are refused. 65536 is the
  // first value too large, and the twenty nines exceed 64 bits, so a parser that wrapped around
  // would be caught.
  const struct {
    const char* text;
    int port;  // 0: refused
  } cases[] = {{"7845", 7845}, {"1", 1}, {"65535", 65535}, {"007845", 7845}, {"0", 0}, {"65536", 0}, {"", 0},
               {"12ab", 0},    {"-5", 0}, {" 80", 0},       {"+80", 0},       {"99999999999999999999", 0}};
  for (const auto& c : cases) {
    int port = -1;
    bool ok = net_parse_port(c.text, &port);
    EXPECT_EQ(ok, c.port != 0) << "\"" << c.text << "\"";
    if (ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  // The text is refused before the result is written, so the null result pointer does no harm
  // here.
  EXPECT_FALSE(net_parse_port(nullptr, nullptr));
}

TEST(Ports, AJoinAndAHostWithoutAPortSayWhy) {
  ShortLimits limits;
  Snes* snes = machine();
  auto n = std::make_unique<Net>();
  const struct {
    const char* address;
    const char* line;
  } cases[] = {
      {"127.0.0.1:0", "online: \"0\" is not a port: ports are 1 to 65535\n"},
      {"127.0.0.1:65536", "online: \"65536\" is not a port: ports are 1 to 65535\n"},
      {"127.0.0.1:", "online: \"\" is not a port: ports are 1 to 65535\n"},
      {"127.0.0.1:78x5", "online: \"78x5\" is not a port: ports are 1 to 65535\n"},
      // Split at the last colon; nobody listens on this port, so the refusal comes at once.
      {"127.0.0.1:47294", "online: connecting to 127.0.0.1:47294 ...\nonline: no answer from 127.0.0.1:47294\n"},
  };
  // One `Net` goes through the whole list, so a failed join must leave it ready for the next. The
  // output is compared in full: a bad port is refused before any line about connecting is printed.
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(net_join(n.get(), c.address, snes, 2000)) << c.address;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(n->state, NET_OFF);
  }
  testing::internal::CaptureStdout();
  // The values lie just outside the ranges 1 to 65535 and 1 to 30. Port 65536 would become 0 if
  // cut to 16 bits, so the message must name the number as it was given.
  EXPECT_FALSE(net_host_listen(n.get(), 0, 3));
  EXPECT_FALSE(net_host_listen(n.get(), 65536, 3));
  EXPECT_FALSE(net_host_listen(n.get(), 47295, 0));
  EXPECT_FALSE(net_host_listen(n.get(), 47295, 31));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "online: cannot listen on port 0: ports are 1 to 65535\n"
            "online: cannot listen on port 65536: ports are 1 to 65535\n"
            "online: cannot host with an input delay of 0 frames: 1 to 30 can be played\n"
            "online: cannot host with an input delay of 31 frames: 1 to 30 can be played\n");
  snes_free(snes);
}

TEST(Ports, ATakenPortIsNamedWithItsError) {
  ShortLimits limits;
  SOCKET taken = sock_listen(lo, 47296);
  ASSERT_NE(taken, INVALID_SOCKET);
  // The flag is global and is put back at the end for the tests that follow. It is set here so
  // that the host asks for the same loopback address that `taken` holds.
  bool keep = net_loopback_only;
  net_loopback_only = true;
  auto n = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(net_host_listen(n.get(), 47296, 3));
  std::string out = testing::internal::GetCapturedStdout();
  // Matches the entire output and wants an error number that does not begin with 0, so the
  // system's error must still be known when the line is printed.
  EXPECT_TRUE(std::regex_match(out, std::regex("online: cannot listen on port 47296 \\(error [1-9][0-9]*\\)\n"))) << out;
  EXPECT_EQ(n->state, NET_OFF);
  net_loopback_only = keep;
  sock_close(taken);
}

}  // namespace
