#include "platform/gui/error_box.h"

#include <unistd.h>

#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/text/utf8.h"

namespace zentrova::gui {

std::string ErrorBoxText(const std::string& message) {
  std::string text = LayoutControlsEscaped(message);
  if (text.empty() || text.back() != '.') text += '.';
  text += "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
  return text;
}

namespace {

// Characters that reorder or break the text around them: the bidirectional embeddings,
// overrides, isolates and marks, and the line and paragraph separators. From a server they
// could make a status line read as an instruction of the program's own, or a name backwards.
bool ReordersOrBreaksText(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The C1 control characters, NEL (U+0085) among them, which some renderers break a line at.
bool IsC1Control(char32_t code) { return code >= 0x80 && code <= 0x9F; }

// Noncharacters: U+FDD0 to U+FDEF and the last two code points of every plane. Qt itself
// takes U+FDD0 and U+FDD1 for the start and end of a frame, and starts a new line at each.
bool IsNoncharacter(char32_t code) {
  return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

// The ASCII control characters that are escaped: all but the tab and the line breaks the
// program's own messages hold (LF, and CR right before LF). A lone CR, VT and FF break a
// line as well as LF does; the rest drive terminals.
bool IsEscapedAsciiControl(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte == '\t' || byte == '\n') return false;
  if (byte == '\r') return i + 1 >= text.size() || text[i + 1] != '\n';
  return byte < 0x20 || byte == 0x7F;
}

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// \uXXXX, or \UXXXXXXXX outside the Basic Multilingual Plane; uppercase hex.
void AppendCodePoint(std::string& out, char32_t code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool wide = code > 0xFFFF;
  out += wide ? "\\U" : "\\u";
  for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0x0F];
}

// What stands where a message was cut to fit the screen: U+2026, the ellipsis.
constexpr char kEllipsis[] = "\xe2\x80\xa6";

// The box text for the first `bytes` bytes of `message` (a cut shown by an ellipsis), on a
// character boundary.
std::string CutBoxText(const std::string& message, std::size_t bytes) {
  if (bytes >= message.size()) return ErrorBoxText(message);
  while (bytes > 0 && (static_cast<unsigned char>(message[bytes]) & 0xC0) == 0x80) --bytes;
  return ErrorBoxText(message.substr(0, bytes) + kEllipsis);
}

// QMessageBox sizes itself to its text when it is shown, however tall that makes it. Once it
// is shown, a text too tall for the screen is cut (the longest start of the message that
// fits), so that the instructions and the buttons stay on screen.
void FitOnScreen(QMessageBox& box, const std::string& message) {
  const QScreen* screen = box.screen();
  if (screen == nullptr) return;
  const int frame = std::max(0, box.frameGeometry().height() - box.height());
  const int room = screen->availableGeometry().height() - frame;
  if (box.height() <= room) return;
  const auto fits = [&box, room, &message](std::size_t bytes) {
    box.setText(QString::fromStdString(CutBoxText(message, bytes)));
    return box.height() <= room;
  };
  std::size_t low = 0;  // a length that fits (nothing but the ellipsis, at worst)
  std::size_t high = message.size();
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  fits(low);
}

}  // namespace

std::string LayoutControlsEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (IsEscapedAsciiControl(text, i)) {
      AppendEscaped(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const std::optional<text::Utf8Char> c = text::DecodeUtf8(text.substr(i));
    const std::size_t length = c ? c->length : 1;
    if (c && (ReordersOrBreaksText(c->code) || IsC1Control(c->code) || IsNoncharacter(c->code))) {
      AppendCodePoint(out, c->code);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string TerminalText(std::string_view message) {
  const std::string escaped = LayoutControlsEscaped(message);
  // A view: substr() of the string itself would copy the rest of it for every character.
  const std::string_view text(escaped);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t' || byte == '\n' ||
        (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
        (byte >= 0x20 && byte < 0x7F)) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::optional<text::Utf8Char> c =
        byte >= 0x80 ? text::DecodeUtf8(text.substr(i)) : std::nullopt;
    // U+0080 to U+009F are the C1 control characters.
    if (!c || c->code < 0xA0) {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    out.append(text.substr(i, c->length));
    i += c->length;
  }
  return out;
}

void ShowErrorBox(const std::string& title, const std::string& message, QWidget* owner) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                  QString::fromStdString(ErrorBoxText(message)),
                  QMessageBox::Ok | QMessageBox::Cancel, owner);
  if (owner) {
    // A box on its own would open below a window kept above the others, its text and its
    // buttons hidden: it is the owner's dialog, in the owner's layer.
    box.setWindowModality(Qt::WindowModal);
    if (owner->windowFlags() & Qt::WindowStaysOnTopHint) {
      box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
  }
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  // Runs once exec() has shown the box, and so sized it.
  QTimer fit;
  fit.setSingleShot(true);
  QObject::connect(&fit, &QTimer::timeout, &box, [&box, &message] { FitOnScreen(box, message); });
  fit.start(0);
  if (box.exec() != QMessageBox::Ok) {
    std::fflush(nullptr);
    _exit(0);
  }
}

}  // namespace zentrova::gui
