// Opening a URL in the desktop's web browser.
#ifndef ZENTROVA_PLATFORM_GUI_OPEN_URL_H_
#define ZENTROVA_PLATFORM_GUI_OPEN_URL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::gui {

// Starts the desktop's opener (xdg-open, else x-www-browser, else $BROWSER, looked up on
// PATH) on `url`, unchanged, as a separate process with an argument vector and no shell.
// Does not wait for it; a thread waits for that process alone, so it leaves no zombie and
// the handling of the program's other children does not change. The child inherits none of
// our descriptors beyond standard input, output and error. False, with nothing started, when
// no opener is found or `url` reads as an option (ReadsAsOption); throws std::runtime_error
// when the process cannot be set up or created.
bool OpenURL(const std::string& url);

// The longest web address a link hands the opener: half the kernel's limit on one argument
// of a new process (MAX_ARG_STRLEN, 128 KiB), past which no opener could be started at all,
// and far past any web page's address. A longer one is refused, never cut: a cut address
// leads somewhere else.
inline constexpr std::size_t kMaxWebUrlBytes = 64 * 1024;

// For a link whose text came from the network: opens it with OpenURL only when it is an
// http:// or https:// URL (letter case ignored) of at most kMaxWebUrlBytes, with the blanks
// and line breaks around it left out. Anything else (a file: or custom scheme, an option, a
// bare word, a longer text) is refused the way a missing opener is: false, nothing started.
bool OpenWebURL(const std::string& url);

// Whether an opener could take `url` for an option: its first character is "-" once what an
// opener or a browser might strip in front is passed over (ASCII blanks and control
// characters, Unicode white space and invisible format characters, stray bytes that cannot
// begin a UTF-8 character). Browsers read such an argument as a switch, and some switches run
// commands.
bool ReadsAsOption(std::string_view url);

// The full path of the opener OpenURL would start, or empty.
std::string FindBrowser();

// Whether the program runs as a service of a systemd manager: `invocation_id` (the
// INVOCATION_ID variable the manager sets) is given and the cgroup that `proc_cgroup`
// (the text of /proc/self/cgroup) names in the unified hierarchy is a ".service". Then
// OpenURL has the user manager start the opener in a transient unit of its own
// (systemd-run --user), so that the browser outlives the service and its sandbox, and
// starts it itself only when that fails.
bool RunsAsService(const char* invocation_id, std::string_view proc_cgroup);

// The command that starts `opener` on `url`: the two alone, or, with the path of
// systemd-run, a transient user service that lasts while any of its processes run.
std::vector<std::string> OpenerCommand(const std::string& opener, const std::string& url,
                                       const std::string& systemd_run);

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_OPEN_URL_H_
