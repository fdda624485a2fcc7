#include "platform/gui/error_box.h"

#include <unistd.h>

#include <QMessageBox>
#include <cstdio>
#include <optional>

#include "platform/gui/utf8.h"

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
  return code == 0x0085 || code == 0x061C || code == 0x200E || code == 0x200F || code == 0x2028 ||
         code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string LayoutControlsEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<Utf8Char> c = DecodeUtf8(text.substr(i));
    const std::size_t length = c ? c->length : 1;
    if (c && ReordersOrBreaksText(c->code)) {
      out += "\\u";
      for (int shift : {12, 8, 4, 0}) out += kHex[(c->code >> shift) & 0x0F];
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string TerminalText(std::string_view message) {
  const std::string text = LayoutControlsEscaped(message);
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
    const std::optional<Utf8Char> c = byte >= 0x80 ? DecodeUtf8(text.substr(i)) : std::nullopt;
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
  if (box.exec() != QMessageBox::Ok) {
    std::fflush(nullptr);
    _exit(0);
  }
}

}  // namespace zentrova::gui
