// Where the response reader gets its bytes from. The socket is one implementation; tests
// feed canned bytes through others, split wherever they like.
#ifndef ZENTROVA_PLATFORM_HTTP_BYTE_SOURCE_H_
#define ZENTROVA_PLATFORM_HTTP_BYTE_SOURCE_H_

#include <cstddef>

namespace zentrova::http {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Blocks until at least one byte has arrived and copies up to `size` bytes to `buffer`.
  // Returns 0 once the peer has closed its side. Throws an EIdException (http_errors.h)
  // when the transport fails or times out.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;

  // Waits at most `timeout_ms` for Read to have something to return (bytes or the end).
  // Returns false when nothing came in time.
  virtual bool WaitReadable(int timeout_ms) = 0;
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_BYTE_SOURCE_H_
