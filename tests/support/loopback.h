// Sockets on 127.0.0.1 for the test servers: a listener on a port the kernel picks, and a
// connection to such a port, set up in one place for every loopback server and listener here.
#ifndef ZENTROVA_TESTS_SUPPORT_LOOPBACK_H_
#define ZENTROVA_TESTS_SUPPORT_LOOPBACK_H_

#include <string>

namespace zentrova::testing {

// How many connections a test listener queues by default: more than any test opens at once.
constexpr int kLoopbackBacklog = 16;

// A socket listening on 127.0.0.1 at a port the kernel picks; closed when the object goes.
class LoopbackListener {
 public:
  // Throws std::runtime_error when no socket can listen. `backlog` 0 queues a single
  // connection, for a listener that must leave the next one unanswered.
  explicit LoopbackListener(int backlog = kLoopbackBacklog);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }
  // `scheme` "://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& scheme, const std::string& path) const;

  // Waits for one connection; its descriptor (close-on-exec), or -1 once Shutdown() was
  // called or the accept failed.
  int Accept() const;
  // Ends a wait in Accept(), from any thread; the port takes no more connections.
  void Shutdown() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Connects to 127.0.0.1:`port`; the descriptor, or -1 when the connection is refused.
int ConnectLoopback(int port);

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_LOOPBACK_H_
