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

enum class Ending { kWindow, kSilent, kBox };

// What the publisher put on the server for one case.
enum class Served {
  kSigned,          // the document and its signature, current form
  kSignedLegacy,    // the same, legacy form
  kChangedAfter,    // the document changed by one byte after signing
  kOtherKey,        // signed with another key
  kCommentAltered,  // the trusted comment changed after signing
  kOtherFileName,   // the signature of the same bytes under another file name
  kNoSignature,     // no .minisig at all: 404
  kMalformed,       // a .minisig that is no signature file
};

struct SignedCase {
  const char* why;
  std::string available;  // the version the document announces
  Served served;
  std::string key;  // AppPubKey: "{KEY}" stands for the publisher's key line
  Ending ending;
  std::string message;  // for a box
};

const SignedCase kCases[] = {
    {"good signature, current form: window", "2.1.0.0", Served::kSigned, "{KEY}", Ending::kWindow,
     ""},
    {"good signature, legacy form: window", "2.1.0.0", Served::kSignedLegacy, "{KEY}",
     Ending::kWindow, ""},
    {"older version, signed: silent", "2.0.3.16", Served::kSigned, "{KEY}", Ending::kSilent, ""},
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
    {"malformed AppPubKey: box, and no request", "2.1.0.0", Served::kSigned,
     "RWQnotakey==", Ending::kBox,
     "Malformed AppPubKey: it must be the base64 line of the publisher's minisign public key."},
};

// Puts the case's document and signature in `dir` (a folder of nginx's root).
void Publish(const SignedCase& c, const std::string& dir, const MinisignKeys& keys,
             const MinisignKeys& other_keys) {
  const std::string document = VersionDocument(c.available);
  const std::string path = dir + "/version.xml";
  WriteFile(path, document);
  switch (c.served) {
    case Served::kSigned:
      keys.Sign(path);
      break;
    case Served::kSignedLegacy:
      keys.Sign(path, /*legacy=*/true);
      break;
    case Served::kChangedAfter:
      keys.Sign(path);
      WriteFile(path, document.substr(0, document.size() - 1) + " ");
      break;
    case Served::kOtherKey:
      other_keys.Sign(path);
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
  }
}

}  // namespace

void RunSignedCases(const std::string& www, const NginxServer& nginx,
                    const std::vector<std::string>& env) {
  const MinisignKeys keys;
  const MinisignKeys other_keys;
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  std::size_t log_lines = 0;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const SignedCase& c = kCases[i];
    SCOPED_TRACE(c.why);
    const std::string folder = "/case" + std::to_string(i);
    std::filesystem::create_directory(www + folder);
    Publish(c, www + folder, keys, other_keys);
    InstalledProgram program;
    auto config = Config(nginx.Url(folder + "/version.xml"), "Firmato");
    config.emplace_back("AppPubKey", c.key == "{KEY}" ? keys.public_key_line() : c.key);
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
      EXPECT_NE(window, 0u) << "on screen: " << watcher.VisibleTitles();
      if (window) watcher.RequestClose(window);
    }
    EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
    EXPECT_EQ(watcher.MapCount(), c.ending == Ending::kWindow ? 1 : 0);
    const std::string errors = ReadFile(stderr_path);
    if (c.ending == Ending::kBox) {
      EXPECT_NE(errors.find("zentrova: " + c.message + "\n"), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors.find("zentrova: "), std::string::npos) << errors;
    }

    // The requests of this run, from nginx's log: HEAD, GET and the signature's GET on one
    // kept-alive connection, or none at all for a key that is no key.
    const bool requests = c.key == "{KEY}";
    const std::vector<std::string> log = nginx.AccessLog(log_lines + (requests ? 3 : 0));
    const std::vector<std::string> mine(log.begin() + static_cast<long>(log_lines), log.end());
    log_lines = log.size();
    if (!requests) {
      EXPECT_TRUE(mine.empty()) << mine.front();
      continue;
    }
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_NE(mine[0].find(" HEAD " + folder + "/version.xml "), std::string::npos) << mine[0];
    EXPECT_NE(mine[1].find(" GET " + folder + "/version.xml "), std::string::npos) << mine[1];
    EXPECT_NE(mine[2].find(" GET " + folder + "/version.xml.minisig "), std::string::npos)
        << mine[2];
    const std::string connection = mine[0].substr(0, mine[0].find(' '));
    for (const std::string& line : mine) {
      EXPECT_EQ(line.substr(0, line.find(' ')), connection) << "one kept-alive connection";
    }
  }
}

}  // namespace zentrova::testing
