// LAN discovery: the announcements a search keeps and how it lists them, the interfaces it counts
// and the address it shows, fed with datagrams and interface lists of the test's own; then the
// announcer and the listener on loopback, on ports of their own.
#include "lan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sock.h"

namespace {

const uint32_t lo = SOCK_LOOPBACK;

// Host-order IPv4 with the first octet on top: ip(192, 168, 1, 9) is 0xC0A80109. The first octet
// is made unsigned before its shift, since 192 << 24 does not fit a signed int; the other three
// shifts do.
uint32_t ip(int a, int b, int c, int d) { return (uint32_t)a << 24 | b << 16 | c << 8 | d; }

std::vector<uint8_t> announce(int port, const char* name = "PC", int total = 2, int joined = 1) {
  std::vector<uint8_t> d(LAN_ANNOUNCE_SIZE);
  lan_buildAnnounce(d.data(), port, total, joined, name);
  return d;
}

// The buffer always has room for LAN_MAX_GAMES entries, whatever max is, and is then cut to the
// count returned, so a test that indexes the result must first assert that count.
int list(std::vector<lan_game>* out, uint32_t now, int max = LAN_MAX_GAMES) {
  out->assign(LAN_MAX_GAMES, lan_game{});
  int n = lan_list(out->data(), max, now);
  out->resize(n);
  return n;
}

// The search's list outlives a single test, so it is emptied on entry and on exit; no test then
// depends on which one ran before it.
struct Fresh {
  Fresh() { lan_forget(); }
  ~Fresh() { lan_forget(); }
};

TEST(Announcement, TheFortyBytesOnTheWire) {
  // 0x1EA5 is 7845; its two bytes differ, so a port written high byte first would fail the
  // comparison below.
  std::vector<uint8_t> d = announce(0x1EA5, "GAMEROOM-PC", 2, 1);
  const uint8_t head[8] = {'Z', 'R', 'Q', ' ', 0xA5, 0x1E, 2, 1};
  EXPECT_EQ(memcmp(d.data(), head, 8), 0) << "magic, port little-endian, total, joined";
  EXPECT_STREQ((const char*)d.data() + 8, "GAMEROOM-PC");
  for (int i = 8 + 11; i < 40; i++) EXPECT_EQ(d[i], 0) << "the rest of the name is zero";
  std::vector<uint8_t> longName = announce(1, std::string(40, 'n').c_str());
  EXPECT_EQ(std::string((const char*)longName.data() + 8), std::string(31, 'n')) << "31 characters and a NUL";
}

// What a datagram becomes, one row a datagram.
TEST(Search, DatagramsKeptOrDropped) {
  std::vector<uint8_t> named = announce(7845);
  // lan_buildAnnounce cuts a name to 31 characters, so a name field without its terminator has to
  // be written by hand over the finished datagram.
  memset(named.data() + 8, 'x', 32);  // 32 characters, no NUL
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows:
  // joined, it would be read as \x7fc. Tab, DEL and 0xE9 are the three bytes expected back as
  // question marks.
  std::vector<uint8_t> odd = announce(7845, "a\tb\x7f" "c\xe9");
  std::vector<uint8_t> wrongMagic = announce(7845);
  wrongMagic[3] = '!';
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    long len;  // the datagram's whole length
    const char* name;  // nullptr: dropped
  } rows[] = {
      {"39 bytes", announce(7845), 39, nullptr},
      {"40 bytes", announce(7845), 40, "PC"},
      {"41 bytes, the last ignored", announce(7845), 41, "PC"},
      {"longer than the search reads", announce(7845), LAN_DATAGRAM_MAX + 1, nullptr},
      {"wrong magic", wrongMagic, 40, nullptr},
      {"port 0", announce(0), 40, nullptr},
      {"a 32-character name", named, 40, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"control and non-ASCII bytes", odd, 40, "a?b?c?"},
  };
  for (const auto& r : rows) {
    // The kept rows share one address and port, so without a fresh list a row could pass on the
    // entry an earlier row left behind.
    Fresh fresh;
    std::vector<uint8_t> buf = r.data;
    // The buffer has the full receive size in every row, so only the length passed to lan_take
    // tells the rows of 39, 40 and 41 bytes apart. That length may exceed the buffer, which is how
    // a datagram too long for it shows itself.
    buf.resize(LAN_DATAGRAM_MAX, 0);
    lan_take(buf.data(), r.len, ip(192, 168, 1, 9), 1000);
    std::vector<lan_game> games;
    int n = list(&games, 1000);
    if (!r.name) {
      EXPECT_EQ(n, 0) << r.what;
      continue;
    }
    ASSERT_EQ(n, 1) << r.what;
    EXPECT_STREQ(games[0].name, r.name) << r.what;
    EXPECT_STREQ(games[0].addr, "192.168.1.9") << r.what;
    EXPECT_EQ(games[0].port, 7845) << r.what;
    EXPECT_EQ(games[0].total, 2) << r.what;
    EXPECT_EQ(games[0].joined, 1) << r.what;
    EXPECT_EQ(games[0].radmin, 0) << r.what;
    EXPECT_EQ(games[0].seen, 1000u) << r.what;
  }
}

TEST(Search, OneEntryPerAddressAndPortRefreshedWhenHeardAgain) {
  Fresh fresh;
  std::vector<uint8_t> a = announce(7845, "ONE", 2, 1), b = announce(7845, "RENAMED", 2, 2);
  lan_take(a.data(), 40, ip(10, 0, 0, 2), 100);
  // Same address and port, so this overwrites name, joined count and time in place; the name is no
  // part of what identifies a game.
  lan_take(b.data(), 40, ip(10, 0, 0, 2), 900);
  std::vector<uint8_t> other = announce(7846, "ONE");
  lan_take(other.data(), 40, ip(10, 0, 0, 2), 900);  // a second game on the same PC
  std::vector<lan_game> games;
  ASSERT_EQ(list(&games, 1000), 2);
  EXPECT_STREQ(games[0].name, "RENAMED");
  EXPECT_EQ(games[0].joined, 2);
  EXPECT_EQ(games[0].seen, 900u);
  EXPECT_EQ(games[1].port, 7846);
}

TEST(Search, SixteenGamesAndFourFromOneAddress) {
  Fresh fresh;
  for (int i = 0; i < 10; i++) {
    // Each port is different, so all ten would be entries of their own and only the limit per
    // address holds them to four.
    std::vector<uint8_t> d = announce(7000 + i);
    lan_take(d.data(), 40, ip(10, 0, 0, 7), 0);  // a flood from one sender
  }
  std::vector<lan_game> games;
  EXPECT_EQ(list(&games, 0), LAN_GAMES_PER_SOURCE) << "one address holds four entries at most";
  for (int i = 0; i < 20; i++) {
    std::vector<uint8_t> d = announce(7845);
    lan_take(d.data(), 40, ip(10, 0, 1, i), 0);
  }
  EXPECT_EQ(list(&games, 0), LAN_MAX_GAMES) << "the 17th game waits";
  // Once the first ones are silent for more than 4 s, a newcomer finds room.
  for (int i = 0; i < 12; i++) {
    std::vector<uint8_t> d = announce(7845);
    lan_take(d.data(), 40, ip(10, 0, 1, i), 3000);
  }
  std::vector<uint8_t> late = announce(7845, "LATE");
  // The list is still full when this arrives, so it is dropped even though four entries are stale.
  // Listing is what clears those out, leaving 12, and the same datagram sent again then becomes
  // the 13th.
  lan_take(late.data(), 40, ip(10, 0, 2, 1), 4001);
  EXPECT_EQ(list(&games, 4001), 12) << "the four of 10.0.0.7 are forgotten";
  lan_take(late.data(), 40, ip(10, 0, 2, 1), 4001);
  ASSERT_EQ(list(&games, 4001), 13);
}

TEST(Search, ForgottenAfter4000Ms) {
  Fresh fresh;
  std::vector<uint8_t> d = announce(7845);
  lan_take(d.data(), 40, ip(192, 168, 0, 4), 10000);
  std::vector<lan_game> games;
  EXPECT_EQ(list(&games, 14000), 1) << "4,000 ms is not yet more than 4,000";
  EXPECT_EQ(list(&games, 14001), 0);
  // The tick count wraps around.
  lan_take(d.data(), 40, ip(192, 168, 0, 4), 0xFFFFFF00u);
  // The age is an unsigned 32-bit difference: 0x10 - 0xFFFFFF00 wraps to 0x110, or 272 ms, so the
  // entry is still young.
  EXPECT_EQ(list(&games, 0x00000010u), 1);
}

TEST(Search, RankedRadminFirstLoopbackLast) {
  Fresh fresh;
  // Neither the order of arrival nor plain numeric order (10, 26, 127, 192) matches the order
  // expected below, so only the ranking can produce it.
  const uint32_t from[] = {ip(127, 0, 0, 1), ip(192, 168, 0, 4), ip(26, 0, 0, 9), ip(10, 0, 0, 2)};
  for (uint32_t a : from) {
    std::vector<uint8_t> d = announce(7845);
    lan_take(d.data(), 40, a, 5);
  }
  std::vector<lan_game> games;
  ASSERT_EQ(list(&games, 5), 4);
  EXPECT_STREQ(games[0].addr, "26.0.0.9");
  EXPECT_EQ(games[0].radmin, 1);
  EXPECT_STREQ(games[1].addr, "10.0.0.2");
  EXPECT_STREQ(games[2].addr, "192.168.0.4");
  EXPECT_STREQ(games[3].addr, "127.0.0.1");
  // Asked for two: the first two of the list (127.0.0.1 and 192.168.0.4), sorted between themselves.
  ASSERT_EQ(list(&games, 5, 2), 2);
  // The limit cuts the list before it is ranked, so the Radmin game is missing here. A caller that
  // wants the best game first has to offer room for the whole list.
  EXPECT_STREQ(games[0].addr, "192.168.0.4");
  EXPECT_STREQ(games[1].addr, "127.0.0.1");
}

// --- interfaces and the address to show ---

TEST(Interfaces, WhatCounts) {
  Iface f[LAN_MAX_IFACES];
  int c = 0;
  // lan_addIface returns the new count, or the old one when it adds nothing, so c is always the
  // next free index.
  c = lan_addIface(f, c, LAN_MAX_IFACES, ip(169, 254, 3, 4), 16, "Ethernet");
  c = lan_addIface(f, c, LAN_MAX_IFACES, ip(127, 0, 0, 1), 8, "Loopback");
  EXPECT_EQ(c, 0) << "link-local and loopback addresses are never listed";
  c = lan_addIface(f, c, LAN_MAX_IFACES, ip(192, 168, 1, 7), 24, "Intel Ethernet");
  c = lan_addIface(f, c, LAN_MAX_IFACES, ip(7, 1, 2, 3), 32, "Famatech Radmin VPN Ethernet Adapter");
  c = lan_addIface(f, c, LAN_MAX_IFACES, ip(26, 14, 0, 3), 8, "something else");
  // A prefix of 0 must give an empty mask. Shifting a 32-bit value by 32 is undefined in C and
  // C++, so this length cannot come from the plain shift that serves 1 to 32.
  c = lan_addIface(f, c, LAN_MAX_IFACES, ip(8, 8, 4, 4), 0, "a radmin adapter in lower case");
  ASSERT_EQ(c, 4);
  EXPECT_EQ(f[0].mask, 0xFFFFFF00u);
  EXPECT_EQ(f[0].radmin, 0);
  EXPECT_EQ(f[1].mask, 0xFFFFFFFFu);
  EXPECT_EQ(f[1].radmin, 1) << "by its description";
  EXPECT_EQ(f[2].radmin, 1) << "by 26.0.0.0/8";
  EXPECT_EQ(f[3].mask, 0u);
  EXPECT_EQ(f[3].radmin, 0) << "the description's case counts";
  for (int i = 0; i < 20; i++) c = lan_addIface(f, c, LAN_MAX_IFACES, ip(10, 0, 0, i + 1), 8, "");
  EXPECT_EQ(c, LAN_MAX_IFACES);
}

TEST(Interfaces, TheAddressShown) {
  const struct {
    std::vector<uint32_t> ips;
    const char* shown;
    int radmin;
    int found;
  } rows[] = {
      {{ip(192, 168, 1, 7), ip(26, 14, 0, 3)}, "26.14.0.3", 1, 1},
      {{ip(172, 32, 0, 9), ip(10, 1, 2, 3)}, "10.1.2.3", 0, 1},
      {{ip(8, 8, 8, 8), ip(172, 16, 5, 5)}, "172.16.5.5", 0, 1},
      {{ip(172, 15, 5, 5), ip(8, 8, 8, 8)}, "172.15.5.5", 0, 1},
      {{ip(8, 8, 8, 8), ip(192, 0, 2, 1)}, "192.0.2.1", 0, 1},
      {{ip(8, 8, 8, 8), ip(9, 9, 9, 9)}, "8.8.8.8", 0, 1},
      {{}, "127.0.0.1", 0, 0},
  };
  for (const auto& r : rows) {
    Iface f[LAN_MAX_IFACES];
    int c = 0;
    for (uint32_t a : r.ips) c = lan_addIface(f, c, LAN_MAX_IFACES, a, 24, "");
    char out[64];
    // Starts at a value no row expects, so lan_choose must write it even when there is no
    // interface and it falls back to loopback.
    int radmin = -1;
    EXPECT_EQ(lan_choose(f, c, out, sizeof(out), &radmin), r.found) << r.shown;
    EXPECT_STREQ(out, r.shown);
    EXPECT_EQ(radmin, r.radmin) << r.shown;
  }
}

TEST(Announcer, WhereAnnouncementsGo) {
  Iface f[LAN_MAX_IFACES];
  int c = 0;
  c = lan_addIface(f, c, LAN_MAX_IFACES, ip(192, 168, 1, 7), 24, "");
  c = lan_addIface(f, c, LAN_MAX_IFACES, ip(26, 14, 0, 3), 32, "");
  // One place per interface, plus the general broadcast at the front and loopback at the end.
  uint32_t to[LAN_MAX_IFACES + 2];
  ASSERT_EQ(lan_destinations(f, c, false, to), 4);
  EXPECT_EQ(to[0], 0xFFFFFFFFu);
  EXPECT_EQ(to[1], ip(192, 168, 1, 255));
  EXPECT_EQ(to[2], ip(26, 14, 0, 3)) << "a /32 interface's broadcast is its own address";
  EXPECT_EQ(to[3], lo);
  ASSERT_EQ(lan_destinations(f, c, true, to), 1) << "loopback-only: nothing else";
  EXPECT_EQ(to[0], lo);
  ASSERT_EQ(lan_destinations(f, 0, false, to), 2);
}

// --- on loopback ---

struct OnLoopback {
  // Member initializers run before the constructor's body, so these hold the settings from before
  // the test changed them.
  int keptLoopback = lan_loopback_only, keptPort = lan_port;
  explicit OnLoopback(int port) {
    EXPECT_TRUE(sock_startup());
    lan_loopback_only = 1;
    lan_port = port;
  }
  ~OnLoopback() {
    lan_announce_stop();
    lan_listen_stop();
    lan_forget();
    lan_loopback_only = keptLoopback;
    lan_port = keptPort;
  }
};

// Datagrams that reach `rx` within `ms`.
int countArrivals(SOCKET rx, int ms, uint32_t* from = nullptr) {
  int n = 0;
  // The whole window is waited out even after a first arrival, so that a datagram too many is
  // counted as well.
  uint64_t end = sock_millis() + ms;
  uint8_t buf[LAN_DATAGRAM_MAX];
  while (sock_millis() < end) {
    if (sock_udpRecv(rx, buf, sizeof(buf), from) >= LAN_ANNOUNCE_SIZE) {
      n++;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return n;
}

TEST(Announcer, LoopbackOnlySendsOnceAHalfSecondToLoopback) {
  OnLoopback on(47180);
  // Opened before the first announcement, because a UDP datagram sent to a port without a socket
  // is lost.
  SOCKET rx = sock_udpOpen(lo, 47180, false);
  ASSERT_NE(rx, INVALID_SOCKET);
  lan_announce(7845, 2, 1);
  lan_announce(7845, 2, 1);  // too soon: nothing
  uint32_t from = 0;
  EXPECT_EQ(countArrivals(rx, 150, &from), 1);
  EXPECT_EQ(from, lo) << "sent from loopback";
  // Stopping also forgets when the last announcement went out; otherwise the next call would again
  // come too soon and send nothing.
  lan_announce_stop();
  lan_announce(7845, 2, 1);  // a new announcer sends at once
  EXPECT_EQ(countArrivals(rx, 150), 1);
  sock_close(rx);
}

TEST(Search, HearsAnAnnouncerAndKeepsItsListAcrossListens) {
  OnLoopback on(47181);
  ASSERT_EQ(lan_listen(), 0);
  lan_announce(7845, 2, 1);
  std::vector<lan_game> games(LAN_MAX_GAMES);
  int n = 0;
  // Only one announcement was sent, so these polls, up to a second of them, wait for that single
  // datagram.
  for (int i = 0; i < 100 && n == 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = lan_poll(games.data(), LAN_MAX_GAMES);
  }
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(games[0].addr, "127.0.0.1");
  EXPECT_EQ(games[0].port, 7845);
  EXPECT_EQ(games[0].total, 2);
  EXPECT_EQ(games[0].joined, 1);
  EXPECT_EQ(lan_listen(), 0) << "open already";
  EXPECT_EQ(lan_poll(games.data(), LAN_MAX_GAMES), 1) << "the list is kept";
  lan_listen_stop();
  EXPECT_EQ(lan_poll(games.data(), LAN_MAX_GAMES), 1) << "closed, the list stays";
  ASSERT_EQ(lan_listen(), 0);
  EXPECT_EQ(lan_poll(games.data(), LAN_MAX_GAMES), 0) << "a new listen starts empty";
  SOCKET taken = sock_udpOpen(lo, 47182, false);
  // The listener must be closed before the port changes: while it is open, lan_listen returns 0 at
  // once and would never try the taken port.
  lan_listen_stop();
  lan_port = 47182;
  EXPECT_EQ(lan_listen(), -1) << "the port is taken";
  sock_close(taken);
}

#ifndef _WIN32
// Sends datagrams to loopback:port at `perSecond` until stopped, catching up after every pause so
// that the rate holds on average: junk (another magic, or longer than any announcement) or, when
// `every` is not 0, this PC's announcement every `every` ms instead.
struct Sender {
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread thread;
  Sender(int port, int perSecond, int every) {
    // The thread works on this object's members through this, so the Sender has to stay in place
    // until the destructor has joined it.
    thread = std::thread([this, port, perSecond, every] {
      SOCKET s = sock_udpOpen(lo, 0, false);
      // 0x5A is the letter Z, so junk agrees with the magic in its first byte and fails at the
      // second; the longer one carries the whole magic and is wrong in its length.
      std::vector<uint8_t> junk(LAN_ANNOUNCE_SIZE, 0x5A), longer(300, 0);
      memcpy(longer.data(), "ZRQ ", 4);
      std::vector<uint8_t> real = announce(7845, "REAL");
      uint64_t start = sock_millis();
      while (!stop) {
        // The total that should have gone out by now. With every set, the added 1 sends the first
        // at once. Otherwise 5 ms at 10,000 a second makes 50; multiplying before dividing keeps
        // the first second from rounding down to nothing.
        long due = every ? (long)(since(start) / every) + 1 : (long)(since(start) * perSecond / 1000);
        for (; sent < due; sent++) {
          // Datagrams 0, 8, 16 and so on are the longer kind, the seven between them junk.
          const std::vector<uint8_t>& d = every ? real : sent % 8 ? junk : longer;
          sock_udpSend(s, lo, (uint16_t)port, d.data(), d.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      sock_close(s);
    });
  }
  ~Sender() {
    // Set before the join, or the sending loop would never end.
    stop = true;
    thread.join();
  }
  static uint64_t since(uint64_t start) { return sock_millis() - start; }
};

// A waiting host announcing through a flood of 10,000 junk datagrams a second is still found, in
// every run of a search that polls every 100 ms as the find-hosts mode does. Linux alone: under
// wine each socket call goes through its server, slower than the flood it would have to send.
TEST(LinuxSearch, FindsAHostThroughAFloodOfJunk) {
  const int port = 47183;
  OnLoopback on(port);
  // Both senders are declared after the loopback settings, so they are destroyed first and their
  // threads have ended when the listener closes. The rate of 0 goes unused because every is set.
  Sender host(port, 0, LAN_SEND_EVERY_MS);
  Sender flood(port, 10000, 0);
  const int runs = 5;
  int found = 0;
  uint64_t start = sock_millis();
  for (int run = 0; run < runs; run++) {
    // Closing and listening again empties the list, so a run cannot count a host that an earlier
    // run found.
    lan_listen_stop();
    ASSERT_EQ(lan_listen(), 0);
    std::vector<lan_game> games(LAN_MAX_GAMES);
    int n = 0;
    for (int i = 0; i < 15; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Each poll replaces the count, so only the last one is judged; a host heard early in these
      // 1.5 s is still listed then, since entries last 4,000 ms.
      n = lan_poll(games.data(), LAN_MAX_GAMES);
    }
    bool heard = false;
    for (int i = 0; i < n; i++) heard = heard || (games[i].port == 7845 && !strcmp(games[i].name, "REAL"));
    found += heard;
  }
  // The rate really reached, which on a slow machine can be below the one asked for; it goes into
  // the test report and the failure message.
  long rate = (long)(flood.sent * 1000 / Sender::since(start));
  RecordProperty("hosts_found", found);
  RecordProperty("junk_per_second", (int)rate);
  EXPECT_EQ(found, runs) << "a flood of " << rate << " junk datagrams a second hid the host";
}
#endif

}  // namespace
