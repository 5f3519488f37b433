/*
 * Turns the configuration text into an AppConfiguration and answers lookups on the result.
 * parse_app_config builds a JSON tree, and read_config walks it, passing nested nodes to one
 * reader per type. The struct readers first refuse unknown keys, then let read_struct hand over
 * each value with its field index. Reading errors travel up as ReadError and become an Error
 * result only in parse_app_config, so the readers in between return plain values. The URL helpers
 * depend on the origin check that ends read_config.
 */
#include "app/app_config.h"

#include <array>
#include <span>

#include "common/json_doc.h"
#include "common/struct_reader.h"

namespace vo {
namespace {

// read_struct skips keys it does not know; a configuration should not.
void refuse_unknown(const JsonReader& r, const JsonNode& n, std::span<const std::string_view> fields) {
  // A node of another type is left to the step that follows; in read_named_texts that is
  // read_page_settings, which asks for a map.
  if (!n.is_object()) return;
  for (std::size_t i = 0; i < n.members.size(); ++i) {
    const auto& key = n.members[i].first;
    bool known = false;
    for (auto f : fields) known = known || f == key;
    // key_ends runs parallel to members, so the same index gives the position of the offending
    // key.
    if (!known) r.fail("unknown field `" + key + "`", n.key_ends[i]);
  }
}

// An explicit null gives the same result as the member's default, no limit. A 0 is not treated as
// null.
std::optional<std::uint32_t> optional_u32(const JsonReader& r, const JsonNode& v) {
  if (v.is_null()) return std::nullopt;
  return r.u32(v);
}

WindowSettings read_window(const JsonReader& r, const JsonNode& n) {
  // The index in kFields is also the index in kRequired and the case number below: "minWidth" is
  // 5, kRequired[5] is false and case 5 fills min_width. A field inserted in the middle shifts all
  // three.
  static constexpr std::array<std::string_view, 14> kFields = {
      "label",     "page",      "title",     "width",       "height",      "minWidth",     "minHeight",
      "maxWidth",  "maxHeight", "resizable", "visible",     "decorations", "transparent",  "alwaysOnTop"};
  // Only label to height are required; the others keep the defaults of WindowSettings, such as
  // resizable = true.
  static constexpr std::array<bool, 14> kRequired = {true, true,  true,  true,  true,  false, false,
                                                     false, false, false, false, false, false, false};
  refuse_unknown(r, n, kFields);
  WindowSettings w;
  r.read_struct(n, "WindowSettings", kFields, kRequired, [&](std::size_t field, const JsonNode& v) {
    switch (field) {
      case 0: w.label = r.string(v); break;
      case 1: w.page = r.string(v); break;
      case 2: w.title = r.string(v); break;
      case 3: w.width = r.u32(v); break;
      case 4: w.height = r.u32(v); break;
      case 5: w.min_width = optional_u32(r, v); break;
      case 6: w.min_height = optional_u32(r, v); break;
      case 7: w.max_width = optional_u32(r, v); break;
      case 8: w.max_height = optional_u32(r, v); break;
      case 9: w.resizable = r.boolean(v); break;
      case 10: w.visible = r.boolean(v); break;
      case 11: w.decorations = r.boolean(v); break;
      case 12: w.transparent = r.boolean(v); break;
      case 13: w.always_on_top = r.boolean(v); break;
      default: break;
    }
  });
  return w;
}

PageGrant read_grant(const JsonReader& r, const JsonNode& n) {
  static constexpr std::array<std::string_view, 3> kFields = {"operation", "windows", "allow"};
  // Without "allow" the list stays empty, which means the operation has no list of its own.
  static constexpr std::array<bool, 3> kRequired = {true, true, false};
  refuse_unknown(r, n, kFields);
  PageGrant g;
  r.read_struct(n, "PageGrant", kFields, kRequired, [&](std::size_t field, const JsonNode& v) {
    switch (field) {
      case 0: g.operation = r.string(v); break;
      case 1: g.windows = r.string_list(v); break;
      case 2: g.allow = r.string_list(v); break;
      default: break;
    }
  });
  return g;
}

ServiceScope read_scope(const JsonReader& r, const JsonNode& n) {
  static constexpr std::array<std::string_view, 2> kFields = {"service", "allow"};
  // Unlike in a grant, "allow" is required here, so a scope without a list is refused.
  static constexpr std::array<bool, 2> kRequired = {true, true};
  refuse_unknown(r, n, kFields);
  ServiceScope s;
  r.read_struct(n, "ServiceScope", kFields, kRequired, [&](std::size_t field, const JsonNode& v) {
    if (field == 0) s.service = r.string(v);
    if (field == 1) s.allow = r.string_list(v);
  });
  return s;
}

// Keeps the order of the array, which makes the windows' creation order that of the text. An empty
// array gives an empty vector, and one bad element fails the whole read.
template <typename T, typename F>
std::vector<T> read_list(const JsonReader& r, const JsonNode& n, F&& read_one) {
  if (!n.is_array()) r.invalid_type(n, "a sequence");
  std::vector<T> out;
  for (const auto& item : n.items) out.push_back(read_one(r, item));
  return out;
}

std::vector<std::pair<std::string, std::string>> read_page_settings(const JsonReader& r, const JsonNode& n) {
  if (!n.is_object()) r.invalid_type(n, "a map");
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : n.members) out.emplace_back(key, r.string(value));
  return out;
}

// A map of texts whose keys are `fields`; with `all_required` each must be given.
std::vector<std::pair<std::string, std::string>> read_named_texts(const JsonReader& r, const JsonNode& n,
                                                                  std::span<const std::string_view> fields,
                                                                  bool all_required) {
  refuse_unknown(r, n, fields);
  auto out = read_page_settings(r, n);
  if (all_required) {
    for (auto field : fields) {
      bool given = false;
      // Only the key is compared, so a setting given as an empty text counts as given.
      for (const auto& entry : out) given = given || entry.first == field;
      if (!given) r.fail("missing field `" + std::string(field) + "`", n.start);
    }
  }
  return out;
}

AppConfiguration read_config(const JsonReader& r, const JsonNode& n) {
  static constexpr std::array<std::string_view, 13> kFields = {
      "productName", "version", "identifier", "description",   "pageOrigin", "deepLinkScheme", "icon",
      "windows",     "grants",  "serviceScopes", "page",       "oauth",      "providerUrls"};
  static constexpr std::array<bool, 13> kRequired = {true, true, true,  true,  true,  true, true,
                                                     true, true, false, false, false, false};
  refuse_unknown(r, n, kFields);
  AppConfiguration c;
  r.read_struct(n, "AppConfiguration", kFields, kRequired, [&](std::size_t field, const JsonNode& v) {
    switch (field) {
      case 0: c.product_name = r.string(v); break;
      case 1: c.version = r.string(v); break;
      case 2: c.identifier = r.string(v); break;
      case 3: c.description = r.string(v); break;
      case 4: c.page_origin = r.string(v); break;
      case 5: c.deep_link_scheme = r.string(v); break;
      case 6: c.icon = r.string(v); break;
      case 7: c.windows = read_list<WindowSettings>(r, v, read_window); break;
      case 8: c.grants = read_list<PageGrant>(r, v, read_grant); break;
      case 9: c.service_scopes = read_list<ServiceScope>(r, v, read_scope); break;
      case 10: c.page_settings = read_page_settings(r, v); break;
      case 11: c.oauth_settings = read_named_texts(r, v, kOAuthSettingNames, false); break;
      // The two groups differ: any OAuth name may be left out, but "providerUrls", once present,
      // must hold every name. Leaving out the whole group skips that check and leaves
      // provider_urls empty.
      case 12: c.provider_urls = read_named_texts(r, v, kProviderUrlNames, true); break;
      default: break;
    }
  });
  auto sep = c.page_origin.find("://");
  if (sep == std::string::npos || sep == 0 || sep + 3 >= c.page_origin.size() ||
      c.page_origin.find('/', sep + 3) != std::string::npos)
    r.fail("invalid pageOrigin `" + c.page_origin + "`, expected scheme://host", n.start);
  return c;
}

}  // namespace

// The first match wins, and null means no such label. The pointer refers into the vector, so it
// holds only while this configuration lives and its windows are unchanged.
const WindowSettings* AppConfiguration::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

const PageGrant* AppConfiguration::grant(std::string_view operation) const {
  for (const auto& g : grants)
    if (g.operation == operation) return &g;
  return nullptr;
}

const ServiceScope* AppConfiguration::service_scope(std::string_view service) const {
  for (const auto& s : service_scopes)
    if (s.service == service) return &s;
  return nullptr;
}

std::string AppConfiguration::page_scheme() const { return page_origin.substr(0, page_origin.find("://")); }

// Needs an origin that passed read_config: without "://" the sum wraps around and no longer marks
// the start of a host.
std::string AppConfiguration::page_host() const { return page_origin.substr(page_origin.find("://") + 3); }

std::string AppConfiguration::page_url(const WindowSettings& w) const { return page_origin + "/" + w.page; }

Result<AppConfiguration> parse_app_config(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return doc.error();
  try {
    return read_config(JsonReader(ReadMode{.positions = true, .duplicates = true}), *doc);
  } catch (const ReadError& e) {
    // Only ReadError is turned into a result here; other exceptions, such as a failed allocation,
    // pass through to the caller.
    return Error(e.what());
  }
}

}  // namespace vo
