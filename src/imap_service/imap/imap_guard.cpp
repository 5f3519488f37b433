/*
 * Screens outside text for bytes that would break an IMAP command, quotes it, and compares
 * protocol words. Both checks share refuse_bytes and differ in the bytes they forbid.
 */
#include "imap_service/imap/imap_guard.h"

#include <string>

namespace vo {

namespace {

Result<void> refuse_bytes(std::string_view what, std::string_view text, std::string_view forbidden,
                          std::string_view names) {
  if (text.find_first_of(forbidden) == std::string_view::npos) return success();
  return Error(std::string(what) + " contains " + std::string(names) +
               ", which cannot be sent to the server");
}

}  // namespace

// The text a"b comes out as "a\"b", and an empty text as a pair of quotes.
std::string imap_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

Result<void> check_command_text(std::string_view what, std::string_view text) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL in the set; read as a C string, the set would end before it.
  return refuse_bytes(what, text, "\r\n\0"sv, "a carriage return, line feed or NUL byte");
}

Result<void> check_xoauth2_text(std::string_view what, std::string_view text) {
  using namespace std::string_view_literals;
  return refuse_bytes(what, text, "\r\n\0\x01"sv, "a carriage return, line feed, NUL or 0x01 byte");
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z by hand, so the locale has no say and other bytes must match exactly.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace vo
