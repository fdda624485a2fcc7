// Errors raised by the HTTP client. what() is the exact text the user is shown.
#ifndef ZENTROVA_PLATFORM_HTTP_HTTP_ERRORS_H_
#define ZENTROVA_PLATFORM_HTTP_HTTP_ERRORS_H_

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zentrova::http {

class EIdException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EIdIOHandlerPropInvalid : public EIdException {
 public:
  EIdIOHandlerPropInvalid() : EIdException("IOHandler value is not valid") {}
};

class EIdUnknownProtocol : public EIdException {
 public:
  EIdUnknownProtocol() : EIdException("Unknown Protocol") {}
};

class EIdHostRequired : public EIdException {
 public:
  EIdHostRequired() : EIdException("") {}
};

class EIdResolveError : public EIdException {
 public:
  using EIdException::EIdException;
};

class EIdSocketError : public EIdException {
 public:
  // "Socket Error # N" CR LF and the system's description of N with a full stop.
  explicit EIdSocketError(int error_number);
  int ErrorCode() const { return error_number_; }

 private:
  int error_number_;
};

class EIdConnClosedGracefully : public EIdException {
 public:
  EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};

class EIdReadLnMaxLineLengthExceeded : public EIdException {
 public:
  EIdReadLnMaxLineLengthExceeded() : EIdException("Max line length exceeded.") {}
};

class EIdConnectTimeout : public EIdException {
 public:
  EIdConnectTimeout() : EIdException("Connect timed out.") {}
};

class EIdReadTimeout : public EIdException {
 public:
  EIdReadTimeout() : EIdException("Read timed out.") {}
};

// The server took in nothing of a request for as long as a read may wait.
class EIdWriteTimeout : public EIdException {
 public:
  EIdWriteTimeout() : EIdException("Write timed out.") {}
};

// The secure connection of an https URL could not be made or broke: an untrusted,
// expired or foreign certificate, a server that does not speak TLS 1.2 or newer, a close
// during the handshake. The message says what to check.
class ETlsError : public EIdException {
 public:
  using EIdException::EIdException;
};

// An answer went past one of the reader's size limits (response_reader.h); the message
// names the limit.
class EResponseTooLarge : public EIdException {
 public:
  using EIdException::EIdException;
};

// A limit's size for its message, in the largest unit it is a whole number of: "64 MiB".
std::string SizeText(std::size_t bytes);

// The server sent more interim (1xx) answers before its real one than the client skips
// (idhttp.h).
class ETooManyInterimResponses : public EIdException {
 public:
  explicit ETooManyInterimResponses(int limit)
      : EIdException("Too many interim responses: the server sent over the limit of " +
                     std::to_string(limit) + " before its answer.") {}
};

// The whole check (every request, connection and handshake) ran past its deadline
// (idhttp.h).
class ECheckTimedOut : public EIdException {
 public:
  explicit ECheckTimedOut(int seconds)
      : EIdException("Update check timed out: the server took longer than the limit of " +
                     std::to_string(seconds) + " seconds for the whole check.") {}
};

// A final status outside 200-299: the message is the status line as received.
class EIdHTTPProtocolException : public EIdException {
 public:
  EIdHTTPProtocolException(const std::string& status_line, int code, std::string error_body)
      : EIdException(status_line), code_(code), error_body_(std::move(error_body)) {}
  int ErrorCode() const { return code_; }
  const std::string& ErrorMessage() const { return error_body_; }

 private:
  int code_;
  std::string error_body_;
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_HTTP_ERRORS_H_
