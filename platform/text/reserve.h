// Room made ahead in a string that grows to a size a server's answer decides, under a cap:
// the string's own doubling would reserve, and hold while copying, nearly twice the cap.
#ifndef ZENTROVA_PLATFORM_TEXT_RESERVE_H_
#define ZENTROVA_PLATFORM_TEXT_RESERVE_H_

#include <cstddef>
#include <string>

namespace zentrova::text {

// Makes room in `text` for `needed` bytes in all, doubling its capacity as a string grows,
// but never past `cap` unless `needed` itself is more: then exactly `needed`. Nothing
// changes when the capacity is already enough. Throws only what std::string::reserve does.
void ReserveAtMost(std::string& text, std::size_t needed, std::size_t cap);

}  // namespace zentrova::text

#endif  // ZENTROVA_PLATFORM_TEXT_RESERVE_H_
