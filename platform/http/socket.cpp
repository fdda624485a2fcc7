/*
 * Owns one TCP descriptor and the transport working on it. Connect drops any earlier connection,
 * opens a new one and then sets up the plain or TLS transport, to which the other calls are passed
 * on. Until that has succeeded, reading, writing and waiting throw EBADF, and Idle is false.
 */
#include "platform/http/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/http/http_errors.h"
#include "platform/http/poll_one.h"
#include "platform/http/transport.h"

namespace zentrova::http {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

Socket::Socket() = default;
Socket::~Socket() { Close(); }

void Socket::Close() {
  // The transport goes first, so that it does not outlive the descriptor it works on.
  transport_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void Socket::Connect(const std::string& host, int port, const WaitLimit& limit, bool tls) {
  Close();
  ConnectTcp(host, port, limit);
  try {
    transport_ = tls ? MakeTlsTransport(fd_, host, limit) : MakePlainTransport(fd_);
  } catch (...) {
    // A failed transport setup must not leave a connected descriptor behind.
    Close();
    throw;
  }
}

void Socket::ConnectTcp(const std::string& host, int port, const WaitLimit& limit) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    char message[64];
    std::snprintf(message, sizeof message, ": Error (%d)", status);
    throw EIdResolveError("Error resolving host " + host + message);
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
  sockaddr_in address{};
  address = *reinterpret_cast<const sockaddr_in*>(addresses->ai_addr);
  // getaddrinfo() was given no service, so the port is filled in here, in network byte order.
  address.sin_port = htons(static_cast<uint16_t>(port));

  // Non-blocking, so that connect() returns with EINPROGRESS and PollOne can apply the time limit.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd_ < 0) throw EIdSocketError(errno);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
  if (errno != EINPROGRESS) {
    // Saved first, because close() may change errno.
    const int error = errno;
    Close();
    throw EIdSocketError(error);
  }
  const int ready = PollOne(fd_, POLLOUT, limit);
  if (ready == 0) {
    Close();
    throw EIdConnectTimeout();
  }
  int error = 0;
  socklen_t length = sizeof error;
  // Writable only means that the attempt has ended; SO_ERROR tells how, for example with
  // ECONNREFUSED. If polling or this query fails, errno holds the reason instead.
  if (ready < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    Close();
    throw EIdSocketError(error);
  }
}

void Socket::Write(const std::string& data, const WaitLimit& limit) {
  if (!transport_) throw EIdSocketError(EBADF);
  transport_->Write(data, limit);
}

bool Socket::WaitReadable(const WaitLimit& limit) {
  if (!transport_) throw EIdSocketError(EBADF);
  return transport_->WaitReadable(limit);
}

std::size_t Socket::Read(char* buffer, std::size_t size, const WaitLimit& limit) {
  if (!transport_) throw EIdSocketError(EBADF);
  return transport_->Read(buffer, size, limit);
}

bool Socket::Idle(const WaitLimit& limit) { return transport_ && transport_->Idle(limit); }

}  // namespace zentrova::http
