#pragma once

#include <exception>

// The three arithmetic failures of the calculation. what() is the text shown to the user.
class EMathError : public std::exception {
 public:
  const char* what() const noexcept override { return message_; }

 protected:
  explicit EMathError(const char* message) noexcept : message_(message) {}

 private:
  const char* message_;
};

class EZeroDivide final : public EMathError {
 public:
  EZeroDivide() noexcept : EMathError("Floating point division by zero") {}
};

class EInvalidOp final : public EMathError {
 public:
  EInvalidOp() noexcept : EMathError("Invalid floating point operation") {}
};

class EOverflow final : public EMathError {
 public:
  EOverflow() noexcept : EMathError("Floating point overflow") {}
};
