// The socket layer on loopback: streams, deadlines, refusals and datagrams. Runs inside a private
// network namespace (scripts/netns-run) or, for the Windows build, in one the whole suite runs in;
// each test has ports of its own, so tests running at once never meet.
#include "sock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

const uint32_t lo = SOCK_LOOPBACK;

struct Net {
  Net() { EXPECT_TRUE(sock_startup()); }
  ~Net() { sock_cleanup(); }
};

// A connected pair over a listener on `port`.
struct Pair {
  SOCKET listener, client = INVALID_SOCKET, server = INVALID_SOCKET;
  explicit Pair(uint16_t port) {
    listener = sock_listen(lo, port);
    EXPECT_NE(listener, INVALID_SOCKET);
    client = sock_connect(lo, port, sock_millis() + 2000);
    EXPECT_NE(client, INVALID_SOCKET);
    uint64_t deadline = sock_millis() + 2000;
    while (server == INVALID_SOCKET && sock_millis() < deadline) server = sock_accept(listener, nullptr);
    EXPECT_NE(server, INVALID_SOCKET);
  }
  ~Pair() {
    sock_close(client);
    sock_close(server);
    sock_close(listener);
  }
};

TEST(Sock, StreamCarriesBytesBothWays) {
  Net net;
  Pair p(47101);
  EXPECT_EQ(sock_send(p.client, "hello", 5, sock_millis() + 1000), 5);
  char buf[16] = {};
  long got = 0;
  while (got < 5) {
    long r = sock_recv(p.server, buf + got, sizeof(buf) - got, sock_millis() + 1000);
    ASSERT_GT(r, 0);
    got += r;
  }
  EXPECT_EQ(std::string(buf, 5), "hello");
  // Whole receives: the bytes asked for, in however many pieces; not when the stream ends first.
  EXPECT_EQ(sock_send(p.client, "ab", 2, sock_millis() + 1000), 2);
  EXPECT_EQ(sock_send(p.client, "cdef", 4, sock_millis() + 1000), 4);
  EXPECT_TRUE(sock_recvAll(p.server, buf, 5, sock_millis() + 1000));
  EXPECT_EQ(std::string(buf, 5), "abcde");
  EXPECT_FALSE(sock_recvAll(p.server, buf, 2, sock_millis() + 200)) << "one byte comes, the second never";
  EXPECT_EQ(sock_send(p.server, "ok", 2, sock_millis() + 1000), 2);
  EXPECT_EQ(sock_recv(p.client, buf, 2, sock_millis() + 1000), 2);
  // The end of the partner's sending reads as 0 after what it sent.
  sock_shutdownSend(p.client);
  EXPECT_EQ(sock_recv(p.server, buf, sizeof(buf), sock_millis() + 1000), 0);
}

TEST(Sock, NothingArrivesByTheDeadline) {
  Net net;
  Pair p(47102);
  char buf[4];
  uint64_t start = sock_millis();
  EXPECT_EQ(sock_recv(p.server, buf, sizeof(buf), start + 200), SOCK_AGAIN);
  EXPECT_GE(sock_millis() - start, 150u);
  EXPECT_EQ(sock_recv(p.server, buf, sizeof(buf), 0), SOCK_AGAIN) << "a deadline passed polls once";
  EXPECT_EQ(sock_accept(p.listener, nullptr), INVALID_SOCKET) << "nobody else is waiting";
}

TEST(Sock, RefusedAndTakenPorts) {
  Net net;
  // Nobody listens: refused long before the deadline.
  uint64_t start = sock_millis();
  EXPECT_EQ(sock_connect(lo, 47103, start + 5000), INVALID_SOCKET);
  EXPECT_LT(sock_millis() - start, 4000u);
  SOCKET a = sock_listen(lo, 47104);
  ASSERT_NE(a, INVALID_SOCKET);
  EXPECT_EQ(sock_listen(lo, 47104), INVALID_SOCKET) << "a second listener on a taken port";
#ifdef _WIN32
  EXPECT_EQ(sock_error(), 10048) << "WSAEADDRINUSE, for the line that names the cause";
#else
  EXPECT_EQ(sock_error(), EADDRINUSE) << "for the line that names the cause";
#endif
  sock_close(a);
}

// A partner that never reads: sending ends at its deadline instead of waiting for ever.
TEST(Sock, SendingToAPartnerThatNeverReadsEnds) {
  Net net;
  Pair p(47105);
  std::vector<char> big(64 << 20, 'x');
  uint64_t start = sock_millis();
  EXPECT_EQ(sock_send(p.client, big.data(), big.size(), start + 300), -1);
  EXPECT_LT(sock_millis() - start, 3000u);
}

TEST(Sock, DatagramsWithTheirWholeLength) {
  Net net;
  SOCKET rx = sock_udpOpen(lo, 47106, false);
  ASSERT_NE(rx, INVALID_SOCKET);
  EXPECT_EQ(sock_udpOpen(lo, 47106, false), INVALID_SOCKET) << "one listener per port";
  SOCKET tx = sock_udpOpen(lo, 0, true);
  ASSERT_NE(tx, INVALID_SOCKET);
  char buf[41];
  uint32_t from = 0;
  EXPECT_EQ(sock_udpRecv(rx, buf, sizeof(buf), &from), SOCK_AGAIN);
  char msg[100];
  memset(msg, 'm', sizeof(msg));
  ASSERT_TRUE(sock_udpSend(tx, lo, 47106, msg, 40));
  ASSERT_TRUE(sock_udpSend(tx, lo, 47106, msg, 100));
  long n = SOCK_AGAIN;
  uint64_t deadline = sock_millis() + 2000;
  while (n == SOCK_AGAIN && sock_millis() < deadline) n = sock_udpRecv(rx, buf, sizeof(buf), &from);
  EXPECT_EQ(n, 40);
  EXPECT_EQ(from, lo);
  n = SOCK_AGAIN;
  while (n == SOCK_AGAIN && sock_millis() < deadline) n = sock_udpRecv(rx, buf, sizeof(buf), &from);
  EXPECT_GT(n, 41) << "a longer datagram tells that it was cut";
  sock_close(tx);
  sock_close(rx);
}

TEST(Sock, NamesAndText) {
  Net net;
  uint32_t a = 0;
  EXPECT_TRUE(sock_resolve("127.0.0.1", &a));
  EXPECT_EQ(a, lo);
  EXPECT_TRUE(sock_resolve("10.1.2.3", &a));
  EXPECT_EQ(a, 0x0A010203u);
  char text[16];
  sock_format(0xC0A80114, text, sizeof(text));
  EXPECT_STREQ(text, "192.168.1.20");
  EXPECT_FALSE(sock_resolve("no such host.invalid", &a));
}

}  // namespace
