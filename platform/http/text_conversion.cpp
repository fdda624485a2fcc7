#include "platform/http/text_conversion.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/http/http_errors.h"
#include "platform/text/ascii.h"
#include "platform/text/reserve.h"
#include "platform/text/split.h"

namespace zentrova::http {

using text::FindNoCase;
using text::IsAsciiSpace;
using text::Lower;
using text::Trim;

namespace {

std::string_view Unquote(std::string_view text) {
  text = Trim(text);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  return Trim(text);
}

struct MediaType {
  std::string type;     // "text/html", lower case
  std::string charset;  // as given, unquoted; empty when absent
};

MediaType ParseContentType(std::string_view value) {
  MediaType media;
  const auto semicolon = value.find(';');
  media.type = Lower(Trim(value.substr(0, semicolon)));
  const std::string_view parameters =
      semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
  // An empty parameter, at the end or between two ";", has no "=" and is passed over.
  for (const std::string_view parameter : text::SplitView(parameters, ';')) {
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (Lower(Trim(parameter.substr(0, equals))) == "charset") {
      media.charset = std::string(Unquote(parameter.substr(equals + 1)));
      break;
    }
  }
  return media;
}

bool IsXmlSubtype(std::string_view subtype) {
  return subtype == "xml" || subtype == "xml-external-parsed-entity" || subtype.ends_with("+xml");
}

// The value of attribute `name` in the inside of a tag; empty when absent.
std::string AttributeValue(std::string_view tag, std::string_view name) {
  std::size_t pos = 0;
  while (pos < tag.size()) {
    while (pos < tag.size() && (IsAsciiSpace(tag[pos]) || tag[pos] == '/')) {
      ++pos;
    }
    const std::size_t name_start = pos;
    while (pos < tag.size() && tag[pos] != '=' && !IsAsciiSpace(tag[pos]) && tag[pos] != '/') {
      ++pos;
    }
    const std::string attribute = Lower(tag.substr(name_start, pos - name_start));
    while (pos < tag.size() && IsAsciiSpace(tag[pos])) ++pos;
    std::string_view value;
    if (pos < tag.size() && tag[pos] == '=') {
      ++pos;
      while (pos < tag.size() && IsAsciiSpace(tag[pos])) ++pos;
      if (pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'')) {
        const char quote = tag[pos++];
        const auto end = tag.find(quote, pos);
        value = tag.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        const std::size_t value_start = pos;
        while (pos < tag.size() && !IsAsciiSpace(tag[pos])) ++pos;
        value = tag.substr(value_start, pos - value_start);
      }
    }
    if (attribute.empty()) {
      ++pos;
      continue;
    }
    if (attribute == name) return std::string(value);
  }
  return "";
}

// The charset parameter inside a Content-Type given by a meta element.
std::string CharsetParameter(std::string_view content) {
  const auto at = FindNoCase(content, "charset");
  if (at == std::string_view::npos) return "";
  std::string_view rest = Trim(content.substr(at + 7));
  if (rest.empty() || rest.front() != '=') return "";
  rest = Trim(rest.substr(1));
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) rest.remove_prefix(1);
  const auto end = rest.find_first_of(" \t\r\n;\"'");
  return std::string(rest.substr(0, end));
}

// Appends the narrowed form of code point `c`.
void PutNarrowed(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back('?');
    if (c > 0xFFFF) out.push_back('?');
  }
}

class Iconv {
 public:
  Iconv(const char* to, const std::string& from) : handle_(iconv_open(to, from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open's failure value is (iconv_t)-1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  // Not const: a conversion through the handle moves its shift state.
  iconv_t get() { return handle_; }

 private:
  iconv_t handle_;
};

// The width in bytes of one code unit of `charset`: what a second "A" takes in it (the
// first may carry a byte-order mark or a shift sequence). 2 for UTF-16, 4 for UTF-32, 1
// for byte-oriented sets and whenever it cannot be told.
std::size_t CodeUnitSize(const std::string& charset) {
  Iconv encoder(charset.c_str(), "UTF-32LE");
  if (!encoder.ok()) return 1;
  std::size_t width = 1;
  for (int i = 0; i < 2; ++i) {
    char letter[4] = {'A', 0, 0, 0};
    char* in = letter;
    std::size_t in_left = sizeof letter;
    char bytes[16];
    char* out = bytes;
    std::size_t out_left = sizeof bytes;
    if (iconv(encoder.get(), &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
      return 1;
    }
    width = sizeof bytes - out_left;
  }
  return width == 0 ? 1 : width;
}

[[noreturn]] void ThrowTextTooLarge(std::size_t max_text) {
  throw EResponseTooLarge(
      "Response too large: the server's document makes a text over the limit of " +
      SizeText(max_text) + ".");
}

// Characters decoded at a time, and the most text bytes one such batch writes: two for each
// character, and one for a skipped code unit.
constexpr std::size_t kBatchCharacters = 4096;
constexpr std::size_t kBatchBytes = 2 * kBatchCharacters + 1;

// Makes room in `out` for `more` bytes, doubling its capacity as a string grows but never
// past `max_text` and one batch; throws once the text is over `max_text`, or would be.
void ReserveText(std::string& out, std::size_t more, std::size_t max_text) {
  if (out.size() > max_text || (more > kBatchBytes && out.size() + more > max_text)) {
    ThrowTextTooLarge(max_text);
  }
  // Within the cap: the text is at most max_text, and a batch of more over it is refused.
  text::ReserveAtMost(out, out.size() + more, max_text + kBatchBytes);
}

// Decodes `body`; `unit` is the encoding's code unit size (CodeUnitSize). A byte-order
// mark at the very start is no text and is dropped.
std::string Decode(const std::string& body, Iconv& converter, std::size_t unit,
                   std::size_t max_text) {
  std::string out;
  // Room for a text as long as the body, the usual case, without growing at its end.
  out.reserve(std::min(body.size(), max_text) + kBatchBytes);
  bool at_start = true;
  const auto put = [&out, &at_start](char32_t c) {
    if (!at_start || c != 0xFEFF) PutNarrowed(out, c);
    at_start = false;
  };
  char32_t wide[kBatchCharacters];
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  while (in_left > 0) {
    char* out_ptr = reinterpret_cast<char*>(wide);
    std::size_t out_left = sizeof wide;
    const std::size_t result = iconv(converter.get(), &in, &in_left, &out_ptr, &out_left);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    const std::size_t produced = (sizeof wide - out_left) / sizeof(char32_t);
    ReserveText(out, kBatchBytes, max_text);
    for (std::size_t i = 0; i < produced; ++i) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(&wide[i]);
      put(static_cast<char32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                static_cast<std::uint32_t>(bytes[3]) << 24));
    }
    if (error == EILSEQ) {
      // An invalid code unit: one "?" for it, and go on behind it, still in step with a
      // 2- or 4-byte encoding.
      const std::size_t skipped = std::min(unit, in_left);
      out.push_back('?');
      at_start = false;
      in += skipped;
      in_left -= skipped;
    } else if (error != 0 && error != E2BIG) {
      // An incomplete sequence at the end (EINVAL), or a failure of the converter: one "?"
      // for each byte left.
      ReserveText(out, in_left, max_text);
      out.append(in_left, '?');
      in_left = 0;
    }
  }
  // Flush a stateful decoder's pending character, if any.
  char* out_ptr = reinterpret_cast<char*>(wide);
  std::size_t out_left = sizeof wide;
  iconv(converter.get(), nullptr, nullptr, &out_ptr, &out_left);
  const std::size_t pending = (sizeof wide - out_left) / sizeof(char32_t);
  ReserveText(out, 2 * pending, max_text);
  for (std::size_t i = 0; i < pending; ++i) put(wide[i]);
  if (out.size() > max_text) ThrowTextTooLarge(max_text);
  return out;
}

}  // namespace

std::string XmlDeclaredEncoding(std::string_view body) {
  static constexpr struct {
    std::string_view mark;
    const char* charset;
  } kByteOrderMarks[] = {
      {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
      {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
      {"\xEF\xBB\xBF", "UTF-8"},
      {"\xFE\xFF", "UTF-16BE"},
      {"\xFF\xFE", "UTF-16LE"},
  };
  for (const auto& bom : kByteOrderMarks) {
    if (body.starts_with(bom.mark)) return bom.charset;
  }
  if (!body.starts_with("<?xml")) return "";
  const auto end = body.find("?>");
  const std::string_view declaration = body.substr(5, end == std::string_view::npos ? 0 : end - 5);
  return AttributeValue(declaration, "encoding");
}

std::string HtmlMetaCharset(std::string_view body) {
  // Only the head counts: stop at its end or where the body starts.
  std::size_t head_end = std::min(FindNoCase(body, "</head"), FindNoCase(body, "<body"));
  const std::string_view head = body.substr(0, head_end);
  std::size_t pos = 0;
  while ((pos = FindNoCase(head, "<meta", pos)) != std::string_view::npos) {
    pos += 5;
    if (pos < head.size() && !IsAsciiSpace(head[pos]) && head[pos] != '/') {
      continue;
    }
    const auto close = head.find('>', pos);
    const std::string_view tag =
        head.substr(pos, close == std::string_view::npos ? std::string_view::npos : close - pos);
    // The search goes on behind this tag, as a browser's does: a tag without its ">" takes
    // the rest of the head. Searching again inside it would read the rest once for each
    // "<meta" in it, a time that grows with the square of the document.
    pos = close == std::string_view::npos ? head.size() : close + 1;
    std::string charset = AttributeValue(tag, "charset");
    if (!charset.empty()) return std::string(Trim(charset));
    if (Lower(Trim(AttributeValue(tag, "http-equiv"))) == "content-type") {
      charset = CharsetParameter(AttributeValue(tag, "content"));
      if (!charset.empty()) return charset;
    }
  }
  return "";
}

std::string DeclaredCharset(std::string_view content_type, std::string_view body) {
  const MediaType media = ParseContentType(content_type);
  const auto slash = media.type.find('/');
  const std::string_view top = std::string_view(media.type).substr(0, slash);
  const std::string_view subtype = slash == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(media.type).substr(slash + 1);
  if (media.type == "text/html" || media.type == "application/xhtml+xml") {
    std::string meta = HtmlMetaCharset(body);
    if (!meta.empty()) return meta;
  }
  if (!media.charset.empty()) return media.charset;
  if (top == "text") return IsXmlSubtype(subtype) ? "us-ascii" : "ISO-8859-1";
  if (IsXmlSubtype(subtype)) {
    std::string declared = XmlDeclaredEncoding(body);
    return declared.empty() ? "UTF-8" : declared;
  }
  return "";
}

std::string ConvertBody(std::string body, const std::string& charset, std::size_t max_text) {
  const std::string name = Lower(Trim(charset));
  if (name == "us-ascii" || name == "ascii") return body;
  // Single-byte sets that map every byte above 127 to a non-ASCII character, and bodies
  // without a character set, are narrowed in place: that keeps a long document to one copy.
  const bool byte_per_character = name.empty() || name == "iso-8859-1" || name == "latin1" ||
                                  name == "iso8859-1" || name == "l1";
  if (!byte_per_character) {
    const std::string trimmed(Trim(charset));
    Iconv converter("UTF-32LE", trimmed);
    if (converter.ok()) return Decode(body, converter, CodeUnitSize(trimmed), max_text);
  }
  if (body.size() > max_text) ThrowTextTooLarge(max_text);
  for (char& c : body) {
    if (static_cast<unsigned char>(c) > 127) c = '?';
  }
  return body;
}

std::string DocumentText(std::string body, std::string_view content_type) {
  const std::string charset = DeclaredCharset(content_type, body);
  return ConvertBody(std::move(body), charset);
}

std::string DocumentTextByOwnEncoding(std::string body) {
  std::string charset = XmlDeclaredEncoding(body);
  if (charset.empty()) charset = "UTF-8";
  return ConvertBody(std::move(body), charset);
}

}  // namespace zentrova::http
