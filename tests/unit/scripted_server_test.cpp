/*
 * Drives a scripted loopback server with raw POSIX sockets and checks that the bytes, pauses,
 * closes and resets of a script reach a client as written. Each test hands the server its scripts,
 * connects to its port and compares what arrives. Where a test checks the recorded requests or the
 * connection count, it calls Stop() first.
 */
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zentrova::testing {
namespace {

// The caller owns the returned descriptor. A failed connect is recorded as a test failure, but the
// descriptor is still returned.
int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket to connect with");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Ends on a close and on an error alike, since recv gives 0 or -1, and blocks for as long as the
// server keeps the connection open.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[1024];
  ssize_t count;
  while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) bytes.append(buffer, count);
  return bytes;
}

TEST(ScriptedServerTest, RecordsRequestsAndPlaysReplies) {
  ScriptedServer server(
      {{.replies = {Reply("one"), Reply().Send("tw").Pause(10).Send("o").Close()}}});
  const int fd = ConnectTo(server.port());
  const std::string first = "GET /a HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  char buffer[3];
  // Waiting for the whole first reply keeps the second request from being sent before the first is
  // answered.
  ASSERT_EQ(::recv(fd, buffer, 3, MSG_WAITALL), 3);
  const std::string second = "GET /b HTTP/1.1\r\n\r\n";
  ::send(fd, second.data(), second.size(), 0);
  EXPECT_EQ(ReadAll(fd), "two");
  ::close(fd);
  server.Stop();
  EXPECT_EQ(server.connection_count(), 1);
  ASSERT_EQ(server.request_bytes(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(server.requests()[0].pieces, 1);
}

TEST(ScriptedServerTest, ConnectionsBeyondTheScriptAreClosed) {
  ScriptedServer server({ConnectionScript::OnAccept(Reply("hello").Close())});
  const int first = ConnectTo(server.port());
  EXPECT_EQ(ReadAll(first), "hello");
  const int second = ConnectTo(server.port());
  EXPECT_EQ(ReadAll(second), "");
  ::close(first);
  ::close(second);
  server.Stop();
  EXPECT_EQ(server.connection_count(), 2);
}

// A reset after Delivered(): the client, reading only once the reset has come, still gets
// every byte sent before it, then the reset's error.
TEST(ScriptedServerTest, BytesDeliveredBeforeAResetAreReadBeforeItsError) {
  ScriptedServer server({ConnectionScript::OnAccept(Reply("abc").Delivered().Reset())});
  const int fd = ConnectTo(server.port());
  // Nothing is read yet: the reset's arrival shows as an error on the socket (POLLERR).
  pollfd entry{fd, 0, 0};
  // With no events asked for, poll wakes only for error conditions, so the arrival of "abc" alone
  // does not end the wait.
  ASSERT_EQ(::poll(&entry, 1, 10000), 1);
  EXPECT_NE(entry.revents & POLLERR, 0);
  char buffer[16];
  ASSERT_EQ(::recv(fd, buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
  ::close(fd);
}

}  // namespace
}  // namespace zentrova::testing
