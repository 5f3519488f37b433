/*
 * Answers a request path with a decompressed embedded file and its content type. serve_asset
 * decodes the path, tries a short list of keys in the sorted table, unpacks the first entry found,
 * and only then picks the type, because a key without a known extension is judged by its plain
 * bytes. Nothing is cached: each request decompresses its entry again.
 */
#include "app/assets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <brotli/decode.h>

namespace vo {
namespace {

// The -1 for a character that is no hex digit is what percent_decode tests before it treats a "%"
// as an escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A dot before the last slash belongs to a directory: "/v1.2/app" has no extension, while
// "/a/Logo.PNG" gives "png".
std::string lower_extension(std::string_view key) {
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(key.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Only the text is lowered, so the prefix must be given in lower case or it can never match.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  // lower_bound gives the first key not less than the one asked for, which may be a different key
  // or the end, so equality is still checked.
  if (it == entries_.end() || std::string_view(it->key) != key) return nullptr;
  return &*it;
}

// Decodes in a single pass, so the result of one escape is never decoded again: "%2541" becomes
// "%41", not "A".
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string asset_content_type(std::string_view key, std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kByExtension = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"json", "application/json"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain"},
  }};
  const std::string ext = lower_extension(key);
  for (const auto& [e, type] : kByExtension)
    if (e == ext) return std::string(type);
  // No known extension: look at the content.
  if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  // Skips leading white space. When there is nothing else, find_first_not_of gives npos; the min
  // turns that into the size, so substr yields an empty view instead of throwing.
  auto body = bytes.substr(std::min(bytes.find_first_not_of(" \t\r\n"), bytes.size()));
  if (starts_with_ci(body, "<!doctype html") || starts_with_ci(body, "<html")) return "text/html";
  // An XML declaration alone does not prove an SVG, so the whole content is then searched for the
  // tag.
  if (starts_with_ci(body, "<svg") || (starts_with_ci(body, "<?xml") && bytes.find("<svg") != std::string_view::npos))
    return "image/svg+xml";
  return "application/octet-stream";
}

Result<std::string> decompress_asset(const AssetEntry& entry) {
  std::string out(entry.plain_size, '\0');
  // Goes in as the room available and comes back as the bytes written; a result shorter than
  // plain_size is refused too.
  std::size_t decoded = out.size();
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  if (BrotliDecoderDecompress(entry.size, entry.data, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != entry.plain_size)
    return Error(std::string("embedded asset ") + entry.key + " does not decompress");
  return out;
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  // Removes one slash before decoding, so "/" becomes the empty path, while a trailing "%2F"
  // survives as a slash.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);

  const AssetEntry* entry = nullptr;
  if (path.empty()) {
    entry = table.find("/index.html");
  } else {
    // For "/about" this tries "/about", "/about.html", "/about/index.html" and "/index.html"; the
    // order lets an exact file win over a page of the same name.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
      entry = table.find(candidate);
      if (entry != nullptr) break;
    }
  }
  if (entry == nullptr) return Error("the embedded assets hold no main page");
  auto bytes = decompress_asset(*entry);
  if (!bytes) return bytes.error();
  ServedAsset served;
  served.key = entry->key;
  // Must come before the next line, which moves the bytes away.
  served.content_type = asset_content_type(served.key, *bytes);
  served.bytes = std::move(bytes).value();
  return served;
}

}  // namespace vo
