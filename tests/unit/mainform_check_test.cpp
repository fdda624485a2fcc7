// The update check in process: the window's creation handler run against a configuration in
// a scratch folder and a scripted server on 127.0.0.1, with the window on Qt's offscreen
// platform. Which labels are filled when a step fails shows the order of the steps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <string>

#include "mainhttcptest/mainform.h"
#include "platform/gui/application.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_image.h"
#include "tests/support/wait_until.h"

namespace zentrova {
namespace {

using gui::Application;
using testing::ConnectionScript;
using testing::EncodeImage;
using testing::Reply;
using testing::ScriptedServer;

const std::string kDocument =
    "<?xml version=\"1.0\"?>\r\n<r>\r\n<AppVersAvailable>2.1.0.0</AppVersAvailable>\r\n"
    "<AppWebPage>http://www.example.com/fotonota</AppWebPage>\r\n</r>\r\n";

// Content-Length counts the body even when with_body is false: a HEAD reply states the length that
// GET would send, but ends after the blank line.
std::string Ok(const std::string& body, bool with_body = true) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + (with_body ? body : "");
}

// One connection that answers twice, in the order the check asks: the headers alone for HEAD, then
// headers and document for GET.
ConnectionScript Serve(const std::string& document) {
  return {.replies = {Reply(Ok(document, false)), Reply(Ok(document))}};
}

class CheckTest : public ::testing::Test {
 protected:
  // Application is shared by all tests in the process, so a run that terminated it would leave the
  // flag set for the next one.
  void SetUp() override {
    Application.Title = "Zentrova";
    Application.ClearTerminatedForTesting();
  }

  // The values go into the XML unescaped, so callers must pass text without markup. The
  // description holds a CR LF on purpose: the label's caption must show it as a single LF.
  void WriteConfig(const std::string& url, const std::string& icon = "",
                   const std::string& local_version = "2.0.3.17") const {
    testing::WriteFile(dir_.path() + "/ZentrovaConfig.xml",
                       "<ZentrovaConfig>\r\n<AppIcon>" + icon + "</AppIcon>\r\n<AppVersLocal>" +
                           local_version +
                           "</AppVersLocal>\r\n<AppName>Fotonota</AppName>\r\n"
                           "<AppDesc>Editor di note\r\ncon foto</AppDesc>\r\n"
                           "<CompanyName>Studio Esempio</CompanyName>\r\n"
                           "<CompanyWebsite>www.example.com</CompanyWebsite>\r\n<AppUrlChk>" +
                           url + "</AppUrlChk>\r\n</ZentrovaConfig>");
  }

  // A run that reads its configuration from the scratch folder.
  RunSettings Settings() const { return {.directory = dir_.path() + "/"}; }

  // Runs the creation handler; the message of the error it ends with, or empty.
  std::string Create(TMainForm& form) {
    // FormCreate is called directly, so its exception arrives here and can be compared as text.
    // Anything not derived from std::exception passes through and fails the test.
    try {
      form.FormCreate(&form);
    } catch (const std::exception& error) {
      return error.what();
    }
    return {};
  }

  // GoogleTest builds a new fixture for each test, so tests never share this folder, but the rows
  // looped over inside one test do.
  testing::TempDir dir_;
};

TEST_F(CheckTest, NewerVersionFillsEveryLabelAndShowsTheWindow) {
  // The server comes before the configuration because its Url is written into the file.
  ScriptedServer server({Serve(kDocument)});
  WriteConfig(server.Url("/version.xml"));
  TMainForm form(Settings());
  EXPECT_EQ(Create(form), "");

  EXPECT_EQ(form.Height(), 299);
  EXPECT_EQ(form.Lappname.Caption(), "Fotonota");
  EXPECT_EQ(form.Lappdesc.Caption(), "Editor di note\ncon foto");  // CR LF became LF
  EXPECT_EQ(form.Lappvers.Caption(), "Versione in uso: 2.0.3.17");
  EXPECT_EQ(form.Label7.Caption(), "Studio Esempio");
  EXPECT_EQ(form.Label8.Caption(), "www.example.com");
  EXPECT_EQ(form.Caption(), "Fotonota - Zentrova");
  EXPECT_EQ(form.Lappversavail.Caption(), "Nuova versione: 2.1.0.0");
  EXPECT_EQ(form.Lappwebpage.Caption(), "Visita http://www.example.com/fotonota");
  // The design-time text has no trailing blank. FormCreate adds it as it finishes, so this caption
  // tells a completed run from one that ended with an error.
  EXPECT_EQ(form.lzentrova.Caption(), "Zentrova ");
  EXPECT_EQ(form.MemoHTML.Text(), kDocument);  // CR LF kept
  // One line for two requests: only the GET reply's status is logged, not that of the HEAD before
  // it.
  EXPECT_EQ(form.MemoStatus.Text(), "ultima risposta: 200");
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(Application.Terminated());
  EXPECT_TRUE(form.Image1.Picture().Empty()) << "no icon configured: the built-in one stays";
}

TEST_F(CheckTest, NoNewerVersionTerminatesWithoutBuildingTheWindow) {
  const struct {
    const char* why;
    std::string document;
  } kCases[] = {
      {"equal", "<AppVersAvailable>2.0.3.17</AppVersAvailable>"},
      {"older", "<AppVersAvailable>1.9.9.9</AppVersAvailable>"},
      {"unreadable", "<AppVersAvailable>2.1</AppVersAvailable>"},
      {"missing", "<AppWebPage>x</AppWebPage>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // The row before has set the flag; without this reset the check for Terminated below would
    // pass on the leftover.
    Application.ClearTerminatedForTesting();
    ScriptedServer server({Serve(c.document)});
    WriteConfig(server.Url("/v"));
    TMainForm form(Settings());
    EXPECT_EQ(Create(form), "");
    EXPECT_TRUE(Application.Terminated());
    EXPECT_FALSE(form.HandleAllocated()) << "a silent run builds no widget";
    EXPECT_EQ(form.lzentrova.Caption(), "Zentrova ");
  }
}

// Each row fails at one step; the labels of earlier steps are filled, later ones keep their
// design-time texts, and the product label is not touched.
TEST_F(CheckTest, AFailingStepLeavesEarlierStepsDoneAndLaterOnesUndone) {
  // The rows use placeholders for what is known only later: "@url" becomes the address of the
  // row's own server, and "@" in a message the scratch folder.
  const std::string missing_config = "(none)";
  const struct {
    const char* step;
    std::string config_url;  // missing_config: no configuration file at all
    std::string icon;
    // Empty where the run must fail before it connects. The icon row's address is never tried: its
    // message is about the picture, which puts the icon before the request.
    std::vector<ConnectionScript> server;
    std::string message;
    bool labels_filled;   // steps 3 to 9
    bool version_filled;  // steps 12 to 14
    std::string status_log;
  } kCases[] = {
      {"configuration",
       missing_config,
       "",
       {},
       "Unable to open file \"@/ZentrovaConfig.xml\"",
       false,
       false,
       ""},
      {"icon",
       "http://127.0.0.1:1/",
       "icon.svg",
       {},
       "Unknown picture extension",
       false,
       false,
       ""},
      {"HEAD",
       "@url",
       "",
       {{.replies = {Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}}},
       "HTTP/1.1 404 Not Found",
       true,
       false,
       ""},
      {"GET",
       "@url",
       "",
       {{.replies = {Reply(Ok("x", false)),
                     Reply("HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nfail")}}},
       "HTTP/1.1 500 Oops",
       true,
       false,
       "ultima risposta: 500"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step);
    ScriptedServer server(c.server);
    std::error_code ignored;
    // Takes away the file of the row before. The error_code overload doesn't throw, and the first
    // row has nothing to remove.
    std::filesystem::remove(dir_.path() + "/ZentrovaConfig.xml", ignored);
    if (c.config_url != missing_config) {
      WriteConfig(c.config_url == "@url" ? server.Url("/v") : c.config_url, c.icon);
    }
    // Written for every row though only the icon row names it. The file exists there, so the error
    // comes from its extension; a missing icon raises none, as IconRules shows.
    testing::WriteFile(dir_.path() + "/icon.svg", "<svg/>");
    TMainForm form(Settings());
    std::string expected = c.message;
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, dir_.path());
    EXPECT_EQ(Create(form), expected);

    EXPECT_EQ(form.Height(), 299) << "the height is fixed before the check starts";
    EXPECT_EQ(form.Lappname.Caption(), c.labels_filled ? "Fotonota" : "Zentrova");
    EXPECT_EQ(form.Label8.Caption(), c.labels_filled ? "www.example.com" : MakerWebAddress);
    EXPECT_EQ(form.Caption(), c.labels_filled ? "Fotonota - Zentrova" : "Zentrova");
    EXPECT_EQ(form.Lappversavail.Caption(), "Verifica in corso...");
    EXPECT_EQ(form.Lappwebpage.Caption(), "Visita www");
    EXPECT_EQ(form.lzentrova.Caption(), "Zentrova") << "FormCreate ended with the error";
    EXPECT_EQ(form.MemoHTML.Text(), "");
    // A failed GET still logs its status before the error leaves FormCreate, while a failed HEAD
    // logs nothing.
    EXPECT_EQ(form.MemoStatus.Text(), c.status_log);
    EXPECT_FALSE(form.Visible());
  }
}

TEST_F(CheckTest, IconRules) {
  const struct {
    const char* why;
    std::string tag;
    std::string file;  // written beside the program under this name, if not empty
    std::string bytes;
    // The loaded pictures differ in width (16, 20 and 48), so the number also tells which file was
    // read. An icon that can't be found is no error: Create still returns an empty message.
    int width;  // 0: the built-in picture stays
  } kCases[] = {
      {"capital extension", "icon.PNG", "icon.PNG", EncodeImage(16, 16, "PNG"), 16},
      {"no extension, PNG content", "icon", "icon", EncodeImage(20, 40, "PNG"), 20},
      {"missing file", "nothing.png", "", "", 0},
      {"empty tag", "", "", "", 0},
      {"directory", "sub", "", "", 0},
      {"leading slash still relative", "/icon2.png", "icon2.png", EncodeImage(48, 32, "PNG"), 48},
  };
  std::filesystem::create_directory(dir_.path() + "/sub");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // The slash is added here, so the tag "/icon2.png" must find icon2.png in the scratch folder
    // and not at the root of the file system.
    if (!c.file.empty()) testing::WriteFile(dir_.path() + "/" + c.file, c.bytes);
    ScriptedServer server({Serve("<AppVersAvailable>1.0.0.0</AppVersAvailable>")});
    WriteConfig(server.Url("/v"), c.tag);
    TMainForm form(Settings());
    EXPECT_EQ(Create(form), "");
    EXPECT_EQ(form.Image1.Picture().Image().width(), c.width);
  }
}

// The form draws what the run's policy says, on the state it is given, and tells the state of
// the window only once the window is on screen.
TEST_F(CheckTest, TheDailyRunShowsOnlyNewsAndTheStateLearnsOfTheWindow) {
  constexpr std::int64_t kNow = 1'800'000'000;
  os::UserState state;
  int updates = 0;
  // The closures refer to the test's locals, so a form must not outlive them. load_state returns a
  // copy: what a run changes reaches the state only through update_state, where it is counted.
  const auto settings = [&](RunKind kind) {
    RunSettings run = Settings();
    run.kind = kind;
    run.load_state = [&] { return state; };
    run.update_state = [&](const RunSettings::StateChange& change) {
      change(state);
      ++updates;
    };
    run.now = [] { return kNow; };
    return run;
  };
  const struct {
    const char* why;
    RunKind kind;
    bool window;
  } kRuns[] = {
      {"a daily run with news not shown before", RunKind::kDaily, true},
      {"a daily run with the same news again", RunKind::kDaily, false},
      {"an attended run reminds of it", RunKind::kAttended, true},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.why);
    Application.ClearTerminatedForTesting();
    ScriptedServer server({Serve(kDocument)});
    WriteConfig(server.Url("/v"));
    TMainForm form(settings(run.kind));
    const int before = updates;
    EXPECT_EQ(Create(form), "");
    EXPECT_EQ(form.Visible(), run.window);
    EXPECT_EQ(Application.Terminated(), !run.window);
    EXPECT_EQ(state.last_success, kNow);
    // Creation has returned but no events have been processed since, so the window's own update is
    // still to come.
    EXPECT_EQ(updates, before + 1) << "the check is recorded, the window not yet";
    if (run.window) {
      // The second update needs the event loop, so the wait processes events between looks at the
      // counter and gives up after ten seconds.
      EXPECT_TRUE(testing::WaitUntil(
          [&] { return updates == before + 2; }, std::chrono::seconds(10),
          [](int ms) { QCoreApplication::processEvents(QEventLoop::AllEvents, ms); }))
          << "the window on screen is told to the state";
      EXPECT_EQ(state.shown_version, "2.1.0.0");
    }
  }
}

}  // namespace
}  // namespace zentrova
