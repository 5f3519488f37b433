// orrivel.exe: the export converter. It reads the export driver's protocol
// on standard input (one JSON object per line: init, convert..., done) and
// writes the messages into the output folder in the chosen format.
//
// Standard output carries its answers, one JSON object per line:
// {"status":"ready"} once it can read, then {"status":"error","message":..}
// or {"status":"warning","message":..} for problems. It exits with 0 when
// every message was written, 1 otherwise. The end of its input counts as
// the end of the export, like the done line.
#include <gmime/gmime.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "writers.h"

namespace {

void say(const std::string& status, const std::string& message = {}) {
  vo::ojson o;
  o["status"] = status;
  if (!message.empty()) o["message"] = message;
  std::cout << vo::json_text(o) << '\n' << std::flush;
}

bool decode_base64(const std::string& text, std::string& out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return false;
  out.clear();
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = value(c)) < 0) {
        return false;
      }
    }
    unsigned n = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                 (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out += static_cast<char>((n >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return true;
}

std::string text_member(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_member(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

int main() {
  g_mime_init();
  std::ios::sync_with_stdio(false);
  say("ready");

  std::unique_ptr<orrivel::Writer> writer;
  bool failed = false;
  std::string line, raw;
  while (std::getline(std::cin, line)) {
    auto msg = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!msg.is_object()) {
      say("warning", "Ignored a line that is not a JSON object");
      continue;
    }
    std::string action = text_member(msg, "action");
    if (action == "init") {
      orrivel::ExportSettings s;
      s.format = text_member(msg, "format");
      s.output_path = text_member(msg, "outputPath");
      s.folder_name = text_member(msg, "folderName");
      s.naming = text_member(msg, "namingConvention");
      s.combine = bool_member(msg, "combineIntoSingleFile");
      s.split = bool_member(msg, "splitPstMbox");
      auto size = msg.find("splitSizeBytes");
      if (size != msg.end() && size->is_number_unsigned()) s.split_size = size->get<std::uint64_t>();
      auto made = orrivel::make_writer(s);
      if (!made) {
        // Nothing can be written: stop at once rather than let the
        // application read the whole mailbox for nothing.
        say("error", made.error_text());
        return 1;
      }
      writer = std::move(made).value();
    } else if (action == "convert") {
      if (!writer) {
        say("error", "A message arrived before the export settings");
        failed = true;
        continue;
      }
      if (!decode_base64(text_member(msg, "emlBase64"), raw)) {
        say("error", "A message arrived in damaged form (invalid base64)");
        failed = true;
        continue;
      }
      if (auto added = writer->add(text_member(msg, "folder"), raw); !added) {
        say("error", added.error_text());
        failed = true;
      }
    } else if (action == "done") {
      break;
    } else {
      say("warning", "Ignored an unknown action: " + action);
    }
  }
  if (writer) {
    if (auto finished = writer->finish(); !finished) {
      say("error", finished.error_text());
      failed = true;
    }
  }
  return failed ? 1 : 0;
}
