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
#include "protocol.h"
#include "writers.h"

namespace {

void say(const std::string& status, const std::string& message = {}) {
  vo::ojson o;
  o["status"] = status;
  if (!message.empty()) o["message"] = message;
  std::cout << vo::json_text(o) << '\n' << std::flush;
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
  // One message at a time: decoded into `raw`, handed to the writer, and
  // reported before the next line is read.
  const auto convert = [&](std::string_view base64, const std::string& folder) {
    if (!writer) {
      say("error", "A message arrived before the export settings");
      failed = true;
      return;
    }
    if (!orrivel::decode_base64(base64, raw)) {
      say("error", "A message arrived in damaged form (invalid base64)");
      failed = true;
      return;
    }
    if (auto added = writer->add(folder, raw); !added) {
      say("error", added.error_text());
      failed = true;
    }
  };
  while (std::getline(std::cin, line)) {
    if (auto fast = orrivel::read_convert_line(line)) {
      convert(fast->base64, fast->folder);
      continue;
    }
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
      convert(text_member(msg, "emlBase64"), text_member(msg, "folder"));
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
