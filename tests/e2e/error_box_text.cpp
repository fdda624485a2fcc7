// Prints the text of the error message box for the message given as its one argument, as
// the program makes it: the hostile suite compares the box it reads with this.
#include <cstdio>
#include <string>

#include "platform/gui/error_box.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: error_box_text MESSAGE\n");
    return 2;
  }
  const std::string text = zentrova::gui::ErrorBoxText(argv[1]);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
