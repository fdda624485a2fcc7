#include "platform/http/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/http/http_errors.h"
#include "platform/http/poll_one.h"
#if ZENTROVA_TLS
#include "platform/http/tls_session.h"
#else
namespace zentrova::http {
// Never made in a build without the TLS layer; the socket's pointer to it stays empty.
class TlsSession {};
}  // namespace zentrova::http
#endif

namespace zentrova::http {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

Socket::Socket() = default;
Socket::~Socket() { Close(); }

void Socket::Close() {
  tls_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void Socket::Connect(const std::string& host, int port, int timeout_ms, bool tls) {
  Close();
#if !ZENTROVA_TLS
  if (tls) throw EIdIOHandlerPropInvalid();
#endif
  const auto started = std::chrono::steady_clock::now();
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
  address.sin_port = htons(static_cast<uint16_t>(port));

  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd_ < 0) throw EIdSocketError(errno);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    if (tls) StartTls(host, started, timeout_ms);
    return;
  }
  if (errno != EINPROGRESS) {
    const int error = errno;
    Close();
    throw EIdSocketError(error);
  }
  const int ready = PollOne(fd_, POLLOUT, PollTimeout(timeout_ms));
  if (ready == 0) {
    Close();
    throw EIdConnectTimeout();
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (ready < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    Close();
    throw EIdSocketError(error);
  }
  if (tls) StartTls(host, started, timeout_ms);
}

void Socket::StartTls(const std::string& host, std::chrono::steady_clock::time_point started,
                      int timeout_ms) {
#if ZENTROVA_TLS
  const auto deadline = timeout_ms > 0 ? started + std::chrono::milliseconds(timeout_ms)
                                       : TlsSession::Deadline::max();
  try {
    tls_ = std::make_unique<TlsSession>(fd_, host, deadline);
  } catch (...) {
    Close();
    throw;
  }
#else
  (void)host;
  (void)started;
  (void)timeout_ms;
  Close();
  throw EIdIOHandlerPropInvalid();
#endif
}

void Socket::Write(const std::string& data) {
#if ZENTROVA_TLS
  if (tls_) return tls_->Write(data, read_timeout_ms_);
#endif
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t count = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (count >= 0) {
      sent += static_cast<std::size_t>(count);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (PollOne(fd_, POLLOUT, PollTimeout(read_timeout_ms_)) == 0) throw EIdReadTimeout();
      continue;
    }
    throw EIdSocketError(errno);
  }
}

bool Socket::WaitReadable(int timeout_ms) {
  AcknowledgeAtOnce(fd_);
#if ZENTROVA_TLS
  if (tls_) return tls_->WaitReadable(timeout_ms);
#endif
  const int ready = PollOne(fd_, POLLIN, timeout_ms);
  if (ready < 0) throw EIdSocketError(errno);
  return ready > 0;
}

std::size_t Socket::Read(char* buffer, std::size_t size) {
#if ZENTROVA_TLS
  if (tls_) return tls_->Read(buffer, size, read_timeout_ms_);
#endif
  for (;;) {
    AcknowledgeAtOnce(fd_);
    const ssize_t count = ::recv(fd_, buffer, size, 0);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw EIdSocketError(errno);
    if (!WaitReadable(PollTimeout(read_timeout_ms_))) throw EIdReadTimeout();
  }
}

bool Socket::Idle() {
  if (fd_ < 0) return false;
#if ZENTROVA_TLS
  if (tls_) return tls_->Idle();
#endif
  // Readable means bytes, a close or a reset: none of them may meet the next request.
  return PollOne(fd_, POLLIN, 0) == 0;
}

}  // namespace zentrova::http
