// LAN discovery's platform part on Linux: the interfaces from getifaddrs (their names stand in for
// the adapter descriptions Windows gives) and the host name.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <bit>
#include <cstring>

#include "lan.h"

int lan_ifaces(Iface* out, int max) {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return 0;
  int count = 0;
  for (ifaddrs* a = all; a && count < max; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    // Up and running, and not the software loopback.
    if ((a->ifa_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    uint32_t ip = ntohl(((const sockaddr_in*)a->ifa_addr)->sin_addr.s_addr);
    uint32_t mask = a->ifa_netmask ? ntohl(((const sockaddr_in*)a->ifa_netmask)->sin_addr.s_addr) : 0;
    count = lan_addIface(out, count, max, ip, std::popcount(mask), a->ifa_name);
  }
  freeifaddrs(all);
  return count;
}

void lan_computerName(char* out, int n) {
  if (n <= 0) return;
  if (gethostname(out, (size_t)n) != 0) out[0] = 0;
  out[n - 1] = 0;
}
