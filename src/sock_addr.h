// Inside the socket layer only: an IPv4 socket address from an address and a port in host order,
// and the platform's wait for room to send.
// Included after the platform's socket headers.
#pragma once
#include <cstdint>

sockaddr_in sock_address(uint32_t addr, uint16_t port);
// Waits until the socket can take more bytes: 1 it can, 0 the deadline passed, -1 an error.
int sock_waitWritable(SOCKET s, uint64_t deadline);
