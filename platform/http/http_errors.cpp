#include "platform/http/http_errors.h"

#include <locale.h>
#include <string.h>

#include <string>

namespace zentrova::http {
namespace {

// The system's description of an error number, always in English: the GUI library sets
// the user's locale, but these texts must read the same everywhere.
std::string Describe(int error_number) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const char* text =
      c_locale != nullptr ? strerror_l(error_number, c_locale) : strerror(error_number);
  return std::string(text) + ".";
}

}  // namespace

EIdSocketError::EIdSocketError(int error_number)
    : EIdException("Socket Error # " + std::to_string(error_number) + "\r\n" +
                   Describe(error_number)),
      error_number_(error_number) {}

std::string SizeText(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace zentrova::http
