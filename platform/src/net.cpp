/*
 * Provides a Winsock-style UDP layer over host sockets: only AF_INET datagram sockets are made,
 * and every call but the byte-order helpers checks a shared start-up count and a set of sockets it
 * handed out. One mutex-guarded state holds that count and set, plus per-address port overrides, a
 * factor that scales select timeouts, and a switch that makes start-up fail. sendto picks the real
 * destination port from an override first, else from the machine's agents. The machine's subnet
 * and agents live in the persistent "net" state file: readers parse it whole, and writers edit it
 * through plat::state::Update after checking the current text parses.
 */
#include "plat/net.h"

#include <cstdio>

#include <bit>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "machine_state.h"
#include "net_host.h"

namespace {

// startups counts successful WSAStartup calls not yet undone by WSACleanup; sockets holds the host
// descriptors returned by socket, so a SOCKET value equals its descriptor.
struct NetState {
  std::mutex lock;
  int startups = 0;
  std::set<SOCKET> sockets;
  std::map<ULONG, USHORT> portOverrides;  // address -> port, both network order
  double waitScale = 1.0;
  bool startupFails = false;
};

NetState& State() {
  static NetState* state = new NetState;  // outlives every exit-time caller
  return *state;
}

// Winsock errors share the thread's last error, so WSAGetLastError reads what this sets;
// SOCKET_ERROR is what the failing call returns.
int Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

// Any errno not listed becomes WSAEINVAL.
int WsaFromErrno(int e) {
  switch (e) {
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNRESET:
    case ECONNREFUSED: return WSAECONNRESET;  // what Winsock reports for a refused datagram
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Checks startup and that s is one of ours; sets the error otherwise.
bool Usable(SOCKET s) {
  // Both checks happen under the state lock, but the socket can still be closed by another thread
  // once this returns.
  NetState& st = State();
  std::lock_guard guard(st.lock);
  if (st.startups == 0) {
    SetLastError(WSANOTINITIALISED);
    return false;
  }
  if (st.sockets.count(s) == 0) {
    SetLastError(WSAENOTSOCK);
    return false;
  }
  return true;
}

// One part of an address text: decimal, 0x hex or 0 octal, up to max.
const char* ParsePart(const char* p, ULONG max, ULONG* value) {
  ULONG base = 10;
  if (*p == '0') {
    base = 8;
    if (p[1] == 'x' || p[1] == 'X') {
      base = 16;
      p += 2;
      if (!std::isxdigit(static_cast<unsigned char>(*p))) return nullptr;
    }
  }
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return nullptr;
  std::uint64_t v = 0;
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(*p))) {
      // Setting bit 0x20 lowercases a hex letter: 'F' becomes 'f', giving 15.
      digit = (*p | 0x20) - 'a' + 10;
    } else {
      break;
    }
    if (static_cast<ULONG>(digit) >= base) return nullptr;
    v = v * base + static_cast<std::uint64_t>(digit);
    if (v > max) return nullptr;
  }
  *value = static_cast<ULONG>(v);
  return p;
}

// Strict a.b.c.d of 0-255 decimal parts, network order.
bool ParseDottedQuad(std::string_view text, ULONG* address) {
  // Each part takes at most three decimal digits and must be 255 or less, so "1234.0.0.1" fails at
  // the fourth digit; leading zeros stay decimal, so "010" is 10 here, unlike inet_addr. Nothing
  // may follow the fourth part.
  ULONG parts[4];
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    std::size_t start = pos;
    ULONG v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      v = v * 10 + static_cast<ULONG>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || v > 255) return false;
    parts[i] = v;
  }
  if (pos != text.size()) return false;
  *address = htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
  return true;
}

}  // namespace

extern "C" {

// The low byte is the major version and the high byte the minor. Major 0 returns
// WSAVERNOTSUPPORTED without counting a start-up; anything above 2.2 is answered as 2.2, and a
// lower request such as MAKEWORD(1,1) is echoed back. Errors are returned directly, not through
// the last error, and data is filled even when the forced failure is on.
int WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (!data) return WSAEFAULT;
  const BYTE major = LOBYTE(versionRequested);
  const BYTE minor = static_cast<BYTE>(versionRequested >> 8);
  std::memset(data, 0, sizeof *data);
  data->wHighVersion = MAKEWORD(2, 2);
  if (major == 0) {
    data->wVersion = MAKEWORD(2, 2);
    return WSAVERNOTSUPPORTED;
  }
  data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxUdpDg = 65467;
  NetState& st = State();
  std::lock_guard guard(st.lock);
  if (st.startupFails) return WSASYSNOTREADY;
  ++st.startups;
  return 0;
}

// Each cleanup undoes one start-up; once the count is zero, every socket call fails with
// WSANOTINITIALISED.
int WSACleanup() {
  NetState& st = State();
  std::lock_guard guard(st.lock);
  if (st.startups == 0) return Fail(WSANOTINITIALISED);
  --st.startups;
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

}  // extern "C"

// Arguments are checked in the order family, type, protocol; the lock is released while the host
// socket opens and retaken to register it.
SOCKET socket(int af, int type, int protocol) {
  NetState& st = State();
  {
    std::lock_guard guard(st.lock);
    if (st.startups == 0) {
      SetLastError(WSANOTINITIALISED);
      return INVALID_SOCKET;
    }
  }
  if (af != AF_INET) {
    SetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_DGRAM) {
    SetLastError(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (protocol != 0 && protocol != IPPROTO_UDP) {
    SetLastError(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  int err = 0;
  int fd = plat::nethost::OpenUdp(&err);
  if (fd < 0) {
    SetLastError(static_cast<DWORD>(WsaFromErrno(err)));
    return INVALID_SOCKET;
  }
  std::lock_guard guard(st.lock);
  st.sockets.insert(static_cast<SOCKET>(fd));
  return static_cast<SOCKET>(fd);
}

// The socket leaves the set before the host close, so it is unusable afterwards even if that close
// fails.
int closesocket(SOCKET s) {
  if (!Usable(s)) return SOCKET_ERROR;
  {
    NetState& st = State();
    std::lock_guard guard(st.lock);
    st.sockets.erase(s);
  }
  int err = 0;
  if (plat::nethost::Close(static_cast<int>(s), &err) != 0) return Fail(WsaFromErrno(err));
  return 0;
}

// Refuses flags, a null or short address, non-IPv4, address or port zero, broadcast, and payloads
// over 65507 bytes, in that order. Length 0 with a null buffer is allowed.
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (flags != 0) return Fail(WSAEOPNOTSUPP);
  if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
  if (!to || tolen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
  sockaddr_in dest;
  std::memcpy(&dest, to, sizeof dest);
  if (dest.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
  if (dest.sin_addr.s_addr == INADDR_ANY || dest.sin_port == 0) return Fail(WSAEADDRNOTAVAIL);
  if (dest.sin_addr.s_addr == INADDR_BROADCAST) return Fail(WSAEACCES);
  if (len > 65507) return Fail(WSAEMSGSIZE);
  USHORT port = dest.sin_port;
  {
    NetState& st = State();
    std::lock_guard guard(st.lock);
    auto it = st.portOverrides.find(dest.sin_addr.s_addr);
    if (it != st.portOverrides.end()) port = it->second;
  }
  // An override whose port equals the requested one still falls through to the agents. The agent
  // scan does not stop at a match, so the last agent listed for an address wins; agent ports are
  // kept in host order, hence htons.
  if (port == dest.sin_port) {
    for (const auto& [address, agentPort] : plat::net::MachineAgents())
      if (address == dest.sin_addr.s_addr) port = htons(agentPort);
  }
  int err = 0;
  long n = plat::nethost::SendTo(static_cast<int>(s), buf, static_cast<std::size_t>(len), dest.sin_addr.s_addr, port,
                                 &err);
  if (n < 0) return Fail(WsaFromErrno(err));
  return static_cast<int>(n);
}

// When the datagram is longer than len, the truncated bytes and the source address are still
// delivered, then the call reports WSAEMSGSIZE.
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (flags != 0) return Fail(WSAEOPNOTSUPP);
  if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
  if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in)))) return Fail(WSAEFAULT);
  std::size_t full = 0;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  int err = 0;
  long n = plat::nethost::ReceiveFrom(static_cast<int>(s), buf, static_cast<std::size_t>(len), &full, &address, &port,
                                      &err);
  if (n < 0) return Fail(WsaFromErrno(err));
  if (from) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_port = port;
    source.sin_addr.s_addr = address;
    std::memcpy(from, &source, sizeof source);
    *fromlen = sizeof source;
  }
  if (full > static_cast<std::size_t>(len)) return Fail(WSAEMSGSIZE);
  return static_cast<int>(n);
}

// Linear scan, capped at FD_SETSIZE even if fd_count claims more.
int WSAFDIsSet(SOCKET s, fd_set* set) {
  if (!set) return 0;
  for (UINT i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
    if (set->fd_array[i] == s) return 1;
  }
  return 0;
}

// nfds is ignored. Every listed socket must be one of ours, and all three sets empty or null fails
// with WSAEINVAL. A timeout is scaled, capped at 30 days and rounded up: 1.5 s at scale 0.01 waits
// 15 ms. A null timeout passes -1 to the host poll.
int select(int /*nfds*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
  NetState& st = State();
  double scale;
  {
    std::lock_guard guard(st.lock);
    if (st.startups == 0) return Fail(WSANOTINITIALISED);
    scale = st.waitScale;
  }
  fd_set* sets[3] = {readfds, writefds, exceptfds};
  const short wants[3] = {plat::nethost::kWantRead, plat::nethost::kWantWrite, plat::nethost::kWantExcept};
  plat::nethost::PollItem items[3 * FD_SETSIZE];
  std::size_t count = 0;
  for (int k = 0; k < 3; ++k) {
    if (!sets[k]) continue;
    if (sets[k]->fd_count > FD_SETSIZE) return Fail(WSAEINVAL);
    for (UINT i = 0; i < sets[k]->fd_count; ++i) {
      SOCKET s = sets[k]->fd_array[i];
      {
        std::lock_guard guard(st.lock);
        if (st.sockets.count(s) == 0) return Fail(WSAENOTSOCK);
      }
      items[count++] = {static_cast<int>(s), wants[k], 0, false};
    }
  }
  if (count == 0) return Fail(WSAEINVAL);
  long long ms = -1;
  if (timeout) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(WSAEINVAL);
    double wanted = (static_cast<double>(timeout->tv_sec) * 1000.0 + static_cast<double>(timeout->tv_usec) / 1000.0) * scale;
    constexpr double kLongest = 30.0 * 24 * 3600 * 1000;
    ms = static_cast<long long>(std::ceil(wanted < kLongest ? wanted : kLongest));
  }
  int err = 0;
  int ready = plat::nethost::Poll(items, count, ms, &err);
  if (ready < 0) return Fail(WsaFromErrno(err));
  // One socket the host marks invalid fails the whole call, leaving the sets unchanged.
  for (std::size_t i = 0; i < count; ++i) {
    if (items[i].invalid) return Fail(WSAENOTSOCK);
  }
  // Items were built set by set in entry order, so at walks them in step; each set is compacted in
  // place to its ready sockets.
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    if (!sets[k]) continue;
    UINT n = sets[k]->fd_count;
    sets[k]->fd_count = 0;
    for (UINT i = 0; i < n; ++i, ++at) {
      if (items[at].ready) sets[k]->fd_array[sets[k]->fd_count++] = static_cast<SOCKET>(items[at].fd);
    }
  }
  return ready;
}

// The bytes are printed in memory order, which for a network-order address is the dotted order.
// The text lives in a thread-local buffer that the thread's next call overwrites.
char* inet_ntoa(in_addr address) {
  thread_local char text[16];
  const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

ULONG inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  ULONG parts[4] = {};
  int count = 0;
  const char* p = cp;
  for (;;) {
    if (count == 4) return INADDR_NONE;
    const char* next = ParsePart(p, 0xFFFFFFFFu, &parts[count]);
    if (!next) return INADDR_NONE;
    ++count;
    p = next;
    if (*p != '.') break;
    ++p;
  }
  if (*p != '\0' && *p != ' ' && *p != '\t') return INADDR_NONE;
  // The last part fills the remaining bytes.
  ULONG value;
  switch (count) {
    case 1: value = parts[0]; break;
    case 2:
      if (parts[0] > 255 || parts[1] > 0xFFFFFF) return INADDR_NONE;
      value = (parts[0] << 24) | parts[1];
      break;
    case 3:
      if (parts[0] > 255 || parts[1] > 255 || parts[2] > 0xFFFF) return INADDR_NONE;
      value = (parts[0] << 24) | (parts[1] << 16) | parts[2];
      break;
    default:
      if (parts[0] > 255 || parts[1] > 255 || parts[2] > 255 || parts[3] > 255) return INADDR_NONE;
      value = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
      break;
  }
  return htonl(value);
}

// On a big-endian host host and network order match; elsewhere the bytes swap, and a swap is its
// own inverse, so ntohs is htons.
USHORT htons(USHORT v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return static_cast<USHORT>((v >> 8) | (v << 8));
}
USHORT ntohs(USHORT v) { return htons(v); }
ULONG htonl(ULONG v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  // Reverses all four bytes: 0x0A000001 becomes 0x0100000A.
  return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}
ULONG ntohl(ULONG v) { return htonl(v); }

namespace plat::net {

// Port 0 removes the address's override. Overrides stay in this process's memory and are keyed and
// valued in network order.
bool SetPortOverride(std::string_view ipv4, USHORT port) {
  ULONG address;
  if (!ParseDottedQuad(ipv4, &address)) return false;
  NetState& st = State();
  std::lock_guard guard(st.lock);
  if (port == 0) {
    st.portOverrides.erase(address);
  } else {
    st.portOverrides[address] = htons(port);
  }
  return true;
}

void ClearPortOverrides() {
  NetState& st = State();
  std::lock_guard guard(st.lock);
  st.portOverrides.clear();
}

// A non-positive scale becomes 0, so every select with a timeout polls once without waiting.
void SetWaitScale(double scale) {
  NetState& st = State();
  std::lock_guard guard(st.lock);
  st.waitScale = scale > 0 ? scale : 0;
}

void SetStartupFailure(bool fail) {
  NetState& st = State();
  std::lock_guard guard(st.lock);
  st.startupFails = fail;
}

// ---- the machine's network: its subnet and its agents on other ports ----
namespace {
constexpr const char* kNetStateFile = "net";

// base is in network order; the inet_ntoa text is copied into the string before any other call can
// overwrite it.
std::string SubnetLine(ULONG base, int prefix) {
  in_addr a{base};
  return std::string(inet_ntoa(a)) + "/" + std::to_string(prefix);
}
}  // namespace

bool ParseAddress(std::string_view ipv4, ULONG& address) { return ParseDottedQuad(ipv4, &address); }

bool ParseSubnet(std::string_view cidr, ULONG& base, int& prefix) {
  const auto slash = cidr.find('/');
  ULONG address = 0;
  if (slash == std::string_view::npos || !ParseDottedQuad(cidr.substr(0, slash), &address)) return false;
  int bits = 0;
  for (char c : cidr.substr(slash + 1)) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
    if (bits > 32) return false;
  }
  if (slash + 1 == cidr.size() || bits < 8) return false;
  const ULONG mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
  base = htonl(ntohl(address) & mask);
  prefix = bits;
  return true;
}

namespace {
// The machine's network as its state keeps it: "subnet\tA.B.C.D/N" and
// "agent\tA.B.C.D\tPORT" lines. False for a line no writer writes.
bool ParseNetState(const std::string& text, std::optional<std::pair<ULONG, int>>& subnet,
                   std::vector<std::pair<ULONG, USHORT>>& agents) {
  // Every line must end in a newline, so text missing its last newline fails. An empty line or any
  // other tag fails too.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    if (line.starts_with("subnet\t")) {
      ULONG base = 0;
      int prefix = 0;
      // A second subnet line makes the text malformed.
      if (subnet || !ParseSubnet(line.substr(7), base, prefix)) return false;
      subnet.emplace(base, prefix);
    } else if (line.starts_with("agent\t")) {
      const std::string_view rest = line.substr(6);
      const std::size_t tab = rest.find('\t');
      ULONG address = 0;
      unsigned port = 0;
      if (tab == std::string_view::npos || !ParseDottedQuad(rest.substr(0, tab), &address)) return false;
      const std::string_view digits = rest.substr(tab + 1);
      const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty() || port == 0 || port > 65535)
        return false;
      agents.emplace_back(address, static_cast<USHORT>(port));
    } else {
      return false;
    }
  }
  return true;
}

// The network's state; false, with the failure kept, when it cannot be read.
bool ReadNetState(std::optional<std::pair<ULONG, int>>& subnet, std::vector<std::pair<ULONG, USHORT>>& agents) {
  // A file the root never had reads as "", which parses to no subnet and no agents and succeeds.
  std::string text;
  if (!plat::state::Read(kNetStateFile, text)) return false;
  if (ParseNetState(text, subnet, agents)) return true;
  agents.clear();
  return plat::state::Malformed(kNetStateFile);
}

// Used inside the Update callbacks so that a malformed file makes Update fail and stays as it was.
bool WellFormed(const std::string& text) {
  std::optional<std::pair<ULONG, int>> subnet;
  std::vector<std::pair<ULONG, USHORT>> agents;
  return ParseNetState(text, subnet, agents);
}
}  // namespace

// The subnet line is always written first; other lines keep their order, and empty lines are
// dropped.
bool SetSubnet(std::string_view cidr) {
  ULONG base = 0;
  int prefix = 0;
  if (!ParseSubnet(cidr, base, prefix)) return false;
  return plat::state::Update(kNetStateFile, [&](std::string& text) {
    if (!WellFormed(text)) return false;
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      if (line.rfind("subnet\t", 0) != 0 && !line.empty()) kept += line + "\n";
      at = end + 1;
    }
    text = "subnet\t" + SubnetLine(base, prefix) + "\n" + kept;
    return true;
  });
}

bool AddMachineAgent(std::string_view ipv4, USHORT port) {
  ULONG address = 0;
  if (!ParseDottedQuad(ipv4, &address) || port == 0) return false;
  in_addr a{address};
  const std::string line = "agent\t" + std::string(inet_ntoa(a)) + "\t" + std::to_string(port) + "\n";
  return plat::state::Update(kNetStateFile, [&](std::string& text) {
    if (!WellFormed(text)) return false;
    if (text.find(line) == std::string::npos) text += line;
    return true;
  });
}

// False both when the file cannot be read and when it has no subnet line.
bool MachineSubnet(ULONG& base, int& prefix) {
  std::optional<std::pair<ULONG, int>> subnet;
  std::vector<std::pair<ULONG, USHORT>> agents;
  if (!ReadNetState(subnet, agents) || !subnet) return false;
  base = subnet->first;
  prefix = subnet->second;
  return true;
}

// A read failure yields no agents; the failure stays kept for the caller to take. sendto calls
// this for every send that has no overriding port, reading the file under the state lock each
// time.
std::vector<std::pair<ULONG, USHORT>> MachineAgents() {
  std::optional<std::pair<ULONG, int>> subnet;
  std::vector<std::pair<ULONG, USHORT>> agents;
  ReadNetState(subnet, agents);
  return agents;
}

}  // namespace plat::net
