// The engine's one error type. Every failure of the engine (a damaged file, a
// refused lock, a bad expression, a wrong argument) is thrown as an Error whose
// message a user can act on: it names the file, the record or offset, and the
// fault. Nothing in the engine prints, exits or shows a window.
#pragma once

#include <stdexcept>
#include <string>

namespace xbase {

enum class ErrorKind {
  IOError,          // the operating system refused a read, write, open or lock
  Corruption,       // the bytes of a file are not what the format allows
  NotSupported,     // a valid file or request this engine does not handle
  InvalidArgument,  // a caller's value is wrong (field name, width, expression)
  Locked,           // another program holds the table (shared/exclusive clash)
  NotOpen,          // the operation needs an open table
  Cancelled,        // the caller asked a long operation to stop (engine/base/progress.h)
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace xbase
