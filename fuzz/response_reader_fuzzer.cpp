// The response reader on any bytes a server may send: the same bytes give the same
// response however the network cuts them into pieces, the status code is the one the
// status line gives, no line holds a line feed or passes the length limit, and a body is
// never longer than what arrived (nor, with a Content-Length, than that length).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/http/http_errors.h"
#include "platform/http/response_reader.h"

namespace {

using namespace zentrova::http;

// Hands out the bytes in pieces whose sizes cycle through `sizes`, at first.
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string_view bytes, std::vector<std::size_t> sizes)
      : bytes_(bytes), sizes_(std::move(sizes)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    if (at_ >= bytes_.size()) return 0;
    // Small pieces for the first reads, where the status line and header lines are cut
    // at every place; then the rest in one (each read costs the reader a 64 KiB buffer).
    std::size_t piece = sizes_.empty() || turn_ >= 256 ? 0 : sizes_[turn_ % sizes_.size()];
    ++turn_;
    if (piece == 0) piece = bytes_.size();
    piece = std::min({piece, size, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, piece, buffer);
    at_ += piece;
    return piece;
  }
  bool WaitReadable(int) override { return true; }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> sizes_;
  std::size_t at_ = 0;
  std::size_t turn_ = 0;
};

// Everything the reader made of the bytes, written out for comparison; `body_size` and
// `plan` are filled for the checks below.
std::string ReadAll(ByteSource& source, std::size_t& body_size, BodyPlan& plan, bool& failed) {
  ResponseReader reader(source);
  std::string record;
  body_size = 0;
  failed = false;
  try {
    ResponseHead head;
    // Up to three responses: an interim 100 is passed over like the client does.
    for (int i = 0; i < 3; ++i) {
      head = reader.ReadHead();
      ZENTROVA_FUZZ_CHECK(head.status_code == StatusCodeFromLine(head.status_line),
                          head.status_line);
      ZENTROVA_FUZZ_CHECK(head.status_line.size() <= kMaxLineLength, head.status_line);
      ZENTROVA_FUZZ_CHECK(head.status_line.find('\n') == std::string::npos, head.status_line);
      record += head.status_line + "\n" + std::to_string(head.status_code) + "\n";
      for (const auto& [name, value] : head.headers) {
        ZENTROVA_FUZZ_CHECK((name + value).find('\n') == std::string::npos, name, value);
        ZENTROVA_FUZZ_CHECK(name.size() + value.size() <= kMaxLineLength, name, value);
        record += name + ":" + value + "\n";
      }
      if (head.status_code != 100) break;
    }
    plan = PlanBody(head, /*head_request=*/false);
    const BodyPlan head_plan = PlanBody(head, /*head_request=*/true);
    ZENTROVA_FUZZ_CHECK(head_plan.framing == BodyFraming::kNone, head.status_line);
    record += "plan " + std::to_string(static_cast<int>(plan.framing)) + " " +
              std::to_string(plan.length) + "\n";
    const std::string body = reader.ReadBody(plan);
    body_size = body.size();
    record += body;
  } catch (const EIdException& error) {
    failed = true;
    record += std::string("error: ") + error.what();
  }
  return record;
}

// True when a Content-Length line claims more than a mebibyte. The reader reserves memory
// for such a body up front; under the sanitizers every such reservation costs a large part
// of a second, which would leave the fuzzer nearly idle. The hostile-server suite covers
// huge announced lengths against the real program instead.
bool ClaimsHugeLength(const std::string& wire) {
  std::string lower = wire;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t at = lower.find("content-length"); at != std::string::npos;
       at = lower.find("content-length", at + 1)) {
    std::size_t i = lower.find_first_of("0123456789\n", at);
    if (i == std::string::npos || lower[i] == '\n') continue;
    std::size_t digits = 0;
    while (i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i])) && digits < 8) {
      ++i, ++digits;
    }
    if (digits >= 7) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zentrova::fuzz::FuzzInput in(data, size);
  std::vector<std::size_t> sizes;
  for (int i = in.Byte() % 4; i >= 0; --i) sizes.push_back(in.Byte() % 17 + 1);
  const std::string wire = in.Rest();
  if (ClaimsHugeLength(wire)) return 0;

  PieceSource whole(wire, {});
  PieceSource pieces(wire, sizes);
  std::size_t body_whole = 0, body_pieces = 0;
  BodyPlan plan_whole, plan_pieces;
  bool failed_whole = false, failed_pieces = false;
  const std::string a = ReadAll(whole, body_whole, plan_whole, failed_whole);
  const std::string b = ReadAll(pieces, body_pieces, plan_pieces, failed_pieces);
  ZENTROVA_FUZZ_CHECK(a == b, a, b);
  ZENTROVA_FUZZ_CHECK(body_whole <= wire.size(), wire);
  if (!failed_whole && plan_whole.framing == BodyFraming::kLength) {
    ZENTROVA_FUZZ_CHECK(body_whole <= static_cast<std::uint64_t>(plan_whole.length), wire);
  }
  return 0;
}
