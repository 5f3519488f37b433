// Reads one command's arguments by key, in the order the command lists
// them. The first missing or mistyped argument ends the request with
//   invalid args `{key}` for command `{command}`: {what}
// where {what} is "command {command} missing required key {key}" or the
// JSON reader's description of the mismatch.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "common/struct_reader.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArgReader {
 public:
  ArgReader(std::string command, const JsonNode& args) : command_(std::move(command)), args_(args) {}

  std::string text(const std::string& key) const;
  std::optional<std::string> optional_text(const std::string& key) const;
  bool boolean(const std::string& key) const;
  std::uint16_t u16(const std::string& key) const;
  std::uint32_t u32(const std::string& key) const;
  std::vector<std::string> text_list(const std::string& key) const;
  FilterSettings filters(const std::string& key) const;
  // The raw value of a required key, for records with their own reader.
  const JsonNode& required(const std::string& key) const;

  // The eight connection keys of the account commands: server, port, user,
  // pass, useSsl, tenantId, clientId, clientSecret.
  ImapClient connection() const;
  // The nine keys of a job's account with this prefix ("source", "target"):
  // {prefix}Server, Port, User, Pass, Ssl, TenantId, ClientId,
  // ClientSecret, RefreshToken.
  ImapClient account(const std::string& prefix) const;

  [[noreturn]] void fail(const std::string& key, const std::string& what) const;

 private:
  template <typename F>
  auto read(const std::string& key, F&& f) const;

  std::string command_;
  const JsonNode& args_;
  JsonReader reader_;
};

}  // namespace vo
