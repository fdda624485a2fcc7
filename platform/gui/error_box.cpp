#include "platform/gui/error_box.h"

#include <unistd.h>

#include <QMessageBox>
#include <cstdio>

namespace zentrova::gui {

std::string ErrorBoxText(const std::string& message) {
  std::string text = message;
  if (text.empty() || text.back() != '.') text += '.';
  text += "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
  return text;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts `text` with a byte from 0x80
// up; 0 when there is none (a stray or overlong byte, a surrogate, a cut-off sequence).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte, narrower for some lead bytes
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string TerminalText(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size();) {
    const auto byte = static_cast<unsigned char>(message[i]);
    if (byte == '\t' || byte == '\n' ||
        (byte == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ||
        (byte >= 0x20 && byte < 0x7F)) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? Utf8SequenceLength(message.substr(i)) : 0;
    // U+0080 to U+009F, written C2 80 to C2 9F, are the C1 control characters.
    const bool c1_control =
        length == 2 && byte == 0xC2 && static_cast<unsigned char>(message[i + 1]) < 0xA0;
    if (length == 0 || c1_control) {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    out.append(message.substr(i, length));
    i += length;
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
