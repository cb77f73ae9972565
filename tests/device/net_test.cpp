// The platform's Winsock subset as the SNMP client relies on it.
#include "plat/net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "fake_agent.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets Winsock 2.0 and one UDP socket. TearDown clears port overrides and restores the
// wait scale so that a test's settings never reach the next test.
class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    s_ = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s_, INVALID_SOCKET);
  }
  void TearDown() override {
    closesocket(s_);
    plat::net::ClearPortOverrides();
    plat::net::SetWaitScale(1.0);
    WSACleanup();
  }

  // The address is parsed by inet_addr, so unparsable text becomes INADDR_NONE; the refusal test
  // relies on this.
  static sockaddr_in To(const char* address, USHORT port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr(address);
    return to;
  }
  int Send(const char* address, USHORT port, const char* text) {
    const sockaddr_in to = To(address, port);
    return sendto(s_, text, static_cast<int>(std::strlen(text)), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // select for reading with a time-out in milliseconds.
  int WaitReadable(long ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s_, &set);
    // Splits milliseconds into seconds and microseconds, for example 1500 becomes {1, 500000}.
    timeval tv{static_cast<LONG>(ms / 1000), static_cast<LONG>((ms % 1000) * 1000)};
    // Winsock ignores the first argument. The result is 1 when the socket is readable and 0 on
    // time-out.
    return select(0, &set, nullptr, nullptr, &tv);
  }

  SOCKET s_ = INVALID_SOCKET;
};

TEST(NetAddress, InetAddrAndByteOrder) {
  struct Case {
    const char* text;
    ULONG hostOrder;
  };
  // Short forms put the last part in the remaining bytes: "10.1" is 0x0A000001. Parts may be hex
  // or octal, so "010" is 8 and "08" is refused. Text after a space is ignored.
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001},   {"192.168.1.10", 0xC0A8010A}, {"255.255.255.254", 0xFFFFFFFE},
      {"10.1", 0x0A000001},        {"10.1.2", 0x0A010002},       {"0x7f.1", 0x7F000001},
      {"010.0.0.1", 0x08000001},   {"1.2.3.4 x", 0x01020304},
      {"", INADDR_NONE},           {"1.2.3.256", INADDR_NONE},   {"1.2.3.4.5", INADDR_NONE},
      {"a.b.c.d", INADDR_NONE},    {"1..2.3", INADDR_NONE},      {"08.1.1.1", INADDR_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(ntohl(inet_addr(c.text)), c.hostOrder) << c.text;
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  EXPECT_EQ(htons(0x1234), ntohs(0x1234));
  const USHORT n = htons(0x0102);
  // Network order stores the high byte first.
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&n)[0], 0x01);
}

// The machine's network is given as text: a subnet "A.B.C.D/N" (its base
// with the host bits cleared) and agents' dotted quads, nothing else taken.
TEST(NetAddress, SubnetsAndAddressesOfTheMachinesNetwork) {
  const struct {
    const char* text;
    bool taken;
    ULONG base;  // host order
    int prefix;
  } subnets[] = {
      {"127.0.0.0/29", true, 0x7F000000, 29},     {"127.0.0.5/29", true, 0x7F000000, 29},
      {"10.1.2.3/8", true, 0x0A000000, 8},        {"192.168.1.77/32", true, 0xC0A8014D, 32},
      {"", false, 0, 0},                          {"bad", false, 0, 0},
      {"127.0.0.0", false, 0, 0},                 {"127.0.0.0/", false, 0, 0},
      {"/29", false, 0, 0},                       {"127.0.0.0/7", false, 0, 0},
      {"127.0.0.0/33", false, 0, 0},              {"127.0.0.0/29x", false, 0, 0},
      {"127.0.0.0/+29", false, 0, 0},             {"127.0.0/29", false, 0, 0},
      {"127.0.0.256/29", false, 0, 0},            {"0x7f.0.0.0/29", false, 0, 0},
      {" 127.0.0.0/29", false, 0, 0},             {"127.0.0.0/29/29", false, 0, 0},
  };
  for (const auto& c : subnets) {
    ULONG base = 0;
    int prefix = 0;
    EXPECT_EQ(plat::net::ParseSubnet(c.text, base, prefix), c.taken) << c.text;
    if (!c.taken) continue;
    EXPECT_EQ(ntohl(base), c.base) << c.text;
    EXPECT_EQ(prefix, c.prefix) << c.text;
  }
  // ParseAddress is stricter than inet_addr: "10.1", hex parts and a trailing space are all
  // refused here, though inet_addr accepts them above.
  const struct {
    const char* text;
    bool taken;
  } addresses[] = {{"127.0.0.2", true},    {"0.0.0.0", true},     {"127.0.0.256", false}, {"10.1", false},
                   {"0x7f.0.0.1", false},  {"1.2.3.4 ", false},   {"", false},            {"1.2.3.4.5", false}};
  for (const auto& c : addresses) {
    ULONG address = 0;
    EXPECT_EQ(plat::net::ParseAddress(c.text, address), c.taken) << c.text;
  }
  ULONG address = 0;
  ASSERT_TRUE(plat::net::ParseAddress("127.0.0.2", address));
  EXPECT_EQ(ntohl(address), 0x7F000002u);
}

TEST(NetStartup, RefusesVersionZero) {
  WSADATA data;
  EXPECT_EQ(WSAStartup(0, &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 0), nullptr), WSAEFAULT);
}

TEST_F(NetTest, RefusesUnspecifiedAndBroadcastDestinations) {
  struct Case {
    const char* address;
    USHORT port;
    int error;
  };
  // Port 0 fails like the unspecified address, with WSAEADDRNOTAVAIL.
  const Case cases[] = {
      {"0.0.0.0", 161, WSAEADDRNOTAVAIL},
      {"255.255.255.255", 161, WSAEACCES},
      {"not an address", 161, WSAEACCES},  // INADDR_NONE is the broadcast address
      {"127.0.0.1", 0, WSAEADDRNOTAVAIL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.address, c.port, "x"), SOCKET_ERROR) << c.address;
    EXPECT_EQ(WSAGetLastError(), c.error) << c.address;
  }
}

TEST_F(NetTest, PortOverrideReachesTheAgentAndTheAnswerComesBack) {
  FakeAgent agent;
  agent.SetScript([](const Bytes& request, int) -> std::vector<Bytes> { return {request}; });
  ASSERT_TRUE(plat::net::SetPortOverride("127.0.0.1", agent.Port()));
  EXPECT_FALSE(plat::net::SetPortOverride("127.0.0", 1));
  ASSERT_EQ(Send("127.0.0.1", 161, "hello"), 5);
  ASSERT_EQ(WaitReadable(2000), 1);
  char buffer[16] = {};
  sockaddr_in from{};
  int fromLength = sizeof from;
  ASSERT_EQ(recvfrom(s_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(from.sin_port), agent.Port());
  EXPECT_EQ(agent.RequestCount(), 1);
}

TEST_F(NetTest, OversizedDatagramFillsTheBufferAndReportsMsgSize) {
  FakeAgent agent;
  agent.SetScript([](const Bytes&, int) -> std::vector<Bytes> {
    Bytes big(100);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
    return {big};
  });
  plat::net::SetPortOverride("127.0.0.1", agent.Port());
  plat::net::SetWaitScale(0.01);
  ASSERT_EQ(Send("127.0.0.1", 161, "q"), 1);
  // At scale 0.01 this waits at most 1 s in real time, and the final check waits 10 ms.
  ASSERT_EQ(WaitReadable(100000), 1);
  char buffer[10] = {};
  EXPECT_EQ(recvfrom(s_, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  // The agent writes i at byte i, so the tenth byte being 9 shows the buffer was filled before the
  // rest was cut.
  EXPECT_EQ(buffer[9], 9);
  EXPECT_EQ(WaitReadable(1000), 0);  // the rest of the datagram is gone
}

// 4 s at scale 0.01 is 40 ms; the lower bound of 39 ms allows for clock rounding. On time-out the
// set is emptied.
TEST_F(NetTest, SelectTimeOutIsScaledAndEmptiesTheSet) {
  plat::net::SetWaitScale(0.01);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s_, &set);
  timeval tv{4, 0};
  const auto start = Clock::now();
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), 0);
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(set.fd_count, 0u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(39));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

TEST_F(NetTest, RefusalShowsAsConnResetOnceAndTheSocketGoesOn) {
  // Sending to a port with no listener makes the refusal arrive as a readable event. It is
  // reported once as WSAECONNRESET, and afterwards nothing is readable.
  plat::net::SetPortOverride("127.0.0.1", ClosedPort());
  ASSERT_EQ(Send("127.0.0.1", 161, "q"), 1);
  ASSERT_EQ(WaitReadable(2000), 1);
  char buffer[16];
  EXPECT_EQ(recvfrom(s_, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  plat::net::SetWaitScale(0.01);
  EXPECT_EQ(WaitReadable(1000), 0);

  FakeAgent agent;
  agent.SetScript([](const Bytes& request, int) -> std::vector<Bytes> { return {request}; });
  plat::net::SetPortOverride("127.0.0.1", agent.Port());
  ASSERT_EQ(Send("127.0.0.1", 161, "again"), 5);
  // Restored so that the 2 s wait for the real answer is not cut to 20 ms.
  plat::net::SetWaitScale(1.0);
  ASSERT_EQ(WaitReadable(2000), 1);
  EXPECT_EQ(recvfrom(s_, buffer, sizeof buffer, 0, nullptr, nullptr), 5);
}

TEST_F(NetTest, ForeignHandlesAreNotSockets) {
  const SOCKET other = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(other, INVALID_SOCKET);
  EXPECT_EQ(closesocket(other), 0);
  // After the first close the handle no longer counts as a socket, so close, recvfrom and select
  // all report WSAENOTSOCK.
  EXPECT_EQ(closesocket(other), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  char c;
  EXPECT_EQ(recvfrom(other, &c, 1, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(other, &set);
  timeval tv{0, 0};
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  FD_ZERO(&set);
  // An empty set is WSAEINVAL, and stream sockets are not supported at all.
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
}

}  // namespace
