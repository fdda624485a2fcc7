/*
 * Plays scripted HTTP answers into ResponseReader and compares what comes out with fixed
 * expectations. Most tests go through ReadOne, which reads a head, lets PlanBody decide on the
 * body, reads it, and flattens the result or the error into an Outcome. The table cases are
 * replayed whole, with one cut, and for inputs of up to 4096 bytes also byte by byte, so that a
 * result cannot depend on how the transport splits the data. Further tests check the size limits
 * from both sides, with finite inputs and with a source that never ends. The last ones cover
 * several heads on one connection and the helpers that judge a head alone.
 */
#include "platform/http/response_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "platform/http/http_errors.h"
#include "tests/support/case_name.h"
#include "tests/support/split_source.h"

namespace zentrova::http {
namespace {

using testing::SplitSource;

// Plain values, so that one == compares a whole answer. After a failed read it keeps what was
// filled in before the throw: an error in the body still leaves status line, code and headers
// behind.
struct Outcome {
  std::string status_line;
  // 0 stays when no head could be read. A head whose status line holds no number gives -1 instead,
  // so the two cases remain distinct.
  int code = 0;
  std::string headers;  // "name=value|" for each header line
  std::string body;
  std::string error;  // what() of the exception, or empty
  // Compares member by member, so a new field joins the comparison by itself. It has to be added
  // to operator<< by hand, or a mismatch in it would not show in the message.
  bool operator==(const Outcome&) const = default;
};

// gtest prints both sides of a failed comparison with this. The body's size stands before its
// bytes, so a missing NUL or line end shows even where the text looks the same.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{" << o.status_line << "," << o.code << "," << o.headers << ",body("
             << o.body.size() << ")=" << o.body << ",error=" << o.error << "}";
}

// Each call builds its own reader, so no buffered bytes or counters carry over from one replay to
// the next. Exceptions outside the EIdException family are not caught here and fail the test that
// called.
Outcome ReadOne(ByteSource& source, bool head_request) {
  Outcome outcome;
  ResponseReader reader(source);
  try {
    ResponseHead head = reader.ReadHead();
    outcome.status_line = head.status_line;
    outcome.code = head.status_code;
    // Order, repeated names and the case of letters all go into the string, so a change in any of
    // them makes the comparison fail.
    for (const auto& [name, value] : head.headers) outcome.headers += name + "=" + value + "|";
    // PlanBody needs the parsed head, hence the order. If ReadBody throws, the assignment never
    // happens and the body stays empty: a chunked answer cut after "hel" yields "", not the three
    // bytes.
    outcome.body = reader.ReadBody(PlanBody(head, head_request));
  } catch (const EIdException& error) {
    outcome.error = error.what();
  }
  return outcome;
}

// The table swaps the first 13 characters for "HTTP/1.1 200 ", which is 13 long, so the length
// stays kMaxLineLength - 1 and the CR makes it the limit. It must be defined above kReaderCases,
// whose initialiser reads it.
const std::string kLongLine(kMaxLineLength - 1, 'x');  // with its CR: exactly the limit

// Chunk sizes in the inputs are hexadecimal and have to match their data: in the first chunked
// case "A" announces 10 bytes, the 8 of ", world!" and a CR LF that belongs to the body.
const struct ReaderCase {
  const char* why;
  // A std::string, because one input contains a NUL. That row gives its length outright: 17 bytes
  // of status line, 19 of Content-Length line, 2 of blank line and 3 of body make 41. Without the
  // length the text would end at the NUL.
  std::string input;
  // Handed on to PlanBody. The same bytes with Content-Length 5 give "hello" when this is false
  // and an empty body when it is true.
  bool head_request;
  Outcome expected;
} kReaderCases[] = {
    {"content-length body",
     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
     false,
     {"HTTP/1.1 200 OK", 200, "Content-Length=5|", "hello", ""}},
    {"LF-only line ends",
     "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi",
     false,
     {"HTTP/1.1 200 OK", 200, "Content-Length=2|", "hi", ""}},
    {"short content-length body is accepted",
     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(60, 'a'),
     false,
     {"HTTP/1.1 200 OK", 200, "Content-Length=100|", std::string(60, 'a'), ""}},
    {"extra bytes behind a content-length body stay unread",
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiHTTP",
     false,
     {"HTTP/1.1 200 OK", 200, "Content-Length=2|", "hi", ""}},
    {"chunked with extension and trailer",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
     "5;ext=1\r\nhello\r\nA\r\n, world!\r\n\r\n0\r\nX-Trailer: 1\r\n\r\n",
     false,
     {"HTTP/1.1 200 OK", 200, "Transfer-Encoding=Chunked|", "hello, world!\r\n", ""}},
    {"chunked wins over content-length",
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: "
     "chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
     false,
     {"HTTP/1.1 200 OK", 200, "Content-Length=3|Transfer-Encoding=chunked|", "ok", ""}},
    {"chunked, cut inside a chunk",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
     false,
     {"HTTP/1.1 200 OK", 200, "Transfer-Encoding=chunked|", "", "Connection Closed Gracefully."}},
    {"chunked, cut before the trailer's end",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n",
     false,
     {"HTTP/1.1 200 OK", 200, "Transfer-Encoding=chunked|", "", "Connection Closed Gracefully."}},
    {"chunked, empty",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     false,
     {"HTTP/1.1 200 OK", 200, "Transfer-Encoding=chunked|", "", ""}},
    {"no length: until close",
     "HTTP/1.0 200 OK\r\n\r\nline 1\r\nline 2\r\n",
     false,
     {"HTTP/1.0 200 OK", 200, "", "line 1\r\nline 2\r\n", ""}},
    {"content-length 0",
     "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nignored",
     false,
     {"HTTP/1.1 200 OK", 200, "Content-Length=0|", "", ""}},
    {"HEAD reads no body",
     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
     true,
     {"HTTP/1.1 200 OK", 200, "Content-Length=5|", "", ""}},
    {"204 has no body",
     "HTTP/1.1 204 No Content\r\n\r\nignored",
     false,
     {"HTTP/1.1 204 No Content", 204, "", "", ""}},
    {"304 has no body",
     "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\nabc",
     false,
     {"HTTP/1.1 304 Not Modified", 304, "Content-Length=3|", "", ""}},
    {"1xx has no body",
     "HTTP/1.1 101 Switching\r\n\r\nabc",
     false,
     {"HTTP/1.1 101 Switching", 101, "", "", ""}},
    {"error status still has its body",
     "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
     false,
     {"HTTP/1.1 404 Not Found", 404, "Content-Length=4|", "gone", ""}},
    {"status line without a number",
     "HTTP/1.1 OK\r\nContent-Length: 1\r\n\r\nx",
     false,
     {"HTTP/1.1 OK", -1, "Content-Length=1|", "x", ""}},
    {"close before any byte", "", false, {"", 0, "", "", "Connection Closed Gracefully."}},
    {"close inside the status line",
     "HTTP/1.1 200",
     false,
     {"", 0, "", "", "Connection Closed Gracefully."}},
    {"close among the header lines ends the header",
     "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Half: ab",
     false,
     {"HTTP/1.1 200 OK", 200, "Content-Type=text/plain|X-Half=ab|", "", ""}},
    {"header values are trimmed, names keep their case",
     "HTTP/1.1 200 OK\r\nset-COOKIE:   a=1  \r\nNoColon\r\nContent-Length: 0\r\n\r\n",
     false,
     {"HTTP/1.1 200 OK", 200, "set-COOKIE=a=1|NoColon=|Content-Length=0|", "", ""}},
    {"NUL and high bytes in a body pass",
     std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\0\xC3\xA9", 41),
     false,
     {"HTTP/1.1 200 OK", 200, "Content-Length=3|", std::string("\0\xC3\xA9", 3), ""}},
    {"status line at the length limit",
     "HTTP/1.1 200 " + kLongLine.substr(13) + "\r\nContent-Length: 0\r\n\r\n",
     false,
     {"HTTP/1.1 200 " + kLongLine.substr(13, kLongLine.size() - 13), 200, "Content-Length=0|", "",
      ""}},
    {"status line one past the limit",
     "HTTP/1.1 200 " + kLongLine.substr(13) + "x\r\n\r\n",
     false,
     {"", 0, "", "", "Max line length exceeded."}},
    {"header line one past the limit, no line feed at all",
     "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxLineLength + 10, 'y'),
     false,
     {"", 0, "", "", "Max line length exceeded."}},
};

class ResponseReaderSplitTest : public ::testing::TestWithParam<ReaderCase> {};

// The same bytes give the same outcome however the transport cuts them.
TEST_P(ResponseReaderSplitTest, SameOutcomeAtEveryBoundary) {
  const ReaderCase& c = GetParam();
  // When an error is expected, only the error is compared.
  const Outcome& expected = c.expected;
  {
    // No cuts at all. If this pass fails, the parsing itself is at issue and not the handling of
    // boundaries.
    SplitSource whole(c.input, {});
    const Outcome got = ReadOne(whole, c.head_request);
    if (!expected.error.empty()) {
      EXPECT_EQ(got.error, expected.error);
    } else {
      EXPECT_EQ(got, expected);
    }
  }
  // Every single cut, and a long input only at a sample of cuts to stay fast.
  const std::size_t step = c.input.size() > 4096 ? 997 : 1;
  // Cuts run from 1 to size - 1, since a cut at either end would split nothing. With a step of 997
  // they fall at 1, 998, 1995 and so on. The empty input has no place to cut, so the loop is
  // skipped for it.
  for (std::size_t cut = 1; cut < c.input.size(); cut += step) {
    SplitSource source(c.input, {cut});
    const Outcome got = ReadOne(source, c.head_request);
    if (!expected.error.empty()) {
      // ASSERT leaves the test at the first bad cut; otherwise one mistake could be reported once
      // for each position.
      ASSERT_EQ(got.error, expected.error) << "cut at " << cut;
    } else {
      ASSERT_EQ(got, expected) << "cut at " << cut;
    }
  }
  if (c.input.size() <= 4096) {
    std::vector<std::size_t> every_byte;
    // A cut before each byte but the first: the 12 bytes of "HTTP/1.1 200" get 11 cuts. CR and LF,
    // or the digits of a chunk size, then never arrive together, which a single cut tests at one
    // place only.
    for (std::size_t i = 1; i < c.input.size(); ++i) every_byte.push_back(i);
    SplitSource source(c.input, every_byte);
    const Outcome got = ReadOne(source, c.head_request);
    if (!expected.error.empty()) {
      EXPECT_EQ(got.error, expected.error) << "one byte at a time";
    } else {
      EXPECT_EQ(got, expected) << "one byte at a time";
    }
  }
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ReaderCase.
// Failures then name the case instead of dumping its bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.why; }

// gtest requires distinct names within a suite, so a new row must not end up with the name of an
// existing one.
INSTANTIATE_TEST_SUITE_P(Split, ResponseReaderSplitTest, ::testing::ValuesIn(kReaderCases),
                         testing::CaseName<ReaderCase>);

// The limit counts what stands before the LF, a CR included. The same header line of exactly
// kMaxLineLength characters therefore passes with a bare LF and fails with CR LF.
TEST(ResponseReaderTest, HeaderLineAtTheLimitAndOnePast) {
  const std::string name = "X: ";
  const std::string at_limit = name + std::string(kMaxLineLength - name.size(), 'v');
  {
    // Without a CR the LF may stand right after the limit.
    SplitSource source("HTTP/1.1 200 OK\r\n" + at_limit + "\n\r\n", {});
    const Outcome got = ReadOne(source, true);
    EXPECT_EQ(got.error, "");
    // The flattened form is as long as the line was: "X: " gives way to "X=" and a closing "|",
    // three characters each, and the value adds kMaxLineLength - 3.
    EXPECT_EQ(got.headers.size(), std::string("X=|").size() + kMaxLineLength - name.size());
  }
  {
    SplitSource source("HTTP/1.1 200 OK\r\n" + at_limit + "\r\n\r\n", {});
    EXPECT_EQ(ReadOne(source, true).error, "Max line length exceeded.");
  }
}

// A head, then the same pattern for ever: a server that never stops sending.
class EndlessSource : public ByteSource {
 public:
  // The pattern must not be empty, because Read takes a remainder by its size.
  EndlessSource(std::string head, std::string pattern)
      : head_(std::move(head)), pattern_(std::move(pattern)) {}
  // Fills the whole buffer each time, so the reader never sees a short read or a close. With a
  // head of 2 bytes and the pattern "xyz", position 6 gives index (6 - 2) % 3 = 1, a "y".
  std::size_t Read(char* buffer, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i, ++at_) {
      buffer[i] =
          at_ < head_.size() ? head_[at_] : pattern_[(at_ - head_.size()) % pattern_.size()];
    }
    return size;
  }
  // Data is always ready, so no wait can time out and end the reading before a limit does.
  bool WaitReadable(int) override { return true; }

 private:
  std::string head_;
  std::string pattern_;
  // Position in the whole stream, kept between reads. Without it the pattern would start afresh in
  // each buffer and header lines would break at the buffer's edge.
  std::size_t at_ = 0;
};

// The line has to bring its own line end. Reserving first avoids repeated growth when hundreds of
// thousands of lines are joined.
std::string Lines(std::size_t count, const std::string& line) {
  std::string lines;
  lines.reserve(count * line.size());
  for (std::size_t i = 0; i < count; ++i) lines += line;
  return lines;
}

// These texts are written out rather than built from the constants, so a changed figure or wording
// in a message fails the tests until it is changed here as well.
const std::string kBodyTooLarge =
    "Response too large: the server sent a body over the limit of 64 MiB.";
const std::string kTooManyLines =
    "Response header too large: the server sent over the limit of 500000 header lines.";
const std::string kTooManyBytes =
    "Response header too large: the server sent header lines over the limit of 16 MiB.";

// Each limit at its value and one past it, in every framing that can reach it.
TEST(ResponseReaderTest, SizeLimitsAtTheLimitAndOnePast) {
  const std::string short_line = "X: v\r\n";
  // The 5 bytes taken off are "X: " and CR LF. By the 16 MiB of the message, a line is 16384
  // bytes, line end included.
  const std::string wide = "X: " + std::string(kMaxHeaderBytes / 1024 - 5, 'w') + "\r\n";
  ASSERT_EQ(wide.size(), kMaxHeaderBytes / 1024);  // 1,024 such lines fill the byte limit
  const struct {
    const char* why;
    // The cases at the limit show that the status line and the closing blank line count neither as
    // header lines nor as header bytes. The line that goes one byte over has 3 + (size - 4) + 2 =
    // size + 1 bytes. In the chunked cases no single chunk is over the limit: 2 + (kMaxBodyBytes -
    // 1) exceeds it by one only in the running total.
    std::string input;
    std::string error;
    // Comparing the size alone spares a second copy of a huge body. It is 0 for the failing cases
    // because ReadOne keeps no partial body.
    std::size_t body_size;
  } kCases[] = {
      {"header lines at the limit",
       "HTTP/1.1 200 OK\r\n" + Lines(kMaxHeaderLines, short_line) + "\r\n", "", 0},
      {"one header line past the limit",
       "HTTP/1.1 200 OK\r\n" + Lines(kMaxHeaderLines + 1, short_line) + "\r\n", kTooManyLines, 0},
      {"header bytes at the limit", "HTTP/1.1 200 OK\r\n" + Lines(1024, wide) + "\r\n", "", 0},
      {"one header byte past the limit",
       "HTTP/1.1 200 OK\r\n" + Lines(1023, wide) + "X: " + std::string(wide.size() - 4, 'w') +
           "\r\n\r\n",
       kTooManyBytes, 0},
      {"Content-Length body at the limit",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxBodyBytes) + "\r\n\r\n" +
           std::string(kMaxBodyBytes, 'b'),
       "", kMaxBodyBytes},
      {"body to the close at the limit",
       "HTTP/1.1 200 OK\r\n\r\n" + std::string(kMaxBodyBytes, 'b'), "", kMaxBodyBytes},
      {"body to the close one past the limit",
       "HTTP/1.1 200 OK\r\n\r\n" + std::string(kMaxBodyBytes + 1, 'b'), kBodyTooLarge, 0},
      {"chunked body at the limit, in two chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nb\r\n" +
           (std::stringstream() << std::hex << kMaxBodyBytes - 1).str() + "\r\n" +
           std::string(kMaxBodyBytes - 1, 'b') + "\r\n0\r\n\r\n",
       "", kMaxBodyBytes},
      {"chunked body one past the limit, in two chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nbb\r\n" +
           (std::stringstream() << std::hex << kMaxBodyBytes - 1).str() + "\r\n" +
           std::string(kMaxBodyBytes - 1, 'b') + "\r\n0\r\n\r\n",
       kBodyTooLarge, 0},
  };
  // The table holds its inputs all at once, five of them with a body of about kMaxBodyBytes, so a
  // further body case adds noticeably to the memory the test needs.
  for (const auto& c : kCases) {
    SplitSource source(c.input, {});
    const Outcome got = ReadOne(source, false);
    EXPECT_EQ(got.error, c.error) << c.why;
    EXPECT_EQ(got.body.size(), c.body_size) << c.why;
  }
}

// An answer that announces more than the limit fails before any of its body is read, and
// endless input ends at the limit: nothing is held past it.
TEST(ResponseReaderTest, EndlessOrOverlongAnswersStopAtTheirLimit) {
  const struct {
    const char* why;
    std::string head;
    std::string pattern;
    std::string error;
    // The 64 * 1024 leaves room for bytes taken in beyond those already parsed. Sizes announced
    // too large get that room alone, which proves the body was not read first: hexadecimal 4000001
    // is 67108865, 64 MiB and one byte. For endless header lines the limit is multiplied by 6, the
    // length of "X: v" with its line end.
    std::uint64_t most_received;  // bytes the reader may take in before it gives up
  } kCases[] = {
      {"Content-Length of 10 GB: at once", "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n",
       "b", kBodyTooLarge, 64 * 1024},
      {"Content-Length one past the limit: at once",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n", "b",
       kBodyTooLarge, 64 * 1024},
      {"chunk size over the limit: at once",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000001\r\n", "b", kBodyTooLarge,
       64 * 1024},
      {"endless body to the close", "HTTP/1.1 200 OK\r\n\r\n", "b", kBodyTooLarge,
       kMaxBodyBytes + 64 * 1024 + 1},
      {"endless header lines", "HTTP/1.1 200 OK\r\n", "X: v\r\n", kTooManyLines,
       kMaxHeaderLines * 6 + 64 * 1024},
  };
  for (const auto& c : kCases) {
    EndlessSource source(c.head, c.pattern);
    // Built here and not through ReadOne, because received() is asked after the failure.
    ResponseReader reader(source);
    std::string error;
    try {
      const ResponseHead head = reader.ReadHead();
      reader.ReadBody(PlanBody(head, false));
    } catch (const EResponseTooLarge& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.why;
    // An upper bound and not an exact count, since the source hands over as much as each read asks
    // for. The table's figures leave out the head, so its size is added.
    EXPECT_LE(reader.received(), c.most_received + c.head.size()) << c.why;
  }
}

TEST(ResponseReaderTest, InterimHeadsCountTowardsTheAnswersHeaderLimits) {
  const std::string half = Lines(kMaxHeaderLines / 2, "X: v\r\n");
  SplitSource source("HTTP/1.1 103 Early Hints\r\n" + half + "\r\nHTTP/1.1 200 OK\r\n" + half +
                     "Y: 1\r\n\r\nHTTP/1.1 200 OK\r\n" + half + "\r\n");
  ResponseReader reader(source);
  EXPECT_EQ(reader.ReadHead().status_code, 103);
  // same_answer makes the counts go on from the 103 head. Taken alone, this head has little more
  // than half the permitted lines.
  EXPECT_THROW(reader.ReadHead(/*same_answer=*/true), EResponseTooLarge);
}

TEST(ResponseReaderTest, SecondResponseOnTheSameConnection) {
  // The first head is 25 bytes long. The cut at 30 puts the first 5 bytes of the second answer in
  // the same piece as the end of the first, so the reader has to keep that surplus for the next
  // ReadHead.
  SplitSource source("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                     {7, 30});
  ResponseReader reader(source);
  EXPECT_EQ(reader.ReadHead().status_code, 100);
  const ResponseHead head = reader.ReadHead();
  EXPECT_EQ(head.status_code, 200);
  EXPECT_EQ(reader.ReadBody(PlanBody(head, false)), "ok");
  // The body ended by its length, so the reader has not met the close, although no byte is left.
  EXPECT_FALSE(reader.at_end());
}

// A line without a usable whole number gives -1 and no exception. 99999999999 is beyond the
// 2147483647 of a 32-bit int and must not come out as a wrapped number.
TEST(ResponseReaderTest, StatusCodeFromLine) {
  const struct {
    const char* line;
    int code;
    const char* why;
  } kCases[] = {
      {"HTTP/1.1 404 Not Found", 404, "usual"},
      {"HTTP/1.1 OK", -1, "no number"},
      {"HTTP/1.1 200", 200, "no reason phrase"},
      {"HTTP/1.1   200   OK", 200, "blanks trimmed"},
      {"HTTP/1.1 200.5 OK", 200, "part before the dot"},
      {"HTTP/1.1 -7 Odd", -7, "negative"},
      {"HTTP/1.1 2x0 OK", -1, "not a whole number"},
      {"HTTP/1.1", -1, "no blank"},
      {"", -1, "empty"},
      {"HTTP/1.1 99999999999 Big", -1, "out of range"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(StatusCodeFromLine(c.line), c.code);
  }
}

// Only a value that is "close" as a whole, after trimming and without regard to case, ends the
// connection. "close, foo" is not taken apart as a list and so keeps it.
TEST(ResponseReaderTest, KeepAliveOnlyFromConnectionHeaders) {
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string status_line;
    bool keep;
    const char* why;
  } kCases[] = {
      {{}, "HTTP/1.0 200 OK", true, "HTTP version plays no part"},
      {{{"Connection", "close"}}, "HTTP/1.1 200 OK", false, "close"},
      {{{"connection", "  CLOSE "}}, "HTTP/1.1 200 OK", false, "case and blanks"},
      {{{"Proxy-Connection", "close"}}, "HTTP/1.1 200 OK", false, "proxy variant"},
      {{{"Connection", "keep-alive"}}, "HTTP/1.0 200 OK", true, "keep-alive"},
      {{{"Connection", "close, foo"}}, "HTTP/1.1 200 OK", true, "not exactly close"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ResponseHead head;
    head.status_line = c.status_line;
    head.headers = c.headers;
    EXPECT_EQ(AllowsKeepAlive(head), c.keep);
  }
}

TEST(ResponseReaderTest, RedirectBodiesWaitForTheirStart) {
  // 399 is no usual code; it shows that the rule covers the range and not a list of known
  // redirects.
  for (int code : {300, 301, 302, 307, 399}) {
    ResponseHead head;
    head.status_code = code;
    EXPECT_TRUE(PlanBody(head, false).wait_for_start) << code;
  }
  // 304 lies within the 3xx range but has no body to wait for.
  for (int code : {200, 304, 404, 500}) {
    ResponseHead head;
    head.status_code = code;
    EXPECT_FALSE(PlanBody(head, false).wait_for_start) << code;
  }
}

}  // namespace
}  // namespace zentrova::http
