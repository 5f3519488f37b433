// The embedded asset table: every file the windows show (pages, the page
// program, its style sheet, images), built into the executable at build
// time, each kept compressed with brotli (RFC 7932) and decompressed only
// when served. The table is a static array sorted by key; a lookup is a
// binary search over it and builds nothing at run time.
//
// The generator (src/shell/tools/embed_assets.cpp) writes the table from
// the page's build; see there for the generated form.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

struct AssetEntry {
  const char* key;            // request path, begins with "/", exact case
  const unsigned char* data;  // brotli-compressed bytes
  std::size_t size;           // compressed size
  std::size_t plain_size;     // size after decompression
};

class AssetTable {
 public:
  AssetTable() = default;
  // `entries` must be sorted by key (byte order) and outlive the table.
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // Exact lookup (letter case included); nullptr when absent.
  const AssetEntry* find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::span<const AssetEntry> entries_;
};

struct ServedAsset {
  std::string key;           // the entry served
  std::string content_type;  // e.g. "text/html"
  std::string bytes;         // decompressed content
};

// Serves a request path (as it appears in the URL, percent escapes
// included): a trailing "/" is dropped and escapes are decoded; the empty
// path stands for "/index.html"; then the path, path + ".html",
// path + "/index.html" and "/index.html" are tried in this order. A path
// that names nothing gets the main page. Fails only when the table has no
// main page or an entry does not decompress.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The content type of a file from its extension, then from its first bytes.
std::string asset_content_type(std::string_view key, std::string_view bytes);

// Decompresses one entry.
Result<std::string> decompress_asset(const AssetEntry& entry);

}  // namespace vo
