// The message box of the global error handler: the error's message with a full stop and
// two instructions, OK and Cancel. Any answer but OK ends the process at once.
#ifndef ZENTROVA_PLATFORM_GUI_ERROR_BOX_H_
#define ZENTROVA_PLATFORM_GUI_ERROR_BOX_H_

#include <string>
#include <string_view>

class QWidget;

namespace zentrova::gui {

// `text` with every character that could start a line, reorder the text around it, or is
// not a character at all, written out so that it shows as what it is:
// - ASCII control characters but the tab and the line breaks the program's own messages
//   hold (LF, and CR right before LF) as \xNN (lowercase hex): a lone CR, VT, FF, ESC, DEL;
// - the C1 controls U+0080-U+009F (NEL among them), the bidirectional controls
//   U+202A-U+202E, U+2066-U+2069, U+200E, U+200F and U+061C, the separators U+2028 and
//   U+2029, and the noncharacters (U+FDD0-U+FDEF, U+xFFFE and U+xFFFF of every plane, which
//   Qt takes for frame marks and breaks the line at) as \uXXXX, or \UXXXXXXXX past U+FFFF
//   (uppercase hex).
// The program's own messages hold none of them, so whatever of them an error message holds
// came from a server; escaped, it cannot pose as a line of the program's own or turn a name
// around. The rest stays as it is. Linear in the length of `text`.
std::string LayoutControlsEscaped(std::string_view text);

// The text of the error message box for an error message: LayoutControlsEscaped, with a
// full stop and the two instructions.
std::string ErrorBoxText(const std::string& message);

// An error message as it may go to a terminal (standard error when no display can show the
// box): LayoutControlsEscaped, and then the bytes that are not part of well-formed UTF-8
// written as \xNN (lowercase hex), so that text from a server cannot drive the user's
// terminal nor start a line there.
std::string TerminalText(std::string_view message);

// Shows the modal error box titled `title` for `message` (as plain text, with an error
// icon) and waits for the answer. A message too tall for the box's screen is cut, with an
// ellipsis, to the longest start that keeps the whole box, buttons included, on it. With an
// `owner`, a window on screen, the box belongs to it: modal to it and stacked above it, kept above
// other windows when the owner is. Returns on OK, the default button; Cancel, Escape or closing the
// box end the process at once with status 0. The QApplication must exist.
void ShowErrorBox(const std::string& title, const std::string& message, QWidget* owner = nullptr);

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_ERROR_BOX_H_
