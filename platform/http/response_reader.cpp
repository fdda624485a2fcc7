/*
 * Turns a byte stream into heads and bodies through one buffer, in which start_ marks the first
 * unread byte. ReadHead takes lines from it, PlanBody picks the framing from that head, and
 * ReadBody follows the plan. Bytes already buffered go first; a body held whole, unless it is
 * chunked, then bypasses the buffer. What is left over stays buffered for the next answer, so
 * calls must follow the order of the stream. The first read that brings no bytes sets at_end_,
 * which is not cleared again.
 */
#include "platform/http/response_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "platform/http/http_errors.h"
#include "platform/text/ascii.h"
#include "platform/text/reserve.h"

namespace zentrova::http {

using text::ContainsNoCase;
using text::EqualsNoCase;
using text::HexDigitValue;
using text::Trim;

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

[[noreturn]] void ThrowBodyTooLarge(std::size_t limit) {
  throw EResponseTooLarge(BodyTooLargeMessage(limit));
}

[[noreturn]] void ThrowHeaderTooLarge(bool lines) {
  throw EResponseTooLarge(
      lines ? "Response header too large: the server sent over the limit of " +
                  std::to_string(kMaxHeaderLines) + " header lines."
            : "Response header too large: the server sent header lines over the limit of " +
                  std::to_string(kMaxHeaderBytes / (1024 * 1024)) + " MiB.");
}

// -1 unless `text` is a non-negative decimal number.
std::int64_t ParseLength(std::string_view text) {
  text = Trim(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text: "12abc" stops at "a" and gives -1, as do "+5" and a
  // number too large for 64 bits. PlanBody treats -1 like a missing Content-Length.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return -1;
  }
  return value;
}

// The hexadecimal size at the start of a chunk-size line; extensions and junk after the
// digits are ignored, and a line without digits counts as the last chunk.
std::uint64_t ParseChunkSize(std::string_view line) {
  line = Trim(line);
  std::uint64_t value = 0;
  for (char c : line) {
    const int digit = HexDigitValue(c);
    if (digit < 0) break;
    // Tested before multiplying: a value above this bound would lose its top digit. The largest
    // value is returned instead, so that a huge size fails the body limit rather than wrapping to
    // a small one.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    // For "1a;x=1" this gives 1, then 1 * 16 + 10 = 26, and the loop stops at ";".
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::string BodyTooLargeMessage(std::size_t limit) {
  return "Response too large: the server sent a body over the limit of " + SizeText(limit) + ".";
}

// The pointer leads into `headers`, so it holds only while the head lives and its list is
// unchanged.
const std::string* ResponseHead::Find(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return &value;
  }
  return nullptr;
}

std::vector<std::string> ResponseHead::FindAll(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) values.push_back(value);
  }
  return values;
}

int StatusCodeFromLine(std::string_view status_line) {
  const auto blank = status_line.find(' ');
  if (blank == std::string_view::npos) return -1;
  std::string_view code = Trim(status_line.substr(blank + 1));
  // Without a blank or a dot, find() gives npos and substr() keeps the whole text. "HTTP/1.1 200.5
  // OK" yields "200.5" here and "200" after the next step.
  code = code.substr(0, code.find(' '));
  code = code.substr(0, code.find('.'));
  // from_chars() accepts no leading plus, so "+200" reads as 200 only because the sign is removed.
  if (!code.empty() && code.front() == '+') code.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  if (code.empty() || error != std::errc() || end != code.data() + code.size()) return -1;
  return value;
}

bool AllowsKeepAlive(const ResponseHead& head) {
  for (const char* name : {"Connection", "Proxy-Connection"}) {
    for (const std::string& value : head.FindAll(name)) {
      if (EqualsNoCase(Trim(value), "close")) return false;
    }
  }
  return true;
}

BodyPlan PlanBody(const ResponseHead& head, bool head_request) {
  BodyPlan plan;
  const int code = head.status_code;
  // These answers end with their header, even if it has a Content-Length. Reading a body would
  // wait for bytes that do not come, or eat into the next answer.
  if (head_request || code == 204 || code == 304 || (code >= 100 && code <= 199)) return plan;
  const std::string* length_text = head.Find("Content-Length");
  const std::int64_t length = length_text ? ParseLength(*length_text) : -1;
  if (length == 0) return plan;
  plan.wait_for_start = code >= 300 && code <= 399;
  const std::string* coding = head.Find("Transfer-Encoding");
  if (coding != nullptr && ContainsNoCase(*coding, "chunked")) {
    plan.framing = BodyFraming::kChunked;
  } else if (length > 0) {
    plan.framing = BodyFraming::kLength;
    plan.length = length;
  } else {
    // With neither a usable length nor chunks, only the peer's close marks the end of the body.
    plan.framing = BodyFraming::kUntilClose;
  }
  return plan;
}

bool ResponseReader::Fill() {
  if (at_end_) return false;
  // Read bytes are erased only once they fill half the buffer, so no more bytes are moved than are
  // dropped. With 60,000 of 100,000 read, 40,000 move down.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  ReadStraightInto(buffer_, kReadPiece);
  return !at_end_;
}

bool ResponseReader::ReadLine(std::string& line) {
  std::size_t searched = 0;
  for (;;) {
    // `searched` counts from start_, not from the buffer's beginning, because Fill may shift the
    // contents. Bytes already searched for a line feed are not scanned again.
    const std::size_t found = buffer_.find('\n', start_ + searched);
    if (found != std::string::npos) {
      std::size_t length = found - start_;
      if (length > kMaxLineLength) throw EIdReadLnMaxLineLengthExceeded();
      const std::size_t line_start = start_;
      start_ = found + 1;
      if (length > 0 && buffer_[line_start + length - 1] == '\r') --length;
      line.assign(buffer_, line_start, length);
      return true;
    }
    searched = Buffered();
    // Stops a line that never ends from growing the buffer: more than 16,384 bytes without a line
    // feed are already too many.
    if (searched > kMaxLineLength) throw EIdReadLnMaxLineLengthExceeded();
    if (!Fill()) {
      line.assign(buffer_, start_, std::string::npos);
      start_ = buffer_.size();
      return false;
    }
  }
}

ResponseHead ResponseReader::ReadHead(bool same_answer) {
  if (!same_answer) head_lines_ = head_bytes_ = 0;
  ResponseHead head;
  if (!ReadLine(head.status_line)) throw EIdConnClosedGracefully();
  head.status_code = StatusCodeFromLine(head.status_line);
  std::string line;
  for (;;) {
    const bool complete = ReadLine(line);
    // A close right after a full line also gives an empty line and ends the header here. A line
    // cut short by the close is still stored, and the check at the loop's end then stops.
    if (line.empty()) break;
    // Each line counts with two bytes for its end, however it ended.
    head_bytes_ += line.size() + 2;
    if (++head_lines_ > kMaxHeaderLines) ThrowHeaderTooLarge(true);
    if (head_bytes_ > kMaxHeaderBytes) ThrowHeaderTooLarge(false);
    const auto colon = line.find(':');
    std::string_view view(line);
    if (colon == std::string::npos) {
      head.headers.emplace_back(std::string(Trim(view)), std::string());
    } else {
      head.headers.emplace_back(std::string(Trim(view.substr(0, colon))),
                                std::string(Trim(view.substr(colon + 1))));
    }
    if (!complete) break;
  }
  return head;
}

bool ResponseReader::WaitBodyStart(int timeout_ms) {
  // Polling would not show bytes already taken from the source, so the buffer is asked first.
  if (Buffered() > 0) return true;
  if (at_end_ || !source_.WaitReadable(timeout_ms)) return false;
  // Readable may mean that the peer closed: only a byte starts a body.
  return Fill();
}

void ResponseReader::ReadStraightInto(std::string& out, std::size_t piece) {
  const std::size_t old_size = out.size();
  out.resize(old_size + piece);
  std::size_t count = 0;
  try {
    count = source_.Read(out.data() + old_size, piece);
  } catch (...) {
    // Takes back the added room, or its zero bytes would pass for received data if the caller
    // reads on after a time-out.
    out.resize(old_size);
    throw;
  }
  out.resize(old_size + count);
  received_ += count;
  if (count == 0) at_end_ = true;
}

std::size_t ResponseReader::TakeBuffered(std::string& out, std::size_t count) {
  const std::size_t taken = std::min(count, Buffered());
  // A body held whole may hold one byte past its limit, the one that shows it was passed.
  const std::size_t most = limits_.kept >= limits_.max ? limits_.max + 1 : limits_.kept;
  // Guards the unsigned subtraction when `out` is full. With kept = 10, 8 bytes in `out` and 5
  // taken, 2 are appended, but all 5 leave the buffer and count towards the limit.
  const std::size_t kept = std::min(taken, most > out.size() ? most - out.size() : 0);
  text::ReserveAtMost(out, out.size() + kept, most);
  out.append(buffer_, start_, kept);
  start_ += taken;
  body_bytes_ += taken;
  return taken;
}

void ResponseReader::ReadThroughBuffer(std::string& out, std::uint64_t wanted) {
  while (body_bytes_ < wanted) {
    if (Buffered() == 0 && !Fill()) return;
    TakeBuffered(
        out, static_cast<std::size_t>(std::min<std::uint64_t>(wanted - body_bytes_, Buffered())));
  }
}

std::string ResponseReader::ReadChunked() {
  std::string body;
  std::string line;
  for (;;) {
    if (!ReadLine(line)) throw EIdConnClosedGracefully();
    std::uint64_t remaining = ParseChunkSize(line);
    if (remaining == 0) break;
    // Written as a subtraction because a sum could overflow; it cannot wrap, as each earlier chunk
    // passed this test. With a limit of 100 and 60 read, a chunk of 40 passes and one of 41
    // throws.
    if (remaining > limits_.max - body_bytes_) ThrowBodyTooLarge(limits_.max);
    while (remaining > 0) {
      if (Buffered() == 0 && !Fill()) throw EIdConnClosedGracefully();
      remaining -= TakeBuffered(
          body, static_cast<std::size_t>(std::min<std::uint64_t>(remaining, Buffered())));
    }
    // The line end behind the chunk's data.
    if (!ReadLine(line)) throw EIdConnClosedGracefully();
  }
  // Trailer lines, up to the empty line; their content is not used.
  do {
    if (!ReadLine(line)) throw EIdConnClosedGracefully();
  } while (!line.empty());
  return body;
}

std::string ResponseReader::ReadUntilClose() {
  std::string body;
  const std::size_t limit = limits_.max;
  if (limits_.kept < limit) {
    // One byte past the limit is enough to know that the body is over it.
    ReadThroughBuffer(body, std::uint64_t{limit} + 1);
  } else {
    TakeBuffered(body, std::min(Buffered(), limit + 1));
    while (!at_end_ && body.size() <= limit) {
      // Asks for half the body's size again, at least 64 KiB, so that large bodies need fewer
      // growth steps, but not beyond the one byte that proves the limit passed.
      const std::size_t piece =
          std::min(std::max(kReadPiece, body.size() / 2), limit + 1 - body.size());
      text::ReserveAtMost(body, body.size() + piece, limit + 1);
      ReadStraightInto(body, piece);
      // Direct reads bypass TakeBuffered, which otherwise keeps this count; the final limit check
      // relies on it.
      body_bytes_ = body.size();
    }
  }
  if (body_bytes_ > limit) ThrowBodyTooLarge(limit);
  return body;
}

std::string ResponseReader::ReadBody(const BodyPlan& plan, const BodyLimits& limits) {
  limits_ = limits;
  body_bytes_ = 0;
  std::string body;
  switch (plan.framing) {
    case BodyFraming::kNone:
      break;
    case BodyFraming::kChunked:
      body = ReadChunked();
      break;
    case BodyFraming::kLength: {
      if (static_cast<std::uint64_t>(plan.length) > limits.max) ThrowBodyTooLarge(limits.max);
      const auto wanted = static_cast<std::size_t>(plan.length);
      if (limits.kept < wanted) {
        ReadThroughBuffer(body, wanted);
        break;
      }
      // The declared length has passed the limit check by now, so the server cannot force a larger
      // reservation.
      body.reserve(wanted);
      TakeBuffered(body, wanted);
      // Past the buffer, read straight into the body.
      while (body.size() < wanted && !at_end_) {
        // ReadStraightInto zero-fills the piece before reading. Tying its size to what has arrived
        // avoids clearing the whole remainder again for every small read.
        ReadStraightInto(body, std::min(wanted - body.size(), std::max(kReadPiece, body.size())));
      }
      break;
    }
    case BodyFraming::kUntilClose:
      body = ReadUntilClose();
      break;
  }
  return body;
}

}  // namespace zentrova::http
