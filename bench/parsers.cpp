// Every pass over a server's bytes is linear: each parser that reads them runs here on
// adversarial inputs (the shapes that make a repeated search from the start, an erase at the
// front or a substring in a loop quadratic) of 64 KiB, 1, 4 and 16 MiB, and its time per MiB
// at 16 MiB is compared with that at 1 MiB. Linear code keeps the ratio near 1; a quadratic
// pass makes it about 16.
//
//   bench_parsers [MAX_RATIO [LARGEST_KIB [NAME_PART]]]
//
// LARGEST_KIB (default 16384) stops the sizes there, and NAME_PART runs only the parsers
// whose name holds it: for a look at code that is still quadratic.
// Times are CPU time, the best of five runs. Output lines, for scripts:
//   parser NAME kib64_ms=T mib1_ms=T mib4_ms=T mib16_ms=T per_mib_ratio=R
// Exit status 1 when a ratio is over MAX_RATIO (default 2.5), or when a size took over a
// minute (the larger ones are then skipped and the ratio is reported as "inf").
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mainhttcptest/tagged_text.h"
#include "platform/crypto/minisign.h"
#include "platform/gui/error_box.h"
#include "platform/http/parsed_cookie.h"
#include "platform/http/text_conversion.h"

namespace {

// `unit` repeated up to `size` bytes, behind `front`.
std::string Repeated(std::string_view front, std::string_view unit, std::size_t size) {
  std::string text(front);
  text.reserve(size + unit.size());
  while (text.size() < size) text.append(unit);
  text.resize(size);
  return text;
}

struct Case {
  const char* name;
  std::function<std::string(std::size_t)> input;
  std::function<std::size_t(const std::string&)> parse;  // returns something of the result
};

constexpr double kGiveUpMs = 60000;

// The process's CPU time in milliseconds: unlike the wall clock, it leaves out the time the
// machine gave to others, which on a loaded machine is most of the noise.
double CpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The best of five runs, in milliseconds of CPU time.
double Time(const Case& c, const std::string& input) {
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    const double start = CpuMs();
    volatile std::size_t sink = c.parse(input);
    (void)sink;
    const double ms = CpuMs() - start;
    best = run == 0 ? ms : std::min(best, ms);
    if (ms > kGiveUpMs / 3) break;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zentrova;
  // Every size takes its memory from the heap, and keeps it between runs: otherwise outputs
  // past glibc's threshold come fresh from the kernel on every run, and its zeroing of their
  // pages, not the parser, makes the largest size look slower per MiB.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, -1);
  const double max_ratio = argc > 1 ? std::atof(argv[1]) : 2.5;
  const std::size_t largest = argc > 2 ? std::strtoull(argv[2], nullptr, 10) * 1024 : ~0ull;
  const std::string_view only = argc > 3 ? argv[3] : "";
  const std::vector<Case> cases = {
      {"charset_meta_unclosed", [](std::size_t n) { return Repeated("", "<meta ", n); },
       [](const std::string& s) { return http::DeclaredCharset("text/html", s).size(); }},
      {"charset_meta_quote_unclosed",
       [](std::size_t n) { return Repeated("", "<meta a=\"<meta ", n); },
       [](const std::string& s) { return http::DeclaredCharset("text/html", s).size(); }},
      {"charset_meta_closed", [](std::size_t n) { return Repeated("", "<meta a=b c d>", n); },
       [](const std::string& s) { return http::DeclaredCharset("text/html", s).size(); }},
      {"charset_attributes",
       [](std::size_t n) { return Repeated("<meta ", "http-equiv=content-type ", n); },
       [](const std::string& s) { return http::DeclaredCharset("text/html", s).size(); }},
      {"charset_xml_declaration_unclosed",
       [](std::size_t n) { return Repeated("<?xml", " encoding=", n); },
       [](const std::string& s) { return http::DeclaredCharset("application/xml", s).size(); }},
      {"document_text_meta", [](std::size_t n) { return Repeated("", "<meta ", n); },
       [](const std::string& s) { return http::DocumentText(s, "text/html").size(); }},
      {"tag_open_almost", [](std::size_t n) { return Repeated("", "<AppVersAvailabl", n); },
       [](const std::string& s) { return GetValueFromTag("AppVersAvailable", s).size(); }},
      {"tag_close_almost",
       [](std::size_t n) { return Repeated("<AppVersAvailable>", "</AppVersAvailabl", n); },
       [](const std::string& s) { return GetValueFromTag("AppVersAvailable", s).size(); }},
      {"cookie_semicolons", [](std::size_t n) { return Repeated("a=b", ";", n); },
       [](const std::string& s) { return http::ParseCookie(s)->name.size(); }},
      {"cookie_attributes", [](std::size_t n) { return Repeated("a=b", ";domain=x;path=/", n); },
       [](const std::string& s) { return http::ParseCookie(s)->domain->size(); }},
      {"cookie_expires_tokens", [](std::size_t n) { return Repeated("a=b;expires=", "1 ", n); },
       [](const std::string& s) { return http::ParseCookie(s)->name.size(); }},
      {"cookie_date_delimiters", [](std::size_t n) { return Repeated("", "x,", n); },
       [](const std::string& s) { return http::ParseCookieDate(s).has_value() ? 1u : 0u; }},
      {"trusted_comment_items", [](std::size_t n) { return Repeated("", "x ", n); },
       [](const std::string& s) { return crypto::CommentItem(s, "file:").has_value() ? 1u : 0u; }},
      {"signature_file_lines",
       [](std::size_t n) { return Repeated("untrusted comment: ", "\n", n); },
       [](const std::string& s) { return crypto::ParseSignature(s).has_value() ? 1u : 0u; }},
      {"box_text_separators", [](std::size_t n) { return Repeated("", "\xe2\x80\xa8", n); },
       [](const std::string& s) { return gui::ErrorBoxText(s).size(); }},
      {"box_text_controls", [](std::size_t n) { return Repeated("", "\r\x1b\xef\xb7\x90", n); },
       [](const std::string& s) { return gui::ErrorBoxText(s).size(); }},
      {"terminal_text_mixed",
       [](std::size_t n) { return Repeated("", "\x1b\xc3\xa8\xff\xe2\x80\xae", n); },
       [](const std::string& s) { return gui::TerminalText(s).size(); }},
  };
  const std::size_t kMiB = 1024 * 1024;
  const std::size_t sizes[] = {64 * 1024, kMiB, 4 * kMiB, 16 * kMiB};
  int status = 0;
  for (const Case& c : cases) {
    if (std::string_view(c.name).find(only) == std::string_view::npos) continue;
    double ms[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4 && sizes[i] <= largest; ++i) {
      ms[i] = Time(c, c.input(sizes[i]));
      if (ms[i] > kGiveUpMs) break;
    }
    const bool gave_up = ms[3] < 0;
    // Per MiB at 16 MiB against per MiB at 1 MiB; a floor of 1 ms keeps a fast parser's
    // timer noise out of the ratio.
    const double ratio = gave_up ? 0 : (std::max(ms[3], 1.0) / 16) / std::max(ms[1], 1.0 / 16);
    std::printf("parser %s kib64_ms=%.1f mib1_ms=%.1f mib4_ms=%.1f mib16_ms=%.1f ", c.name, ms[0],
                ms[1], ms[2], ms[3]);
    if (gave_up) {
      std::printf("per_mib_ratio=inf\n");
    } else {
      std::printf("per_mib_ratio=%.2f\n", ratio);
    }
    std::fflush(stdout);
    if (gave_up || ratio > max_ratio) status = 1;
  }
  return status;
}
