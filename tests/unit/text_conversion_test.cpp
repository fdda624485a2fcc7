/*
 * Pins down how the bytes of a document become text: which character set they are read with, and
 * what each character turns into. The set comes from the Content-Type, from the document's own
 * declaration or from its byte-order mark, and the tests check this both through whole conversions
 * and through the functions that find the declared name. ASCII characters come through unchanged
 * and others become question marks, except under us-ascii, where the bytes are kept. The last test
 * gives the conversion a size limit and expects an exception past it.
 */
#include "platform/http/text_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "platform/http/http_errors.h"

namespace zentrova::http {
namespace {

// The two bytes C3 A9 show which set was used: read as UTF-8 they are one character and give one
// question mark, in a single-byte set they give two, and under us-ascii they stay as they are.
const std::string kAccented = "<a>caf\xC3\xA9</a>";  // "café" in UTF-8

// ASCII text in a 2- or 4-byte encoding, little or big endian.
std::string Wide(std::string_view ascii, std::size_t unit, bool big_endian = false) {
  std::string out;
  for (char c : ascii) {
    std::string code(unit, '\0');
    // The other bytes of the unit stay zero: "<" with a unit of 2 is 3C 00 in little endian and 00
    // 3C in big endian.
    code[big_endian ? unit - 1 : 0] = c;
    out += code;
  }
  return out;
}

// Follows a broken character in the UTF-16 and UTF-32 cases. A decoder that skipped too few or too
// many bytes there would read all of this out of step, so finding it whole shows that decoding
// resumed at the right unit.
const std::string kTail = "x</a><AppVersAvailable>2.0.0.0</AppVersAvailable>";

TEST(TextConversionTest, DocumentText) {
  const struct {
    const char* content_type;
    // Bodies with NUL bytes are built with an explicit length, or they would end at the first NUL.
    // The literal "a\xFF\xFE" stands apart from "b" because b is a hex digit and would be read as
    // part of the escape.
    std::string body;
    std::string expected;
    const char* why;
  } kCases[] = {
      {"text/plain; charset=utf-8", kAccented, "<a>caf?</a>", "UTF-8: one ? per character"},
      {"text/plain", kAccented, "<a>caf?\?</a>", "text/* without charset is ISO-8859-1"},
      {"text/xml", kAccented, kAccented, "text/xml without charset is us-ascii"},
      {"text/foo+xml", kAccented, kAccented, "+xml subtype of text too"},
      {"text/xml-external-parsed-entity", kAccented, kAccented, "parsed entity too"},
      {"text/plain; charset=US-ASCII", kAccented, kAccented, "us-ascii keeps every byte"},
      {"text/plain; charset=\"ascii\"", kAccented, kAccented, "quoted ascii"},
      {"application/octet-stream", kAccented, "<a>caf?\?</a>", "no charset: byte by byte"},
      {"", kAccented, "<a>caf?\?</a>", "no Content-Type"},
      {"text/plain; charset=no-such-set", kAccented, "<a>caf?\?</a>", "unknown set"},
      {"application/xml", kAccented, "<a>caf?</a>", "XML without declaration is UTF-8"},
      {"application/xml", "<?xml version=\"1.0\" encoding='ISO-8859-1'?>" + kAccented,
       "<?xml version=\"1.0\" encoding='ISO-8859-1'?><a>caf?\?</a>", "XML declaration"},
      {"application/xml", "\xEF\xBB\xBF" + kAccented, "<a>caf?</a>",
       "a byte-order mark is no text"},
      {"application/rss+xml; charset=iso-8859-1", kAccented, "<a>caf?\?</a>",
       "charset parameter beats the document"},
      {"application/xml", std::string("\xFF\xFE<\0a\0>\0", 8), "<a>", "UTF-16 by its mark"},
      {"text/html; charset=iso-8859-1",
       "<html><head><meta charset=\"utf-8\"></head><body>" + kAccented + "</body></html>",
       "<html><head><meta charset=\"utf-8\"></head><body><a>caf?</a></body></html>",
       "HTML meta charset takes precedence"},
      {"text/html",
       "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">"
       "</HEAD>" +
           kAccented,
       "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">"
       "</HEAD><a>caf?</a>",
       "http-equiv form"},
      {"text/html", "<html><body><meta charset=utf-8>" + kAccented,
       "<html><body><meta charset=utf-8><a>caf?\?</a>", "meta outside the head is ignored"},
      {"text/plain; charset=utf-8", "\xF0\x9F\x98\x80!", "?\?!", "outside the BMP: two ?"},
      {"text/plain; charset=utf-8",
       "a\xFF\xFE"
       "b",
       "a?\?b", "one ? per invalid byte"},
      {"text/plain; charset=utf-8", "ab\xC3", "ab?", "cut sequence at the end"},
      {"text/plain; charset=UTF-16LE", Wide("<a>", 2) + std::string("\x00\xD8", 2) + Wide(kTail, 2),
       "<a>?" + kTail, "UTF-16LE: one ? for a lone surrogate, the rest in step"},
      {"text/plain; charset=UTF-16BE",
       Wide("<a>", 2, true) + std::string("\xDC\x00", 2) + Wide(kTail, 2, true), "<a>?" + kTail,
       "UTF-16BE: one ? for a lone low surrogate, the rest in step"},
      {"text/plain; charset=UTF-32LE",
       Wide("<a>", 4) + std::string("\x00\x00\x11\x00", 4) + Wide(kTail, 4), "<a>?" + kTail,
       "UTF-32LE: one ? for a code point past U+10FFFF, the rest in step"},
      {"text/plain; charset=windows-1252", "\x80\x41", "?A", "single-byte set via iconv"},
      {"text/plain; charset=utf-8", std::string("a\0b\r\nc\x7F", 7),
       std::string("a\0b\r\nc\x7F", 7), "bytes 0 to 127 never change"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DocumentText(c.body, c.content_type), c.expected);
  }
}

// A byte-order mark of the set the body is read with is not text, whichever way the set
// was declared; anywhere but at the start it is a character like any other.
TEST(TextConversionTest, ByteOrderMark) {
  // Only one mark is dropped, and only where it fits the set in use. With the UTF-8 mark written
  // twice, the second is an ordinary character beyond ASCII and gives one question mark. The bytes
  // FE FF read as UTF-16LE are U+FFFE, not a mark, so they give one too.
  const struct {
    const char* content_type;
    std::string body;
    std::string expected;
    const char* why;
  } kCases[] = {
      {"text/plain; charset=utf-8", "\xEF\xBB\xBF<a>", "<a>", "UTF-8"},
      {"text/plain; charset=UTF-16LE", "\xFF\xFE" + Wide("<a>", 2), "<a>", "UTF-16LE"},
      {"text/plain; charset=UTF-16BE", "\xFE\xFF" + Wide("<a>", 2, true), "<a>", "UTF-16BE"},
      {"text/plain; charset=utf-16", "\xFF\xFE" + Wide("<a>", 2), "<a>", "UTF-16, little end"},
      {"text/plain; charset=UTF-32LE", std::string("\xFF\xFE\0\0", 4) + Wide("<a>", 4), "<a>",
       "UTF-32LE"},
      {"text/plain; charset=utf-32", std::string("\0\0\xFE\xFF", 4) + Wide("<a>", 4, true), "<a>",
       "UTF-32, big end"},
      {"application/xml", "\xFE\xFF" + Wide("<a>", 2, true), "<a>", "XML, set told by its mark"},
      {"text/plain; charset=utf-8", "\xEF\xBB\xBF\xEF\xBB\xBF<a>", "?<a>", "only the first"},
      {"text/plain; charset=utf-8", "<a>\xEF\xBB\xBF</a>", "<a>?</a>", "inside the text"},
      {"text/plain; charset=UTF-16LE", "\xFE\xFF" + Wide("<a>", 2), "?<a>",
       "the other byte order's mark is a character"},
      {"text/plain; charset=iso-8859-1", "\xEF\xBB\xBF<a>", "??\?<a>",
       "a single-byte set has no mark: three letters"},
      {"text/xml", "\xEF\xBB\xBF<a>", "\xEF\xBB\xBF<a>", "us-ascii keeps every byte"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DocumentText(c.body, c.content_type), c.expected);
  }
}

// A signed document is read by what its own bytes declare, never by the answer's header.
TEST(TextConversionTest, DocumentTextByOwnEncoding) {
  // There is no Content-Type column because the function takes the body alone. Without a mark, the
  // six bytes of "<a>" in UTF-16LE are six valid UTF-8 characters, so the zero bytes stay in the
  // text and a search for a plain tag would not match it.
  const struct {
    std::string body;
    std::string expected;
    const char* why;
  } kCases[] = {
      {kAccented, "<a>caf?</a>", "no declaration: UTF-8"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?>" + kAccented,
       "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf?\?</a>", "the XML declaration"},
      {"\xEF\xBB\xBF" + kAccented, "<a>caf?</a>", "UTF-8 by its mark, the mark dropped"},
      {"\xFF\xFE" + Wide("<a>", 2), "<a>", "UTF-16LE by its mark"},
      {std::string("\0\0\xFE\xFF", 4) + Wide("<a>", 4, true), "<a>", "UTF-32BE by its mark"},
      {Wide("<a>", 2), std::string("<\0a\0>\0", 6), "UTF-16 without a mark is read as UTF-8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DocumentTextByOwnEncoding(c.body), c.expected);
  }
}

TEST(TextConversionTest, DeclaredCharset) {
  // The name comes back in the letter case it was written in, while the media type is matched in
  // any case, as the next line shows.
  EXPECT_EQ(DeclaredCharset("text/plain;charset=UTF-8", ""), "UTF-8");
  EXPECT_EQ(DeclaredCharset("TEXT/PLAIN", ""), "ISO-8859-1");
  // An empty name means that nothing declares a set and the type has no default; DocumentText then
  // reads the body byte by byte.
  EXPECT_EQ(DeclaredCharset("image/png", ""), "");
  // The XML declaration names no encoding here, so the default for XML applies.
  EXPECT_EQ(DeclaredCharset("application/xhtml+xml", "<?xml version='1.0'?>"), "UTF-8");
  EXPECT_EQ(XmlDeclaredEncoding("<?xml version=\"1.0\" encoding=\"windows-1252\" ?><a/>"),
            "windows-1252");
  // The first meta has no charset and is passed over. The slash that closes the second is not
  // taken into the name.
  EXPECT_EQ(HtmlMetaCharset("<head><meta name=x content=y><meta charset='koi8-r'/>"), "koi8-r");
}

// The head is read tag by tag, each search going on behind the tag before it, as browsers
// read it: a meta without its ">" takes the rest of the head, so what stands in it is its
// attributes, never a tag of its own.
TEST(TextConversionTest, MetaTagsAreReadOneAfterAnother) {
  // In "<meta a b <meta charset=koi8-r" the inner "<meta" is only one more attribute of the first
  // tag, and the charset after it still counts. In the case with a=" the quote is never closed, so
  // everything behind it is the value and no charset is found.
  const struct {
    std::string head;
    const char* charset;
    const char* why;
  } kCases[] = {
      {"<meta charset=koi8-r>", "koi8-r", "a charset attribute"},
      {"<meta http-equiv=Content-Type content='text/html; charset=koi8-r'>", "koi8-r",
       "a Content-Type in http-equiv"},
      {"<meta name=a><meta charset=koi8-r>", "koi8-r", "the second tag"},
      {"<meta a=\"<meta charset=koi8-r>", "", "a meta inside a quoted value is no tag"},
      {"<meta a b <meta charset=koi8-r", "koi8-r", "an unclosed tag's attributes"},
      {"<meta name=x content=\"<meta charset=koi8-r\"", "", "an unclosed quoted value"},
      {"<metadata charset=koi8-r><meta charset=utf-8>", "utf-8", "another tag's name"},
      {"<meta name=x>charset=koi8-r", "", "text behind a closed tag"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HtmlMetaCharset(c.head), c.charset) << c.why;
  }
}

// The text has a limit of its own: a charset that gives several characters for one byte
// makes a text longer than its body, and one past the limit is refused, not held.
TEST(TextConversionTest, TextStopsAtItsLimit) {
  // Given to ConvertBody as an argument, so small bodies are enough to reach it. The expected
  // message below names it as 4 KiB and has to change with it.
  constexpr std::size_t kLimit = 4096;
  // Each of the four characters is beyond ASCII and takes one byte in the text, so 1024 of these
  // bytes make exactly 4096 and 1025 make 4100. The cases need a converter that knows TSCII.
  const std::string fourfold = "\x82";  // four characters in TSCII
  const struct {
    const char* why;
    // The limit counts the bytes of the text, not of the body: 8192 bytes of UTF-16 make 4096
    // characters and fit.
    std::string body;
    const char* charset;
    bool fits;
  } kCases[] = {
      {"four characters a byte, at the limit", std::string(kLimit / 4, fourfold[0]), "TSCII", true},
      {"one byte more", std::string(kLimit / 4 + 1, fourfold[0]), "TSCII", false},
      {"UTF-8 at the limit", std::string(kLimit, 'a'), "utf-8", true},
      {"UTF-8 one byte past it", std::string(kLimit + 1, 'a'), "utf-8", false},
      {"a byte a character, past it", std::string(kLimit + 1, 'a'), "iso-8859-1", false},
      {"UTF-16 with twice the bytes", Wide(std::string(kLimit, 'a'), 2), "utf-16le", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    try {
      const std::string text = ConvertBody(c.body, c.charset, kLimit);
      // Reached only when nothing was thrown, so a text that should have been refused fails here,
      // and one refused by mistake fails in the handler.
      EXPECT_TRUE(c.fits) << "a text of " << text.size() << " bytes was let through";
      EXPECT_LE(text.size(), kLimit);
    } catch (const EResponseTooLarge& error) {
      EXPECT_FALSE(c.fits);
      EXPECT_STREQ(error.what(),
                   "Response too large: the server's document makes a text over the limit of 4 "
                   "KiB.");
    }
  }
}

}  // namespace
}  // namespace zentrova::http
