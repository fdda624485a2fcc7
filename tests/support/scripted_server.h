// A scripted HTTP server on 127.0.0.1 for tests that must see the exact bytes on the wire.
//
// The server listens on a port the kernel picks (port()) and serves every accepted
// connection in its own thread, following the ConnectionScript given for that connection
// in the order of acceptance. On each connection it reads one request at a time (up to and
// including the empty line that ends the header; requests here have no body), records its
// exact bytes, then plays the next Reply of the script: bytes to send, pauses, a wait for
// the client to have them, a close or a reset. When the script of a connection has no more
// replies, the server reads on and records what still comes, and closes the connection when
// the client sends another request or closes its side. Connections beyond the scripts get
// `fallback` (by default: closed at once, unanswered).
//
//   ScriptedServer server({
//       {.replies = {Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),     // HEAD
//                    Reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi")}},  // GET
//   });
//   client.Get(server.Url("/version.txt"));
//   EXPECT_EQ(server.requests()[0], "GET /version.txt HTTP/1.1\r\n...");
//
// Everything stops, and every thread is joined, when the server is destroyed; a Pause is
// cut short then. The recorded data can be read at any time from the test's thread.
#ifndef ZENTROVA_TESTS_SUPPORT_SCRIPTED_SERVER_H_
#define ZENTROVA_TESTS_SUPPORT_SCRIPTED_SERVER_H_

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace zentrova::testing {

// What the server does after reading one request: a list of steps, played in order.
class Reply {
 public:
  enum class Kind { kSend, kPause, kDelivered, kClose, kReset };
  struct Step {
    Kind kind;
    std::string bytes;  // kSend
    int ms = 0;         // kPause
  };

  Reply() = default;
  // Shorthand for Reply().Send(bytes).
  explicit Reply(std::string bytes) { Send(std::move(bytes)); }

  Reply& Send(std::string bytes);
  // Sends `bytes` in pieces of `piece` bytes with `pause_ms` between them.
  Reply& SendInPieces(const std::string& bytes, std::size_t piece, int pause_ms);
  Reply& Pause(int ms);
  // Waits until the client's kernel has acknowledged every byte sent so far (with a hang
  // guard: WaitAcknowledged), so that a Reset() after it cannot take them back: the client
  // reads them, then the reset.
  Reply& Delivered();
  // Closes the connection normally (FIN); nothing after it is played.
  Reply& Close();
  // Aborts the connection (RST); nothing after it is played.
  Reply& Reset();

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// What the server does on one connection. An aggregate, so that a script reads as
// {.replies = {...}} or {.on_accept = ..., .replies = {...}}.
struct ConnectionScript {
  // Played as soon as the connection is accepted, before any request is read; empty
  // by default. Reply().Close() here makes a server that hangs up without answering.
  Reply on_accept;
  // replies[i] answers the i-th request on this connection.
  std::vector<Reply> replies;

  // A connection that plays `reply` as soon as it is accepted, then `replies`.
  static ConnectionScript OnAccept(Reply reply, std::vector<Reply> replies = {}) {
    return {.on_accept = std::move(reply), .replies = std::move(replies)};
  }
};

// Shorthand for connections that only answer requests: one list of replies per connection,
// in the order the connections are accepted.
std::vector<ConnectionScript> Connections(std::vector<std::vector<Reply>> replies);

class ScriptedServer {
 public:
  struct Request {
    int connection;     // index in the order of acceptance, from 0
    std::string bytes;  // exactly as received
    int pieces;         // how many reads it took to receive it (1: it came in one piece)
  };

  explicit ScriptedServer(std::vector<ConnectionScript> scripts,
                          std::optional<ConnectionScript> fallback = std::nullopt);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return listener_.port(); }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path = "/") const;

  int connection_count() const;
  // Every request in the order it arrived, across connections.
  std::vector<Request> requests() const;
  // Just the bytes of every request, in order.
  std::vector<std::string> request_bytes() const;

  // Stops serving and joins every thread; the destructor calls it.
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd, int index, const ConnectionScript& script);
  // Plays a reply; false when it closed or reset the connection.
  bool Play(int fd, const Reply& reply);
  // Waits up to ms for the stop signal; true when stopping.
  bool WaitStop(int ms) const;

  std::vector<ConnectionScript> scripts_;
  ConnectionScript fallback_;  // for connections past the scripts
  LoopbackListener listener_;
  int stop_fd_ = -1;  // eventfd, readable once Stop() is called
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<Request> requests_;
  int connections_ = 0;
  std::atomic<bool> stopped_{false};
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_SCRIPTED_SERVER_H_
