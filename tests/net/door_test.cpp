// The waiting host's door against crowds: what a greeting it does not take hears, a peer that
// greets and never reads (its receive buffer small, as on a slow link), a guest that reads slowly,
// a guest that arrives while another never reads, a crowd of idle and hostile connections, and a
// guest that knocks while the host plays with another. The host runs as the shell runs it, a poll
// and a frame at a time. Runs in a private network namespace; every test has ports of its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

#include "net/net_peer.h"

using namespace peer;

namespace {

const int slack = 2000;        // ms a loaded machine may add to a bound
const int smallBuffer = 4096;  // bytes a slow link's socket buffers hold: far less than the state

std::string addrOf(int port) { return "127.0.0.1:" + std::to_string(port); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool sending(const Net* n) {
  for (const NetDoor& d : n->door) {
    if (d.open && d.out) return true;
  }
  return false;
}

// The host's end of a slow link. On loopback the kernel gives a connection a send buffer of
// megabytes (its segments are 64 KiB), which takes the whole state at once; a real link's is tens
// of kilobytes. Connections named here by their peer's port get a small one before they greet.
struct SlowLinks {
  std::mutex lock;
  std::set<int> asked, done;
  // The peer's side: asks for its connection to be squeezed and waits until it is.
  bool squeeze(SOCKET s) {
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    if (getsockname(s, (sockaddr*)&sa, &len) != 0) return false;
    int port = ntohs(sa.sin_port);
    {
      std::lock_guard<std::mutex> g(lock);
      asked.insert(port);
    }
    uint64_t end = sock_millis() + 3000;
    while (sock_millis() < end) {
      {
        std::lock_guard<std::mutex> g(lock);
        if (done.count(port)) return true;
      }
      sleepMs(1);
    }
    return false;
  }
  // The host's side, between its polls.
  void serve(Net* n) {
    std::lock_guard<std::mutex> g(lock);
    for (NetDoor& d : n->door) {
      sockaddr_in sa;
      socklen_t len = sizeof(sa);
      if (!d.open || d.out || getpeername(d.sock, (sockaddr*)&sa, &len) != 0) continue;
      int port = ntohs(sa.sin_port);
      if (!asked.count(port) || done.count(port)) continue;
      int bytes = smallBuffer;
      setsockopt(d.sock, SOL_SOCKET, SO_SNDBUF, (const char*)&bytes, sizeof(bytes));
      done.insert(port);
    }
  }
};

// A connection over a slow link, both ends' buffers small, not greeted yet.
SOCKET connectSlow(int port, SlowLinks& links) {
  SOCKET s = connectSmall(port, smallBuffer);
  if (s != INVALID_SOCKET && !links.squeeze(s)) {
    sock_close(s);
    return INVALID_SOCKET;
  }
  return s;
}

// A peer on a slow link that greets well and never reads.
SOCKET greetAndNeverRead(int port, SlowLinks& links) {
  SOCKET s = connectSlow(port, links);
  send(s, hello());
  return s;
}

// The host as the play loop runs it: before each frame the waiting host's poll (or, in lockstep,
// the next frame's masks), then the frame. Counts the frames run while a state was going out.
struct HostLoop {
  Net* n;
  Snes* snes;
  SlowLinks* links = nullptr;
  int framesWhileSending = 0;
  std::vector<uint8_t> atLockstep{};  // the machine as the last lockstep began
  void step() {
    if (links) links->serve(n);
    if (n->state == NET_PLAYING) {
      uint16_t p1, p2;
      if (net_next_frame(n, 0, &p1, &p2)) {
        snes_runFrame(snes);
        net_after_frame(n, snes);
      } else {
        sleepMs(1);
      }
      return;
    }
    net_host_poll(n, snes);
    if (n->state == NET_PLAYING) {
      atLockstep = save(snes);
      return;
    }
    if (sending(n)) framesWhileSending++;
    snes_runFrame(snes);
  }
  // Steps until `done` or `ms` have passed; whether `done` came.
  bool until(const std::function<bool()>& done, int ms) {
    uint64_t start = sock_millis();
    while (!done()) {
      if (since(start) > (uint64_t)ms) return false;
      step();
    }
    return true;
  }
};

std::vector<uint8_t> refusal(uint8_t reason) {
  std::vector<uint8_t> p = {reason};
  put32(p, crc);
  return msg(MSG_REFUSE, p);
}

// Everything the host says until it closes the connection (or `ms` pass).
std::vector<uint8_t> readToEnd(SOCKET s, int ms) {
  std::vector<uint8_t> got;
  uint64_t end = sock_millis() + ms;
  uint8_t buf[4096];
  while (sock_millis() < end) {
    long r = sock_recv(s, buf, sizeof(buf), end);
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

// --- what a greeting the host does not take hears ---

struct AnswerRow {
  const char* name;
  std::vector<uint8_t> greeting;
  std::vector<uint8_t> answer;  // everything the host sends before it closes
  const char* line;
};

std::vector<uint8_t> helloOf13() {
  std::vector<uint8_t> h = hello();
  h.push_back(0);
  h[1] = 13;
  return h;
}

const AnswerRow answerRows[] = {
    {"AnotherRom", hello(crc + 1), refusal(NET_REFUSE_DIFFERENT_ROM), "rejected a connection \\(different ROM\\)"},
    {"AnotherMagic", hello(crc, "ZRQNET02"), refusal(NET_REFUSE_NOT_THIS_GAME),
     "rejected a connection \\(not this game\\)"},
    {"AGreetingOf13Bytes", helloOf13(), refusal(NET_REFUSE_NOT_THIS_GAME), "rejected a connection \\(not this game\\)"},
    {"AnotherType", msg(MSG_INPUT, {0, 0, 0, 0, 0, 0}), refusal(NET_REFUSE_NOT_THIS_GAME),
     "rejected a connection \\(not this game\\)"},
    // Nothing to answer: it is closed at the greeting's deadline with nothing said.
    {"Silent", {}, {}, "rejected a connection \\(not this game\\)"},
};

class DoorAnswers : public testing::TestWithParam<int> {};

TEST_P(DoorAnswers, AGreetingItDoesNotTake) {
  const AnswerRow& row = answerRows[GetParam()];
  const int port = 47300 + GetParam();
  ShortLimits limits;
  Snes* snes = machine();
  auto host = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_host_listen(host.get(), port, 3));
  std::vector<uint8_t> heard;
  std::atomic<bool> done{false};
  std::thread peerThread([&] {
    SOCKET s = sock_connect(lo, (uint16_t)port, sock_millis() + 2000);
    if (!row.greeting.empty()) send(s, row.greeting);
    heard = readToEnd(s, net_limits.greeting + slack);
    sock_close(s);
    done = true;
  });
  HostLoop loop{host.get(), snes};
  loop.until([&] { return done.load(); }, net_limits.greeting + 2 * slack);
  peerThread.join();
  EXPECT_EQ(heard, row.answer);
  EXPECT_EQ(host->state, NET_HOST_WAITING);
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_search(out, std::regex(row.line))) << out;
  snes_free(snes);
}

INSTANTIATE_TEST_SUITE_P(Table, DoorAnswers, testing::Range(0, (int)std::size(answerRows)),
                         [](const testing::TestParamInfo<int>& i) { return std::string(answerRows[i.param].name); });

// --- the state going out between frames ---

// A peer that greets well and never reads: the host plays on while it tries to send, and at the
// deadline lets it go, with its line, and has not undone the frames it played meanwhile.
TEST(Door, APeerThatNeverReadsIsDroppedAtTheDeadlineWhileTheHostPlaysOn) {
  const int port = 47310;
  ShortLimits limits;
  Snes* snes = machine();
  auto host = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_host_listen(host.get(), port, 3));
  std::atomic<bool> stop{false};
  SlowLinks links;
  std::thread peerThread([&] {
    SOCKET s = greetAndNeverRead(port, links);
    hold(stop);
    sock_close(s);
  });
  HostLoop loop{host.get(), snes, &links};
  bool taken = loop.until([&] { return sending(host.get()); }, slack);
  uint64_t sendStart = sock_millis();
  uint32_t framesAtStart = snes->frames;
  bool dropped = taken && loop.until([&] { return !sending(host.get()); }, net_limits.handshake + slack);
  uint64_t took = since(sendStart);
  RecordProperty("send_lasted_ms", (int)took);
  stop = true;
  peerThread.join();
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(taken) << "the greeting was not taken, or the state went out at once\n" << out;
  EXPECT_TRUE(dropped) << "the peer still held the host after " << took << " ms";
  EXPECT_EQ(host->frame, 0u);
  EXPECT_GE(took, (uint64_t)net_limits.handshake - 50) << "dropped before its deadline";
  EXPECT_GE(loop.framesWhileSending, 3) << "the host stood still while it sent";
  EXPECT_GE(snes->frames, framesAtStart + (uint32_t)loop.framesWhileSending) << "the frames played were undone";
  EXPECT_NE(out.find("online: the game could not be sent to the new player in time; still waiting for player 2\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("connected, playing"), std::string::npos) << out;
  snes_free(snes);
}

// Reads the STATE message a few kilobytes at a time, as a slow link brings it: the whole message.
std::vector<uint8_t> readSlowly(SOCKET s, int ms) {
  std::vector<uint8_t> got;
  uint64_t end = sock_millis() + ms;
  uint8_t buf[2048];
  while (sock_millis() < end) {
    size_t want = got.size() < NET_HEADER ? NET_HEADER - got.size() : sizeof(buf);
    if (got.size() >= NET_HEADER) {
      size_t total = NET_HEADER + (got[1] | got[2] << 8 | got[3] << 16 | (size_t)got[4] << 24);
      if (got.size() >= total) break;
      want = std::min(want, total - got.size());
    }
    long r = sock_recv(s, buf, want, end);
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
    sleepMs(1);
  }
  return got;
}

// A guest that reads slowly gets the game; the host played on meanwhile, and lockstep begins from
// the very state the guest got, not from where the host's frames had taken it.
TEST(Door, ASlowGuestGetsTheStateTakenAtItsGreeting) {
  const int port = 47311;
  ShortLimits limits;
  net_limits.handshake = 10000;
  Snes* snes = machine();
  auto host = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_host_listen(host.get(), port, 3));
  std::vector<uint8_t> got;
  std::atomic<bool> stop{false}, read{false};
  SlowLinks links;
  std::thread peerThread([&] {
    SOCKET s = connectSlow(port, links);
    send(s, hello());
    got = readSlowly(s, net_limits.handshake);
    read = true;
    hold(stop);
    sock_close(s);
  });
  HostLoop loop{host.get(), snes, &links};
  bool playing = loop.until([&] { return host->state == NET_PLAYING; }, net_limits.handshake + slack);
  const std::vector<uint8_t>& atLockstep = loop.atLockstep;
  while (!read) sleepMs(1);
  stop = true;
  peerThread.join();
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(playing) << out;
  EXPECT_GE(loop.framesWhileSending, 3) << "the host stood still while it sent";
  ASSERT_EQ(got.size(), NET_HEADER + 1 + atLockstep.size());
  EXPECT_EQ(got[0], MSG_STATE);
  EXPECT_EQ(got[NET_HEADER], 3) << "the delay";
  EXPECT_TRUE(std::equal(atLockstep.begin(), atLockstep.end(), got.begin() + NET_HEADER + 1))
      << "lockstep began from another state than the guest's";
  EXPECT_NE(out.find("online: connected, playing as player 1 (input delay 3 frames)\n"), std::string::npos) << out;
  snes_free(snes);
}

// A peer that greets well and never reads does not keep a guest who comes after it waiting: each
// gets the state side by side, and the one that has it all first plays.
TEST(Door, AGuestGetsInWhileAnotherPeerNeverReads) {
  const int port = 47312;
  ShortLimits limits;
  net_limits.handshake = 10000;
  Snes* snes = machine();
  Snes* guestSnes = machine(7);
  auto host = std::make_unique<Net>();
  auto guest = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_host_listen(host.get(), port, 3));
  std::atomic<bool> stop{false}, joined{false};
  SlowLinks links;
  std::thread stuck([&] {
    SOCKET s = greetAndNeverRead(port, links);
    hold(stop, 30000);
    sock_close(s);
  });
  HostLoop loop{host.get(), snes, &links};
  bool stuckTaken = loop.until([&] { return sending(host.get()); }, slack);
  uint64_t start = sock_millis();
  bool ok = false;
  std::thread guestThread([&] {
    ok = net_join(guest.get(), addrOf(port).c_str(), guestSnes, 2000);
    joined = true;
  });
  loop.until([&] { return joined.load(); }, net_limits.handshake + slack);
  uint64_t took = since(start);
  guestThread.join();
  stop = true;
  stuck.join();
  EXPECT_TRUE(stuckTaken) << "the peer that never reads was not being sent the state";
  EXPECT_TRUE(ok);
  EXPECT_LT(took, (uint64_t)net_limits.handshake) << "the guest waited for the other peer's deadline";
  EXPECT_EQ(host->state, NET_PLAYING);
  EXPECT_TRUE(save(guestSnes) == loop.atLockstep) << "the guest began from another state";
  EXPECT_FALSE(sending(host.get())) << "the peer that never read is let go";
  net_close(guest.get());
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("online: player 2 came in on another connection; closed one that was still taking the game\n"),
            std::string::npos)
      << out;
  snes_free(snes);
  snes_free(guestSnes);
}

// --- crowds ---

// Holds connections open on the host's port until `stop`: `idle` that connect and say nothing,
// hostile ones (a greeting a byte at a time, a header of 64 MiB, good greetings that never read),
// and a new idle one every `everyMs`. Reopens none the host closes.
struct Crowd {
  std::atomic<bool> stop{false}, ready{false};
  std::thread thread;
  Crowd(int port, int idle, int everyMs, SlowLinks& links) {
    thread = std::thread([this, port, idle, everyMs, &links] {
      std::vector<SOCKET> held;
      std::vector<std::thread> dribblers;
      for (int i = 0; i < idle; i++) held.push_back(sock_connect(lo, (uint16_t)port, sock_millis() + 5000));
      for (int i = 0; i < 2; i++) {
        SOCKET s = sock_connect(lo, (uint16_t)port, sock_millis() + 5000);
        send(s, msg(MSG_HELLO, 64u << 20));
        held.push_back(s);
        held.push_back(greetAndNeverRead(port, links));
      }
      for (int i = 0; i < 2; i++) {
        dribblers.emplace_back([this, port] {
          SOCKET s = sock_connect(lo, (uint16_t)port, sock_millis() + 5000);
          dribble(s, hello(), 150, stop);
          hold(stop, 60000);
          sock_close(s);
        });
      }
      ready = true;
      while (!stop) {
        uint64_t next = sock_millis() + everyMs;
        while (!stop && sock_millis() < next) sleepMs(5);
        if (!stop) held.push_back(sock_connect(lo, (uint16_t)port, sock_millis() + 5000));
      }
      for (std::thread& t : dribblers) t.join();
      for (SOCKET s : held) sock_close(s);
    });
  }
  ~Crowd() {
    stop = true;
    thread.join();
  }
};

// Guests join one after the other while the crowd holds more connections than the door has
// places, and new idle ones keep coming; each leaves again, and the host waits for the next.
TEST(Door, GuestsGetInPastACrowdOfIdleAndHostileConnections) {
  const int port = 47313;
  ShortLimits limits;
  net_limits.greeting = 5000;  // as long as the real one: the idle connections are not timed out
  net_limits.handshake = 5000;
  Snes* snes = machine();
  const int tries = 3;
  Snes* guestSnes[tries];
  for (int i = 0; i < tries; i++) guestSnes[i] = machine(2 + i);
  auto host = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_host_listen(host.get(), port, 3));
  SlowLinks links;
  HostLoop loop{host.get(), snes, &links};
  Crowd crowd(port, 2 * NET_DOOR_SLOTS, 100, links);
  loop.until([&] { return crowd.ready.load(); }, 3 * slack);
  loop.until([] { return false; }, 300);  // the host takes the crowd in
  int letIn = 0;
  for (int i = 0; i < tries; i++) {
    auto guest = std::make_unique<Net>();
    std::atomic<bool> joined{false};
    bool ok = false;
    std::thread guestThread([&] {
      ok = net_join(guest.get(), addrOf(port).c_str(), guestSnes[i], 2000);
      joined = true;
    });
    loop.until([&] { return joined.load(); }, net_limits.handshake + slack);
    guestThread.join();
    if (ok) {
      letIn++;
      EXPECT_TRUE(save(guestSnes[i]) == loop.atLockstep) << "guest " << i << " began from another state";
    }
    net_close(guest.get());
    loop.until([&] { return host->state == NET_HOST_WAITING; }, slack);
    snes_free(guestSnes[i]);
  }
  RecordProperty("guests_let_in", letIn);
  crowd.stop = true;
  loop.until([] { return false; }, 50);
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(letIn, tries) << out;
  EXPECT_NE(out.find("online: closed a connection that had not greeted, to make room for a new one\n"),
            std::string::npos)
      << "the door was full" << out;
  snes_free(snes);
}

// --- a host that plays with another ---

// A guest that knocks while the host plays hears at once that the host is busy; the game in
// progress goes on.
TEST(Door, ABusyHostSaysSoAtOnceAndPlaysOn) {
  const int port = 47314;
  ShortLimits limits;
  net_limits.silence = 3000;  // two machines emulating at once may be slow
  Snes* snes = machine();
  Snes* guestSnes = machine(2);
  Snes* lateSnes = machine(4);
  const std::vector<uint8_t> lateBefore = save(lateSnes);
  auto host = std::make_unique<Net>();
  auto guest = std::make_unique<Net>();
  auto late = std::make_unique<Net>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(net_host_listen(host.get(), port, 3));
  std::atomic<bool> stop{false}, joined{false};
  std::thread guestThread([&] {
    if (!net_join(guest.get(), addrOf(port).c_str(), guestSnes, 2000)) return;
    joined = true;
    while (!stop && guest->state == NET_PLAYING) {
      uint16_t p1, p2;
      if (!net_next_frame(guest.get(), 0, &p1, &p2)) {
        sleepMs(1);
        continue;
      }
      snes_runFrame(guestSnes);
      net_after_frame(guest.get(), guestSnes);
    }
  });
  HostLoop loop{host.get(), snes};
  ASSERT_TRUE(loop.until([&] { return joined && host->state == NET_PLAYING; }, slack));
  loop.until([&] { return host->frame >= 30; }, slack);
  uint32_t frameBefore = host->frame;
  std::atomic<bool> answered{false};
  bool lateOk = true;
  uint64_t start = sock_millis();
  std::thread lateThread([&] {
    lateOk = net_join(late.get(), addrOf(port).c_str(), lateSnes, 2000);
    answered = true;
  });
  loop.until([&] { return answered.load(); }, net_limits.handshake + slack);
  uint64_t took = since(start);
  lateThread.join();
  loop.until([&] { return host->frame >= frameBefore + 30; }, slack);
  stop = true;
  guestThread.join();
  EXPECT_FALSE(lateOk);
  EXPECT_LT(took, (uint64_t)net_limits.handshake) << "the late guest waited for its deadline";
  EXPECT_EQ(late->state, NET_OFF);
  EXPECT_EQ(save(lateSnes), lateBefore);
  EXPECT_STREQ(late->status, "the host is already playing with someone; join again when that game is over");
  EXPECT_EQ(host->state, NET_PLAYING);
  EXPECT_GE(host->frame, frameBefore + 30) << "the game in progress stopped";
  EXPECT_EQ(host->desyncs + guest->desyncs, 0u);
  net_close(guest.get());
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("online: told a new player that this game already has its player 2\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("online: the host is already playing with someone; join again when that game is over\n"),
            std::string::npos)
      << out;
  snes_free(snes);
  snes_free(guestSnes);
  snes_free(lateSnes);
}

}  // namespace
