// LAN discovery's platform part on Windows: the interfaces from IP Helper's GetAdaptersAddresses
// (an adapter's description tells a Radmin VPN adapter) and the computer name.
#include "win32.h"

#include <iphlpapi.h>

#include <cstdlib>

#include "lan.h"

// Collects the IPv4 addresses of adapters that are up and not loopback, and reads the computer's
// name. lan_ifaces gets the adapter list from the system, walks each adapter's addresses and lets
// lan_addIface decide which enter the array.
int lan_ifaces(Iface* out, int max) {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 32768;
  IP_ADAPTER_ADDRESSES* list = (IP_ADAPTER_ADDRESSES*)malloc(size);
  if (!list) return 0;
  ULONG r = GetAdaptersAddresses(AF_INET, flags, nullptr, list, &size);
  // size now holds the length needed, so one more try follows; if that fails too, the result is
  // empty.
  if (r == ERROR_BUFFER_OVERFLOW) {
    free(list);
    list = (IP_ADAPTER_ADDRESSES*)malloc(size);
    if (!list) return 0;
    r = GetAdaptersAddresses(AF_INET, flags, nullptr, list, &size);
  }
  int count = 0;
  for (IP_ADAPTER_ADDRESSES* a = r == NO_ERROR ? list : nullptr; a && count < max; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    char description[256] = "";
    if (a->Description) WideCharToMultiByte(CP_UTF8, 0, a->Description, -1, description, sizeof(description), nullptr, nullptr);
    // A description too long for the buffer may lack its terminator.
    description[sizeof(description) - 1] = 0;
    for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u && count < max; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      uint32_t ip = ntohl(((const sockaddr_in*)u->Address.lpSockaddr)->sin_addr.s_addr);
      count = lan_addIface(out, count, max, ip, u->OnLinkPrefixLength, description);
    }
  }
  free(list);
  return count;
}

void lan_computerName(char* out, int n) {
  if (n <= 0) return;
  DWORD size = (DWORD)n;
  // A name that does not fit into n bytes also fails and gives an empty string.
  if (!GetComputerNameA(out, &size)) out[0] = 0;
  out[n - 1] = 0;
}
