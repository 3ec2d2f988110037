#pragma once

#include <stdexcept>
#include <string>

// The project's exception hierarchy. Messages are the English texts users and logs see.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EStreamError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class ERangeError : public Exception {
  using Exception::Exception;
};
class EConvertError : public Exception {
  using Exception::Exception;
};
class EArgumentError : public Exception {
  using Exception::Exception;
};
class EInvalidOperation : public Exception {
  using Exception::Exception;
};
// A broken invariant inside a file or a reply: reported as an error instead of stopping the
// program.
class EAssertionFailed : public Exception {
  using Exception::Exception;
};
// A silent cancellation of the running work.
class EAbort : public Exception {
  using Exception::Exception;
};
class EOSError : public Exception {
  using Exception::Exception;
};
