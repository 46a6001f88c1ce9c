// Expected-style result for I/O: a value or the std::error_code that prevented it.
#pragma once

#include <cerrno>
#include <system_error>
#include <utility>
#include <variant>

namespace tavsrv::net {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(std::error_code error) : state_(error) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  std::error_code error() const { return ok() ? std::error_code{} : std::get<std::error_code>(state_); }

 private:
  std::variant<T, std::error_code> state_;
};

struct Done {};
using Status = Result<Done>;

inline std::error_code last_error() { return {errno, std::system_category()}; }
inline std::error_code make_error(int code) { return {code, std::system_category()}; }

// "Would block" and "timed out": the two kinds every receive loop treats as an empty poll.
inline bool is_timeout(std::error_code error) {
  return error == std::errc::resource_unavailable_try_again || error == std::errc::operation_would_block ||
         error == std::errc::timed_out;
}

// A poll cut short by a signal is retried like a timeout.
inline bool is_empty_poll(std::error_code error) { return is_timeout(error) || error == std::errc::interrupted; }

}  // namespace tavsrv::net
