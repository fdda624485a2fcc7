// The update check as a user meets it: the built program, alone in a folder with its
// configuration, run on a virtual display against a server on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/e2e/desktop.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_servers.h"

namespace zentrova::testing {
namespace {

constexpr int kExitTimeoutMs = 60000;
constexpr int kWindowTimeoutMs = 60000;

// Answers a HEAD and a GET on one kept-alive connection, and the same on any further one.
ConnectionScript ServeDocument(const std::string& document) {
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                             std::to_string(document.size()) + "\r\n\r\n";
  return {.replies = {Reply(header), Reply(header + document)}};
}

// The image-format plugins mapped into a running process, by file name.
std::set<std::string> LoadedImageFormatPlugins(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> plugins;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t at = line.find("/imageformats/");
    if (at != std::string::npos) plugins.insert(line.substr(at + 14));
  }
  return plugins;
}

// For the failure message when the program's window does not appear on `display`: the
// windows there, what the program does, and what the X server and window manager do.
std::string NoWindowReport(VirtualDisplay& display, DisplayWatcher& watcher,
                           ChildProcess& program) {
  return "windows: " + watcher.WindowTitles() + "; the program " + program.State() +
         "; the display: " + display.ReportState();
}

// Waits on `display` for the notification window titled `title`, closes it as the window
// manager's close button does, and expects the program to end with status 0.
void ExpectWindowThenClose(VirtualDisplay& display, DisplayWatcher& watcher, ChildProcess& program,
                           const std::string& title) {
  const unsigned long window = watcher.WaitForWindow(title, kWindowTimeoutMs);
  EXPECT_NE(window, 0u) << "no window titled \"" << title << "\"; "
                        << NoWindowReport(display, watcher, program);
  if (window) watcher.RequestClose(window);
  EXPECT_EQ(program.WaitExit(kExitTimeoutMs), std::optional<int>(0));
}

TEST(CheckEndToEnd, NewerVersionMapsTheWindowWithItsCaption) {
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  DisplayWatcher watcher(display.name());
  const std::string document = VersionDocument("2.1.0.0");
  ScriptedServer server({ServeDocument(document)}, ServeDocument(document));
  InstalledProgram program;
  program.WriteConfig(Config(server.Url("/version.xml")));

  ChildProcess run({program.exe()}, {.set = {display.env()}});
  const unsigned long window = watcher.WaitForWindow("Fotonota - Zentrova", kWindowTimeoutMs);
  ASSERT_NE(window, 0u) << "the notification window did not appear; "
                        << NoWindowReport(display, watcher, run) << "; the server had "
                        << server.connection_count() << " connection(s) and "
                        << server.request_bytes().size() << " request(s)";
  EXPECT_FALSE(run.WaitExit(300).has_value()) << "the program ended while its window is shown";
  EXPECT_EQ(server.connection_count(), 1) << "HEAD and GET share one connection";
  // The window's built-in pictures are ICOs and its frame pictures PNGs: only the ICO
  // decoder is loaded, not every decoder installed (each pulls in libraries of its own).
  EXPECT_EQ(LoadedImageFormatPlugins(run.pid()), std::set<std::string>{"libqico.so"});

  watcher.RequestClose(window);
  EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
}

TEST(CheckEndToEnd, NoNewerVersionEndsWithoutEverMappingAWindow) {
  const struct {
    const char* why;
    std::string document;
  } kCases[] = {
      {"equal", VersionDocument("2.0.3.17")},
      {"older", VersionDocument("2.0.3.16")},
      {"unreadable", VersionDocument("2.1")},
      {"missing", VersionDocument("")},
  };
  VirtualDisplay display;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    DisplayWatcher watcher(display.name());
    ScriptedServer server({ServeDocument(c.document)}, ServeDocument(c.document));
    InstalledProgram program;
    program.WriteConfig(Config(server.Url("/version.xml")));
    ChildProcess run({program.exe()}, {.set = {display.env()}});
    EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
    EXPECT_EQ(watcher.MapCount(), 0) << "a window was mapped during the run";
    EXPECT_EQ(server.request_bytes().size(), 2u) << "a HEAD and a GET";
  }
}

TEST(CheckEndToEnd, NoUpdateRunNeedsNoDisplay) {
  const std::string document = VersionDocument("2.0.3.17");
  ScriptedServer server({ServeDocument(document)}, ServeDocument(document));
  InstalledProgram program;
  program.WriteConfig(Config(server.Url("/version.xml")));
  ChildProcess run({program.exe()}, {.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}});
  EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
  EXPECT_EQ(server.request_bytes().size(), 2u);
}

// A server (or a man in the middle) that follows its HEAD answer with more bytes: they are
// never taken for the GET's answer; the GET goes over a new connection and the window shows
// what that answer announces.
TEST(CheckEndToEnd, BytesAfterTheHeadAnswerAreNeverTakenForTheGetAnswer) {
  const std::string real = VersionDocument("2.1.0.0");
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                           std::to_string(real.size()) + "\r\n\r\n";
  const std::string older = VersionDocument("1.0.0.0");
  const struct {
    const char* why;
    std::string after_head;
  } kCases[] = {
      // Read as the GET's answer, the document would fail as a garbage status line.
      {"the document itself", real},
      // Read as the GET's answer, it would end the check silently.
      {"a whole answer announcing an older version",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(older.size()) + "\r\n\r\n" + older},
  };
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    DisplayWatcher watcher(display.name());
    ScriptedServer server(
        testing::Connections({{Reply(head + c.after_head)}, {Reply(head + real)}}));
    InstalledProgram program;
    program.WriteConfig(Config(server.Url("/version.xml"), "Fuori passo"));
    ChildProcess run({program.exe()}, {.set = {display.env()}});
    ExpectWindowThenClose(display, watcher, run, "Fuori passo - Zentrova");
    EXPECT_EQ(server.connection_count(), 2) << "the GET needs a connection of its own";
  }
}

TEST(CheckEndToEnd, WorksFromAFolderWithAPathLongerThan255Bytes) {
  const std::string document = VersionDocument("2.1.0.0");
  ScriptedServer server({ServeDocument(document)}, ServeDocument(document));
  TempDir base;
  std::string dir = base.path();
  while (dir.size() < 400) dir += "/cartella-con-un-nome-piuttosto-lungo";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(BuiltProgram(), dir + "/zentrova");
  WriteFile(dir + "/ZentrovaConfig.xml",
            "<AppName>Lungo</AppName><AppVersLocal>2.0.3.17</AppVersLocal><AppUrlChk>" +
                server.Url("/version.xml") + "</AppUrlChk>");
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  DisplayWatcher watcher(display.name());
  ChildProcess program({dir + "/zentrova"}, {.set = {display.env()}});
  ExpectWindowThenClose(display, watcher, program, "Lungo - Zentrova");
}

TEST(CheckEndToEnd, MissingConfigurationShowsTheMessageBoxAndEitherAnswerEnds) {
  for (const char* key : {"Escape", "Return"}) {  // Cancel, then OK (the default button)
    SCOPED_TRACE(key);
    VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
    DisplayWatcher watcher(display.name());
    InstalledProgram program;
    ChildProcess run({program.exe()}, {.set = {display.env()}});
    const unsigned long box = watcher.WaitForWindow("Zentrova", kWindowTimeoutMs);
    ASSERT_NE(box, 0u) << "no message box titled Zentrova";
    EXPECT_FALSE(run.WaitExit(200).has_value()) << "the box must wait for an answer";
    ChildProcess xdotool({"xdotool", "windowactivate", "--sync", std::to_string(box), "key",
                          "--clearmodifiers", key},
                         {.set = {display.env()}});
    EXPECT_EQ(xdotool.WaitExit(10000), std::optional<int>(0));
    EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
  }
}

TEST(CheckEndToEnd, StartedThroughASymbolicLinkReadsTheRealFolder) {
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  DisplayWatcher watcher(display.name());
  const std::string document = VersionDocument("2.1.0.0");
  ScriptedServer server({ServeDocument(document)}, ServeDocument(document));
  InstalledProgram real;
  real.WriteConfig(Config(server.Url("/version.xml"), "Vero"));
  InstalledProgram elsewhere;  // a folder with a configuration of its own and a link
  elsewhere.WriteConfig(Config(server.Url("/version.xml"), "Falso"));
  const std::string link = elsewhere.dir() + "/link-to-zentrova";
  std::filesystem::create_symlink(real.exe(), link);

  // "Falso" would mean the configuration beside the link was read.
  ChildProcess program({link}, {.set = {display.env()}});
  ExpectWindowThenClose(display, watcher, program, "Vero - Zentrova");
}

// The same document served by the web servers users point Zentrova at: nginx with keep-alive
// and a cookie, Python's HTTP/1.0 server that closes after each answer, and a Node.js server
// that sends the document in chunks.
TEST(CheckEndToEnd, WindowAppearsWithTheDocumentFromRealServers) {
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  TempDir www;
  const std::string document = VersionDocument("2.1.0.0");
  WriteFile(www.path() + "/version.xml", document);
  NginxServer nginx(www.path());
  PythonHttpServer python(www.path());
  NodeChunkedServer node(www.path() + "/version.xml", "text/xml");
  const struct {
    const char* server;
    std::string url;
  } kCases[] = {
      {"nginx", nginx.Url("/version.xml")},
      {"python", python.Url("/version.xml")},
      {"node", node.Url("/version.xml")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.server);
    DisplayWatcher watcher(display.name());
    InstalledProgram program;
    const std::string name = std::string("Da ") + c.server;
    program.WriteConfig(Config(c.url, name));
    ChildProcess run({program.exe()}, {.set = {display.env()}});
    ExpectWindowThenClose(display, watcher, run, name + " - Zentrova");
  }
  // nginx saw one connection carry the HEAD and then the GET with its cookie.
  const auto log = nginx.AccessLog(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("HEAD /version.xml"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("GET /version.xml \"zentrova=1\""), std::string::npos) << log[1];
  EXPECT_EQ(log[0].substr(0, log[0].find(' ')), log[1].substr(0, log[1].find(' ')));
}

}  // namespace
}  // namespace zentrova::testing
