// Reads HTTP/1.1 responses from a byte source: the status line, the header lines and the
// body in the framing the header announces. Knows nothing of sockets, so any split of the
// input gives the same result.
#ifndef ZENTROVA_PLATFORM_HTTP_RESPONSE_READER_H_
#define ZENTROVA_PLATFORM_HTTP_RESPONSE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/byte_source.h"

namespace zentrova::http {

// A status or header line may hold this many bytes before its line feed, CR included.
inline constexpr std::size_t kMaxLineLength = 16384;
// A redirect's body is read only when its first bytes arrive within this time.
inline constexpr int kRedirectBodyWaitMs = 5000;

// Limits on what one answer can make the program hold. Each is far above what any web
// server sends for a small version document, and together they keep the peak resident
// memory of the whole run under 256 MiB, whatever the server sends and however long.
//
// The body: four times the largest version document a publisher is expected to serve
// (16 MiB). A body is held whole, then converted into the document text (itself held to
// kMaxTextBytes, text_conversion.h): body and text together stay at 2 x this limit. A
// Content-Length or a chunk size over the limit fails at once, before any of that body is
// read. A request may set a lower limit (BodyLimits).
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// Of the body of an error answer, only this much is held (for the error's text); the rest
// is read, counted against the body's limit, and dropped. Nothing shows it to the user.
inline constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;
// Header lines of one answer (the interim answers before it included): two and a half
// times the 200,000 short lines that must still be read. Each line held costs its bytes
// plus about 100 bytes of bookkeeping, and every Set-Cookie line may become a cookie.
inline constexpr std::size_t kMaxHeaderLines = 500000;
// Bytes of the header lines of one answer, line ends included: the byte counterpart of the
// line limit (500,000 lines of 32 bytes), so that long lines cannot make up for few.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024 * 1024;
// The cookies those lines leave in the store, over all answers, have a limit of their own
// (kMaxCookies, cookie_jar.h).
// Left out on purpose: the number of chunks and of trailer lines. Chunk data counts
// against the body's limit, and trailer lines are read and dropped, never held.

struct ResponseHead {
  std::string status_line;  // without its line end
  int status_code = -1;
  std::vector<std::pair<std::string, std::string>> headers;  // name, trimmed value

  // The value of the first header line named `name` (letter case ignored), or nullptr.
  const std::string* Find(std::string_view name) const;
  // The values of every header line named `name`, in order.
  std::vector<std::string> FindAll(std::string_view name) const;
};

// The status code in a status line: the text behind the first blank, trimmed, up to the
// next blank and then up to the first "."; -1 unless that is a decimal integer.
int StatusCodeFromLine(std::string_view status_line);

// False when a Connection or Proxy-Connection header line says "close".
bool AllowsKeepAlive(const ResponseHead& head);

enum class BodyFraming { kNone, kChunked, kLength, kUntilClose };

struct BodyPlan {
  BodyFraming framing = BodyFraming::kNone;
  std::int64_t length = 0;      // for kLength
  bool wait_for_start = false;  // a redirect: read only if the body starts in time
};

// How the body of a response to a HEAD (`head_request`) or GET is framed.
BodyPlan PlanBody(const ResponseHead& head, bool head_request);

// How much of one body may be read, and how much of it is held.
struct BodyLimits {
  std::size_t max = kMaxBodyBytes;   // a longer body throws EResponseTooLarge
  std::size_t kept = kMaxBodyBytes;  // bytes past this many are read and dropped
};

// The message of EResponseTooLarge for a body over `limit` bytes.
std::string BodyTooLargeMessage(std::size_t limit);

class ResponseReader {
 public:
  explicit ResponseReader(ByteSource& source) : source_(source) {}

  // Reads a status line and the header lines up to the empty line. A close before the
  // status line is complete throws EIdConnClosedGracefully; a close among the header lines
  // ends the header. An overlong line throws EIdReadLnMaxLineLengthExceeded; more header
  // lines or bytes than kMaxHeaderLines and kMaxHeaderBytes, counted from the head of a
  // new answer (`same_answer` false) or on from the heads before it (an interim answer's
  // successor), throw EResponseTooLarge.
  ResponseHead ReadHead(bool same_answer = false);

  // True when a first byte of the body has arrived within `timeout_ms`; false when none
  // came in time or the peer closed first. A failing transport throws as Read does.
  bool WaitBodyStart(int timeout_ms);

  // Reads a body framed as `plan` says and returns its first `limits.kept` bytes. A cut
  // chunked body throws EIdConnClosedGracefully; a short Content-Length body is returned as
  // far as it came. A body over `limits.max` throws EResponseTooLarge: at once when its
  // length or a chunk's size says so.
  std::string ReadBody(const BodyPlan& plan, const BodyLimits& limits = {});

  // True once the peer has closed its side.
  bool at_end() const { return at_end_; }
  // How many bytes have arrived but are not read yet.
  std::size_t buffered() const { return Buffered(); }
  // How many bytes have arrived so far, in all.
  std::uint64_t received() const { return received_; }

 private:
  // Reads one line into `line`, without LF and a CR before it. False when the peer closed
  // first; `line` then holds the bytes of the unfinished line.
  bool ReadLine(std::string& line);
  // Reads more bytes into the buffer; false at the end.
  bool Fill();
  std::size_t Buffered() const { return buffer_.size() - start_; }
  // Moves up to `count` buffered bytes to the body `out`, which holds no more than
  // limits_.kept of them; the rest are dropped. Returns how many were taken.
  std::size_t TakeBuffered(std::string& out, std::size_t count);
  // Reads the body into `out` up to `wanted` bytes in all or the end of the stream, through
  // the buffer: the way for a body that is not held whole.
  void ReadThroughBuffer(std::string& out, std::uint64_t wanted);
  // Reads up to `piece` bytes from the source onto the end of `out` (the buffer itself, or
  // a body read past the buffer); notes the end of the stream when none come.
  void ReadStraightInto(std::string& out, std::size_t piece);
  std::string ReadChunked();
  std::string ReadUntilClose();

  ByteSource& source_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool at_end_ = false;
  std::uint64_t received_ = 0;
  // The body being read (ReadBody): its limits, and how many of its bytes came so far.
  BodyLimits limits_;
  std::uint64_t body_bytes_ = 0;
  // Header lines and bytes of the answer being read (ReadHead).
  std::size_t head_lines_ = 0;
  std::size_t head_bytes_ = 0;
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_RESPONSE_READER_H_
