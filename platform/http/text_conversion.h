// Turns a response body into the document text: the body is decoded with the character
// set the response declares and every character is written back as one byte, itself when
// it is ASCII and "?" otherwise. Bytes 0 to 127 of a single-byte or UTF-8 body never change.
#ifndef ZENTROVA_PLATFORM_HTTP_TEXT_CONVERSION_H_
#define ZENTROVA_PLATFORM_HTTP_TEXT_CONVERSION_H_

#include <string>
#include <string_view>

namespace zentrova::http {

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
// at the start is no text and is dropped.
std::string ConvertBody(std::string body, const std::string& charset);

// Both steps: the document text for a body with this Content-Type value.
std::string DocumentText(std::string body, std::string_view content_type);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_TEXT_CONVERSION_H_
