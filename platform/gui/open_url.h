// Opening a URL in the desktop's web browser.
#ifndef ZENTROVA_PLATFORM_GUI_OPEN_URL_H_
#define ZENTROVA_PLATFORM_GUI_OPEN_URL_H_

#include <string>

namespace zentrova::gui {

// Starts the desktop's opener (xdg-open, else x-www-browser, else $BROWSER, looked up on
// PATH) on `url`, unchanged, as a separate process with an argument vector and no shell.
// Does not wait for it; a thread waits for that process alone, so it leaves no zombie and
// the handling of the program's other children does not change. The child inherits none of
// our descriptors beyond standard input, output and error. False when no opener is found;
// throws std::runtime_error when the process cannot be set up or created.
bool OpenURL(const std::string& url);

// The full path of the opener OpenURL would start, or empty.
std::string FindBrowser();

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_OPEN_URL_H_
