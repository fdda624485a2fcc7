// Turns a response body into the document text: the body is decoded with the character
// set the response declares and every character is written back as one byte, itself when
// it is ASCII and "?" otherwise. Bytes 0 to 127 of a single-byte or UTF-8 body never change.
#ifndef ZENTROVA_PLATFORM_HTTP_TEXT_CONVERSION_H_
#define ZENTROVA_PLATFORM_HTTP_TEXT_CONVERSION_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zentrova::http {

// The longest document text a body may make. Most character sets give at most one character
// for each byte, but some give several (a Tamil syllable from one byte, say): without a limit
// a body within its own would grow some fourfold here. The same as the body's limit
// (kMaxBodyBytes), so that body and text together stay at twice that.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024 * 1024;

// The character set a body declares, from its Content-Type value and, for XML and HTML,
// from the document itself; empty when there is none.
std::string DeclaredCharset(std::string_view content_type, std::string_view body);

// The charset named in an HTML document's head by a meta element; empty when none.
std::string HtmlMetaCharset(std::string_view body);

// The encoding an XML document declares by byte-order mark or XML declaration; empty when
// it declares none.
std::string XmlDeclaredEncoding(std::string_view body);

// The body written back as bytes: unchanged for "us-ascii"/"ascii"; otherwise decoded
// with `charset` (or byte by byte when it is empty or unknown) and narrowed, one "?" per
// non-ASCII character, two outside the Basic Multilingual Plane, one per invalid code unit
// (a byte in UTF-8, two bytes in UTF-16, four in UTF-32). A byte-order mark of `charset`
// at the start is no text and is dropped. A text that would pass `max_text` bytes throws
// EResponseTooLarge.
std::string ConvertBody(std::string body, const std::string& charset,
                        std::size_t max_text = kMaxTextBytes);

// Both steps: the document text for a body with this Content-Type value.
std::string DocumentText(std::string body, std::string_view content_type);

// The document text for a body whose own bytes alone say how to read them, whatever the
// answer's header says (a signed document: the header is not part of what was signed):
// decoded with the encoding its byte-order mark or XML declaration names, UTF-8 when it
// names none, and narrowed as ConvertBody does.
std::string DocumentTextByOwnEncoding(std::string body);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_TEXT_CONVERSION_H_
