// Inside the socket layer only: an IPv4 socket address from an address and a port in host order.
// Included after the platform's socket headers.
#pragma once
#include <cstdint>

sockaddr_in sock_address(uint32_t addr, uint16_t port);
