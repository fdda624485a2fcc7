/*
 * Plays prepared replies to real clients over loopback and records what they send. One thread
 * accepts connections and starts a worker for each; the worker alternates between reading a
 * request and playing the next reply, and closes its descriptor at the end. mutex_ guards the
 * worker list, the requests and the connection count. The eventfd stop_fd_ is written once and not
 * read here, so it stays readable and wakes every thread that polls it.
 */
#include "tests/support/scripted_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/wait_acknowledged.h"

namespace zentrova::testing {

Reply& Reply::Send(std::string bytes) {
  steps_.push_back({Kind::kSend, std::move(bytes), 0});
  return *this;
}

// With "abcde" and a piece of 2 the steps are "ab", pause, "cd", pause, "e". The piece must be at
// least 1, or the loop never advances; empty bytes add no step.
Reply& Reply::SendInPieces(const std::string& bytes, std::size_t piece, int pause_ms) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (at > 0) Pause(pause_ms);
    Send(bytes.substr(at, piece));
  }
  return *this;
}

Reply& Reply::Pause(int ms) {
  steps_.push_back({Kind::kPause, {}, ms});
  return *this;
}

Reply& Reply::Delivered() {
  steps_.push_back({Kind::kDelivered, {}, 0});
  return *this;
}

Reply& Reply::Close() {
  steps_.push_back({Kind::kClose, {}, 0});
  return *this;
}

Reply& Reply::Reset() {
  steps_.push_back({Kind::kReset, {}, 0});
  return *this;
}

std::vector<ConnectionScript> Connections(std::vector<std::vector<Reply>> replies) {
  std::vector<ConnectionScript> scripts;
  for (auto& list : replies) scripts.push_back({.on_accept = {}, .replies = std::move(list)});
  return scripts;
}

ScriptedServer::ScriptedServer(std::vector<ConnectionScript> scripts,
                               std::optional<ConnectionScript> fallback)
    : scripts_(std::move(scripts)),
      fallback_(fallback ? std::move(*fallback) : ConnectionScript::OnAccept(Reply().Close())) {
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) throw std::runtime_error("scripted server: eventfd");
  // Started last, because the thread uses the listener, the scripts and stop_fd_ at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  Stop();
  ::close(stop_fd_);
}

void ScriptedServer::Stop() {
  // The flag is set before the eventfd is written, so a thread woken by it already sees stopped_
  // as true. Later calls return here.
  if (stopped_.exchange(true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stop_fd_, &one, sizeof one);
  // The acceptor is joined first, so no worker can be added once the list is taken.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The joins happen outside the lock, since a worker may still need mutex_ to record its last
    // request.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

std::string ScriptedServer::Url(const std::string& path) const {
  return listener_.Url("http", path);
}

int ScriptedServer::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::vector<ScriptedServer::Request> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedServer::request_bytes() const {
  std::vector<std::string> bytes;
  // requests() takes the lock and returns a copy; holding the mutex here as well would deadlock.
  for (const auto& request : requests()) bytes.push_back(request.bytes);
  return bytes;
}

bool ScriptedServer::WaitStop(int ms) const {
  pollfd entry{stop_fd_, POLLIN, 0};
  return poll(&entry, 1, ms) > 0;
}

void ScriptedServer::AcceptLoop() {
  for (;;) {
    pollfd entries[2] = {{listener_.fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is checked before accepting, so a connection still queued at that moment gets no
    // worker.
    if (entries[1].revents != 0) return;
    const int fd = listener_.Accept();
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    const int index = connections_++;
    // With two scripts, connections 0 and 1 get their own and connection 2 gets the fallback. The
    // worker keeps a reference, so scripts_ must not change after construction.
    const ConnectionScript& script =
        index < static_cast<int>(scripts_.size()) ? scripts_[index] : fallback_;
    workers_.emplace_back([this, fd, index, &script] { Serve(fd, index, script); });
  }
}

bool ScriptedServer::Play(int fd, const Reply& reply) {
  for (const Reply::Step& step : reply.steps()) {
    switch (step.kind) {
      case Reply::Kind::kSend: {
        std::size_t sent = 0;
        while (sent < step.bytes.size()) {
          const ssize_t count =
              ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
          if (count <= 0) {
            if (count < 0 && errno == EINTR) continue;
            // This leaves only the send loop; MSG_NOSIGNAL turns a write to a closed connection
            // into an error instead of a SIGPIPE that would end the test.
            break;  // the client has gone; the script plays on regardless
          }
          sent += static_cast<std::size_t>(count);
        }
        break;
      }
      case Reply::Kind::kPause:
        if (WaitStop(step.ms)) return false;
        break;
      case Reply::Kind::kDelivered:
        // Past the deadline the script plays on: what the client then sees shows it.
        WaitAcknowledged(fd, stop_fd_);
        // The wait also watches stop_fd_, so the flag tells whether the server is stopping.
        if (stopped_) return false;
        break;
      case Reply::Kind::kClose:
        return false;
      case Reply::Kind::kReset: {
        // Lingering for zero seconds makes the close() in Serve send an RST and discard unsent
        // data.
        linger abort_on_close{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        return false;
      }
    }
  }
  return true;
}

void ScriptedServer::Serve(int fd, int index, const ConnectionScript& script) {
  std::string pending;  // bytes received but not yet part of a recorded request
  std::size_t next_reply = 0;
  bool open = Play(fd, script.on_accept);
  while (open) {
    // Read one request: up to the empty line that ends its header, or the client's close.
    int pieces = 0;
    bool client_closed = false;
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      pollfd entries[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (poll(entries, 2, -1) < 0 && errno != EINTR) break;
      // Stopping is treated like a client's close: what has arrived is recorded, and no reply
      // follows.
      if (entries[1].revents != 0) {
        client_closed = true;
        break;
      }
      // An interrupted poll leaves both revents at 0 and comes round again.
      if (entries[0].revents == 0) continue;
      char buffer[16384];
      const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
      if (count <= 0) {
        client_closed = true;
        break;
      }
      pending.append(buffer, static_cast<std::size_t>(count));
      ++pieces;
    }
    std::string bytes;
    if (end != std::string::npos) {
      // For "GET / HTTP/1.1\r\n\r\n" end is 14, so 18 bytes are taken. Anything after them stays
      // in pending for the next round, where pieces counts only new reads.
      bytes = pending.substr(0, end + 4);
      pending.erase(0, end + 4);
    } else {
      // The input ended before an empty line; the partial request is recorded too.
      bytes.swap(pending);
    }
    if (!bytes.empty()) {
      std::lock_guard lock(mutex_);
      requests_.push_back({index, bytes, pieces});
    }
    // Checked after recording, so a request beyond the last reply is still listed before the
    // connection closes.
    if (client_closed || next_reply >= script.replies.size()) break;
    open = Play(fd, script.replies[next_reply++]);
  }
  ::close(fd);
}

}  // namespace zentrova::testing
