/*
 * Turns a command's JSON arguments into typed values and throws ArgError at the first one that is
 * missing or mistyped. Mandatory values go through read, which finds the key with required and
 * turns the JSON reader's ReadError into an error naming both key and command. Optional texts
 * bypass that lookup. The two methods that build an ImapClient chain these calls, so a bad
 * argument never yields a half-filled client.
 */
#include "app/args.h"

namespace vo {

void ArgReader::fail(const std::string& key, const std::string& what) const {
  throw ArgError("invalid args `" + key + "` for command `" + command_ + "`: " + what);
}

// Arguments that are not a JSON object count as having no keys, so a mandatory read reports its
// key as missing.
const JsonNode& ArgReader::required(const std::string& key) const {
  const JsonNode* v = args_.is_object() ? args_.find(key) : nullptr;
  if (v == nullptr) fail(key, "command " + command_ + " missing required key " + key);
  return *v;
}

template <typename F>
auto ArgReader::read(const std::string& key, F&& f) const {
  const JsonNode& v = required(key);
  try {
    return f(v);
  } catch (const ReadError& e) {
    fail(key, e.what());
  }
}

std::string ArgReader::text(const std::string& key) const {
  return read(key, [&](const JsonNode& v) { return reader_.string(v); });
}

// An absent key goes to the reader as a null pointer instead of failing here; only a ReadError
// becomes an ArgError.
std::optional<std::string> ArgReader::optional_text(const std::string& key) const {
  const JsonNode* v = args_.is_object() ? args_.find(key) : nullptr;
  try {
    return reader_.optional_string(v);
  } catch (const ReadError& e) {
    fail(key, e.what());
  }
}

bool ArgReader::boolean(const std::string& key) const {
  return read(key, [&](const JsonNode& v) { return reader_.boolean(v); });
}

std::uint16_t ArgReader::u16(const std::string& key) const {
  return read(key, [&](const JsonNode& v) { return reader_.u16(v); });
}

std::uint32_t ArgReader::u32(const std::string& key) const {
  return read(key, [&](const JsonNode& v) { return reader_.u32(v); });
}

std::vector<std::string> ArgReader::text_list(const std::string& key) const {
  return read(key, [&](const JsonNode& v) { return reader_.string_list(v); });
}

FilterSettings ArgReader::filters(const std::string& key) const {
  return read(key, [&](const JsonNode& v) { return read_filter_settings(reader_, v); });
}

// The reading order decides which error shows: with port and pass both absent, the message names
// port.
ImapClient ArgReader::connection() const {
  ImapClient c;
  c.host = text("server");
  c.port = u16("port");
  c.username = text("user");
  c.password = text("pass");
  c.use_ssl = boolean("useSsl");
  c.tenant_id = optional_text("tenantId");
  c.client_id = optional_text("clientId");
  c.client_secret = optional_text("clientSecret");
  return c;
}

// With prefix "source" the SSL key is sourceSsl, not sourceUseSsl as the name in connection might
// suggest.
ImapClient ArgReader::account(const std::string& prefix) const {
  ImapClient c;
  c.host = text(prefix + "Server");
  c.port = u16(prefix + "Port");
  c.username = text(prefix + "User");
  c.password = text(prefix + "Pass");
  c.use_ssl = boolean(prefix + "Ssl");
  c.tenant_id = optional_text(prefix + "TenantId");
  c.client_id = optional_text(prefix + "ClientId");
  c.client_secret = optional_text(prefix + "ClientSecret");
  c.refresh_token = optional_text(prefix + "RefreshToken");
  return c;
}

}  // namespace vo
