#include "tests/e2e/signed_cases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/e2e/desktop.h"
#include "tests/support/child_process.h"
#include "tests/support/minisign_keys.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_servers.h"

namespace zentrova::testing {
namespace {

constexpr int kExitTimeoutMs = 60000;
constexpr int kWindowTimeoutMs = 60000;
// A 404 page larger than a signature file may be (4 KiB), as many servers' own pages are.
constexpr std::size_t kLarge404PageBytes = 5000;

enum class Ending { kWindow, kSilent, kBox };

// What the publisher put on the server for one case.
enum class Served {
  kSigned,          // the document and its signature, the tool's default trusted comment
  kSignedLegacy,    // the same, legacy form
  kSignedByNext,    // signed with the publisher's next key
  kSignedUtf16,     // the document in UTF-16LE with its byte-order mark, signed
  kCommented,       // signed with the case's own trusted comment ("{DIR}": the case's folder)
  kOtherProduct,    // another product's genuine document, signed for its own path with the
                    // same key, served in this one's place
  kChangedAfter,    // the document changed by one byte after signing
  kOtherKey,        // signed with another key
  kCommentAltered,  // the trusted comment changed after signing
  kOtherFileName,   // the signature of the same bytes under another file name
  kNoSignature,     // no .minisig at all: 404
  kMalformed,       // a .minisig that is no signature file
  kOversized,       // a genuine .minisig grown past the size a signature file may have
};

struct SignedCase {
  const char* why;
  std::string available;  // the version the document announces
  Served served;
  std::string key;  // AppPubKey: "{KEY}" and "{NEXT}" stand for the publisher's key lines
  Ending ending;
  std::string message;       // for a box; "{DIR}" stands for the case's folder
  std::string comment = "";  // the trusted comment for kCommented
  // The document's file in the case's folder, and the URL's path after the folder ("" asks
  // for the folder itself, "/": no file). In a folder "as-CHARSET", nginx labels it
  // "text/xml; charset=CHARSET"; in "large-404", a missing signature's page is large.
  std::string file = "version.xml";
  std::string url_path = "/version.xml";
  bool requests = true;  // false: the run ends before any request
};

const std::string kUnclearExpiry =
    "Signature with an unclear expiry: its trusted comment holds \"expires:\" otherwise than as "
    "one item of its own, in lower case, and no expiry is guessed.";

const SignedCase kCases[] = {
    {"good signature, current form: window", "2.1.0.0", Served::kSigned, "{KEY}", Ending::kWindow,
     ""},
    {"good signature, legacy form: window", "2.1.0.0", Served::kSignedLegacy, "{KEY}",
     Ending::kWindow, ""},
    {"older version, signed: silent", "2.0.3.16", Served::kSigned, "{KEY}", Ending::kSilent, ""},
    {"signed for the whole path: window", "2.1.0.0", Served::kCommented, "{KEY}", Ending::kWindow,
     "", "file:{DIR}/version.xml"},
    {"another product's document and signature, same key: box", "2.1.0.0", Served::kOtherProduct,
     "{KEY}", Ending::kBox,
     "Signature made for another file: it names \"{DIR}-other/version.xml\", not "
     "\"{DIR}/version.xml\"."},
    {"trusted comment without a file: box", "2.1.0.0", Served::kCommented, "{KEY}", Ending::kBox,
     "Signature names no file: its trusted comment has no \"file:\" item, so it could stand for "
     "any document signed with the key.",
     "release 2.1"},
    {"expired on a date: box", "2.1.0.0", Served::kCommented, "{KEY}", Ending::kBox,
     "Signature expired: the publisher's signature held through 2000-01-01 (UTC), and an old "
     "version document may be served in place of the current one.",
     "file:{DIR}/version.xml expires:2000-01-01"},
    {"expired at a Unix time, tabs as the tool writes them: box", "2.1.0.0", Served::kCommented,
     "{KEY}", Ending::kBox,
     "Signature expired: the publisher's signature held until 2001-09-09 01:46:40 UTC, and an "
     "old version document may be served in place of the current one.",
     "timestamp:1\tfile:version.xml\texpires:1000000000"},
    {"not yet expired: window", "2.1.0.0", Served::kCommented, "{KEY}", Ending::kWindow, "",
     "file:version.xml expires:2999-12-31"},
    {"a percent-encoded name, the tool's default comment: window", "2.1.0.0", Served::kSigned,
     "{KEY}", Ending::kWindow, "", "", "my version.xml", "/my%20version.xml"},
    {"a URL whose path names no file: box, and no request", "2.1.0.0", Served::kSigned, "{KEY}",
     Ending::kBox,
     "No signature to look for: the path of the URL in AppUrlChk, \"{DIR}/\", names no file, and "
     "a signature is fetched from beside its file, as NAME.minisig.",
     "", "version.xml", "/", false},
    {"document changed by one byte after signing: box", "2.1.0.0", Served::kChangedAfter, "{KEY}",
     Ending::kBox,
     "Signature does not match: the version document is not the one the publisher signed."},
    {"signature by another key: box", "2.1.0.0", Served::kOtherKey, "{KEY}", Ending::kBox,
     "Signature made with another key: \"version.xml.minisig\" was not signed with the key in "
     "AppPubKey."},
    {"trusted comment altered: box", "2.1.0.0", Served::kCommentAltered, "{KEY}", Ending::kBox,
     "Signature does not match: its trusted comment is not the one the publisher signed."},
    {"signature of another file name: box", "2.1.0.0", Served::kOtherFileName, "{KEY}",
     Ending::kBox, "Signature made for another file: it names \"other.xml\", not \"version.xml\"."},
    {"no .minisig on the server: box", "2.1.0.0", Served::kNoSignature, "{KEY}", Ending::kBox,
     "Signature not found: the request for \"version.xml.minisig\" got HTTP/1.1 404 Not Found."},
    {"malformed signature file: box", "2.1.0.0", Served::kMalformed, "{KEY}", Ending::kBox,
     "Malformed signature: \"version.xml.minisig\" is not a minisign signature file."},
    {"a genuine signature file past 4 KiB: box", "2.1.0.0", Served::kOversized, "{KEY}",
     Ending::kBox,
     "Malformed signature: \"version.xml.minisig\" is larger than 4 KiB, and a minisign "
     "signature file is about 300 bytes."},
    {"malformed AppPubKey: box, and no request", "2.1.0.0", Served::kSigned,
     "RWQnotakey==", Ending::kBox,
     "Malformed AppPubKey: it must be the base64 line of the publisher's minisign public key.", "",
     "version.xml", "/version.xml", false},
    {"a 404 page past 4 KiB for the .minisig: box, not found", "2.1.0.0", Served::kNoSignature,
     "{KEY}", Ending::kBox,
     "Signature not found: the request for \"version.xml.minisig\" got HTTP/1.1 404 Not Found.", "",
     "large-404/version.xml", "/large-404/version.xml"},
    // The charset is the signed bytes' own: a label the server adds changes nothing.
    {"UTF-8 signed, served as UTF-16LE: window", "2.1.0.0", Served::kSigned, "{KEY}",
     Ending::kWindow, "", "", "as-UTF-16LE/version.xml", "/as-UTF-16LE/version.xml"},
    {"UTF-8 signed, served as UTF-32: window", "2.1.0.0", Served::kSigned, "{KEY}", Ending::kWindow,
     "", "", "as-UTF-32/version.xml", "/as-UTF-32/version.xml"},
    {"UTF-8 signed, served as IBM037: window", "2.1.0.0", Served::kSigned, "{KEY}", Ending::kWindow,
     "", "", "as-IBM037/version.xml", "/as-IBM037/version.xml"},
    {"UTF-16LE with its byte-order mark, signed: window", "2.1.0.0", Served::kSignedUtf16, "{KEY}",
     Ending::kWindow, ""},
    {"signed, but no version in it: box", "", Served::kSigned, "{KEY}", Ending::kBox,
     "Signed document without a version: no AppVersAvailable can be read in the document the "
     "publisher signed."},
    // A URL with a query: a whole path signed names the query too.
    {"a query in the URL, the path signed without it: box", "2.1.0.0", Served::kCommented, "{KEY}",
     Ending::kBox,
     "Signature made for another file: it names \"{DIR}/version.xml\", not "
     "\"{DIR}/version.xml?channel=stable\".",
     "file:{DIR}/version.xml", "version.xml", "/version.xml?channel=stable"},
    {"a query in the URL and in the path signed: window", "2.1.0.0", Served::kCommented, "{KEY}",
     Ending::kWindow, "", "file:{DIR}/version.xml?channel=stable", "version.xml",
     "/version.xml?channel=stable"},
    {"a query in the URL, a bare name signed: window", "2.1.0.0", Served::kSigned, "{KEY}",
     Ending::kWindow, "", "", "version.xml", "/version.xml?channel=stable"},
    // An expiry is read as one lower-case item of its own, or the check ends.
    {"\"Expires:\" with a capital: box", "2.1.0.0", Served::kCommented, "{KEY}", Ending::kBox,
     kUnclearExpiry, "file:version.xml Expires:2020-01-01"},
    {"two expiries, the later first: box", "2.1.0.0", Served::kCommented, "{KEY}", Ending::kBox,
     kUnclearExpiry, "file:version.xml expires:2999-12-31 expires:2020-01-01"},
    {"an expiry inside a tab-separated note: box", "2.1.0.0", Served::kCommented, "{KEY}",
     Ending::kBox, kUnclearExpiry, "timestamp:1\tfile:version.xml\tnote expires:2020-01-01"},
    // Two keys while the publisher changes keys: the signature's key id picks one.
    {"two keys, signed with the current one: window", "2.1.0.0", Served::kSigned, "{KEY} {NEXT}",
     Ending::kWindow, ""},
    {"two keys, signed with the next one: window", "2.1.0.0", Served::kSignedByNext, "{KEY},{NEXT}",
     Ending::kWindow, ""},
    {"two keys, signed with a third: box", "2.1.0.0", Served::kOtherKey, "{KEY}\n{NEXT}",
     Ending::kBox,
     "Signature made with another key: \"version.xml.minisig\" was not signed with the key in "
     "AppPubKey."},
};

// `text` with every `name` replaced by `value`.
std::string Replaced(std::string text, const std::string& name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
    text.replace(at, name.size(), value);
    at += value.size();
  }
  return text;
}

// The document in UTF-16LE, with its byte-order mark.
std::string Utf16LeWithMark(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

std::string WithFolder(const std::string& text, const std::string& folder) {
  return Replaced(text, "{DIR}", folder);
}

// The publisher's keys: the current one, the next one (for a change of keys) and one that is
// not the publisher's.
struct PublisherKeys {
  MinisignKeys current;
  MinisignKeys next;
  MinisignKeys other;
};

// Puts the case's document and signature in `www` + `folder` (a folder of nginx's root).
void Publish(const SignedCase& c, const std::string& www, const std::string& folder,
             const PublisherKeys& publisher) {
  const MinisignKeys& keys = publisher.current;
  const std::string dir = www + folder;
  const std::string document = VersionDocument(c.available);
  const std::string path = dir + "/" + c.file;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFile(path, document);
  switch (c.served) {
    case Served::kSigned:
      keys.Sign(path);
      break;
    case Served::kSignedLegacy:
      keys.Sign(path, /*legacy=*/true);
      break;
    case Served::kSignedByNext:
      publisher.next.Sign(path);
      break;
    case Served::kSignedUtf16:
      WriteFile(path, Utf16LeWithMark(document));
      keys.Sign(path);
      break;
    case Served::kCommented:
      keys.Sign(path, false, WithFolder(c.comment, folder));
      break;
    case Served::kOtherProduct: {
      // The other product's folder holds its own document, signed for its own path; both
      // files are copied here, as a server that swaps them would serve them.
      const std::string other_folder = folder + "-other";
      std::filesystem::create_directory(www + other_folder);
      const std::string other = www + other_folder + "/version.xml";
      WriteFile(other, VersionDocument("9.0.0.0"));
      WriteFile(path, VersionDocument("9.0.0.0"));
      WriteFile(path + ".minisig",
                keys.Sign(other, false, "file:" + other_folder + "/version.xml"));
      break;
    }
    case Served::kChangedAfter:
      keys.Sign(path);
      WriteFile(path, document.substr(0, document.size() - 1) + " ");
      break;
    case Served::kOtherKey:
      publisher.other.Sign(path);
      break;
    case Served::kCommentAltered: {
      std::string signature = keys.Sign(path);
      signature.replace(signature.find("timestamp:"), 10, "timestamp:9");
      WriteFile(path + ".minisig", signature);
      break;
    }
    case Served::kOtherFileName:
      WriteFile(dir + "/other.xml", document);
      WriteFile(path + ".minisig", keys.Sign(dir + "/other.xml"));
      break;
    case Served::kNoSignature:
      break;
    case Served::kMalformed:
      WriteFile(path + ".minisig", "untrusted comment: not really\nhello\n");
      break;
    case Served::kOversized: {
      // Lines after the signature's four are ignored: only its size is wrong.
      const std::string signature = keys.Sign(path);
      WriteFile(path + ".minisig", signature + std::string(4097 - signature.size(), '#'));
      break;
    }
  }
}

}  // namespace

std::string SignedCasesServerLines() {
  std::string lines;
  for (const char* charset : {"UTF-16LE", "UTF-32", "IBM037"}) {
    lines += "    location ~ /as-" + std::string(charset) + "/ { charset " + charset + "; }\n";
  }
  // nginx takes a parameter of at most 4 KiB: the page is a half of it, twice.
  lines += "    location ~ /large-404/.*\\.minisig$ { set $half \"" +
           std::string(kLarge404PageBytes / 2, 'p') + "\"; return 404 \"$half$half\"; }";
  return lines;
}

void RunSignedCases(const std::string& www, const NginxServer& nginx,
                    const std::vector<std::string>& env) {
  const PublisherKeys publisher;
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  std::size_t log_lines = 0;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const SignedCase& c = kCases[i];
    SCOPED_TRACE(c.why);
    const std::string folder = "/case" + std::to_string(i);
    std::filesystem::create_directory(www + folder);
    Publish(c, www, folder, publisher);
    InstalledProgram program;
    auto config = Config(nginx.Url(folder + c.url_path), "Firmato");
    config.emplace_back("AppPubKey",
                        Replaced(Replaced(c.key, "{KEY}", publisher.current.public_key_line()),
                                 "{NEXT}", publisher.next.public_key_line()));
    program.WriteConfig(config);
    const std::string stderr_path = program.dir() + "/stderr";

    // A box's text is read where the program writes it when it has no display to show the
    // box on: standard error. Only the window needs a display.
    std::vector<std::string> set = env;
    if (c.ending == Ending::kWindow) set.push_back(display.env());
    DisplayWatcher watcher(display.name());
    ChildProcess run({program.exe()},
                     {.set = set,
                      .unset = c.ending == Ending::kWindow
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"},
                      .stderr_path = stderr_path});
    if (c.ending == Ending::kWindow) {
      const unsigned long window = watcher.WaitForWindow("Firmato - Zentrova", kWindowTimeoutMs);
      EXPECT_NE(window, 0u) << "windows: " << watcher.WindowTitles();
      if (window) watcher.RequestClose(window);
    }
    EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
    EXPECT_EQ(watcher.MapCount(), c.ending == Ending::kWindow ? 1 : 0);
    const std::string errors = ReadFile(stderr_path);
    if (c.ending == Ending::kBox) {
      // Told in the program's words that the box has no display, then its message.
      EXPECT_NE(errors.find("zentrova: No display to show the message box on.\nzentrova: " +
                            WithFolder(c.message, folder) + "\n"),
                std::string::npos)
          << errors;
      EXPECT_EQ(errors.find("platform plugin"), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors.find("zentrova: "), std::string::npos) << errors;
    }

    // The requests of this run, from nginx's log: HEAD, GET and the signature's GET on one
    // kept-alive connection, or none at all for a key that is no key.
    const bool requests = c.requests;
    const std::vector<std::string> log = nginx.AccessLog(log_lines + (requests ? 3 : 0));
    const std::vector<std::string> mine(log.begin() + static_cast<long>(log_lines), log.end());
    log_lines = log.size();
    if (!requests) {
      EXPECT_TRUE(mine.empty()) << mine.front();
      continue;
    }
    ASSERT_EQ(mine.size(), 3u);
    // nginx logs the path percent-decoded: the file's own name.
    const std::string target = folder + "/" + c.file;
    EXPECT_NE(mine[0].find(" HEAD " + target + " "), std::string::npos) << mine[0];
    EXPECT_NE(mine[1].find(" GET " + target + " "), std::string::npos) << mine[1];
    EXPECT_NE(mine[2].find(" GET " + target + ".minisig "), std::string::npos) << mine[2];
    const std::string connection = mine[0].substr(0, mine[0].find(' '));
    for (const std::string& line : mine) {
      EXPECT_EQ(line.substr(0, line.find(' ')), connection) << "one kept-alive connection";
    }
  }
}

}  // namespace zentrova::testing
