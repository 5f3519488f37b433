// Result<T>: a value or one error. The system has no error codes: every
// fallible operation answers a human-readable text that wraps the texts of
// the lower layers, and the command layer hands it to the page unchanged.
// Beside the text, an error carries how much broke (its grade and scope),
// for the callers that decide on it: the text is for the user, the grade
// for the code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace vo {

// What answered the failure.
enum class Grade : std::uint8_t {
  Local,    // refused here before anything was sent, or not a server's answer
  No,       // the server refused the command (NO)
  Bad,      // the server did not take the command (BAD)
  Bye,      // the server closed the connection (BYE)
  Lost,     // the connection failed, timed out or could not be made
  SignIn,   // the server refused the account's sign-in
  Stopped,  // the job was stopped while the step waited
};

// How much the failure takes with it: one message, one folder, or the
// whole account (its connection). Unknown where the layer that saw it
// cannot tell; the caller that knows the command sets it (at_scope).
enum class Scope : std::uint8_t { Unknown, Message, Folder, Account };

struct Error {
  std::string text;
  Grade grade = Grade::Local;
  Scope scope = Scope::Unknown;
  explicit Error(std::string t) : text(std::move(t)) {}
  Error(std::string t, Grade g, Scope s) : text(std::move(t)), grade(g), scope(s) {}

  // Whether the same step may succeed on a new connection: a lost or
  // closed connection, not an answer the server gave on purpose.
  bool temporary() const { return grade == Grade::Lost || grade == Grade::Bye; }
  // The same failure worded by a caller that wraps the text.
  Error reworded(std::string t) const { return Error(std::move(t), grade, scope); }
  // The same failure with its scope, when no lower layer set one.
  Error at_scope(Scope s) const { return Error(text, grade, scope == Scope::Unknown ? s : scope); }
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }
  const std::string& error_text() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }
  const std::string& error_text() const { return error_.text; }

 private:
  Error error_{""};
  bool ok_ = true;
};

inline Result<void> success() { return {}; }

}  // namespace vo
