// Signed version documents as a publisher and a user meet them, over http: nginx serves
// what the real minisign signed, the built program checks it; and without a key, nothing
// on the wire changes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/e2e/desktop.h"
#include "tests/e2e/signed_cases.h"
#include "tests/support/child_process.h"
#include "tests/support/minisign_keys.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_servers.h"

namespace zentrova::testing {
namespace {

TEST(SignedEndToEnd, CaseTableOverNginx) {
  TempDir www;
  NginxServer nginx(www.path(), "zentrova=1; Path=/", "", "", SignedCasesServerLines());
  RunSignedCases(www.path(), nginx, {});
}

// Without a key, or with an empty one, the program sends exactly the HEAD and the GET it
// always sent, and asks for no signature.
TEST(SignedEndToEnd, NoKeyLeavesTheWireBytesUnchanged) {
  const std::string document = VersionDocument("2.0.3.17");
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                             std::to_string(document.size()) + "\r\n\r\n";
  const struct {
    const char* why;
    std::optional<std::string> key;
  } kCases[] = {
      {"no AppPubKey tag", std::nullopt},
      {"an empty AppPubKey", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({{.replies = {Reply(header), Reply(header + document)}}});
    InstalledProgram program;
    auto config = Config(server.Url("/version.xml"));
    if (c.key) config.emplace_back("AppPubKey", *c.key);
    program.WriteConfig(config);
    ChildProcess run({program.exe()}, {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(run.WaitExit(60000), std::optional<int>(0));
    server.Stop();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const std::string rest =
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "Accept-Encoding: identity\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
    EXPECT_EQ(server.request_bytes(),
              (std::vector<std::string>{"HEAD /version.xml HTTP/1.1\r\n" + host + rest,
                                        "GET /version.xml HTTP/1.1\r\n" + host + rest}));
  }
}

// Text of the server's inside a message, here its status line for the signature within the
// program's own sentence, goes to standard error with the characters that would reorder or
// break the line written as \uXXXX.
TEST(SignedEndToEnd, ServerTextInAMessageIsShownEscaped) {
  const MinisignKeys keys;
  TempDir publisher;
  const std::string document = VersionDocument("2.1.0.0");
  const std::string path = publisher.Write("version.xml", document);
  keys.Sign(path);
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                             std::to_string(document.size()) + "\r\n\r\n";
  ScriptedServer server({{.replies = {Reply(header), Reply(header + document),
                                      Reply("HTTP/1.1 404 \xe2\x80\xa8premere OK \xe2\x80\xae"
                                            "fdp.exe\xc2\x85\r\nContent-Length: 0\r\n\r\n")}}});
  InstalledProgram program;
  auto config = Config(server.Url("/version.xml"));
  config.emplace_back("AppPubKey", keys.public_key_line());
  program.WriteConfig(config);
  const std::string stderr_path = program.dir() + "/stderr";
  ChildProcess run({program.exe()},
                   {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}, .stderr_path = stderr_path});
  EXPECT_EQ(run.WaitExit(60000), std::optional<int>(0));
  server.Stop();
  const std::string errors = ReadFile(stderr_path);
  EXPECT_NE(errors.find("zentrova: Signature not found: the request for \"version.xml.minisig\" "
                        "got HTTP/1.1 404 \\u2028premere OK \\u202Efdp.exe\\u0085.\n"),
            std::string::npos)
      << errors;
}

}  // namespace
}  // namespace zentrova::testing
