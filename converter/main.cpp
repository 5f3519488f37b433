// orrivel.exe: the export converter. It reads the export driver's protocol
// on standard input (one JSON object per line: init, convert..., done) and
// writes the messages into the output folder in the chosen format.
//
// Standard output carries its answers, one JSON object per line:
// {"status":"ready"} once it can write, then {"status":"error","message":..}
// or {"status":"warning","message":..} for problems, and
// {"status":"saved","count":n} whenever more messages are in files under
// their final names: the first n messages of the input all are. A message
// that could not be read or written stops that count for good, and after a
// failed write nothing more is written (the disk is full, say), so that a
// later run that starts after the last saved message writes nothing twice.
// It exits with 0 when every message was written, 1 otherwise. The end of
// its input counts as the end of the export, like the done line.
//
// The settings are checked before the ready line: when the first line is
// the init line, the converter prepares the output (format known, folders
// made) and only then answers, "ready" or its error line and exit 1; so a
// refusal reaches the application before it signs in to the account. (The
// driver writes the init line at once, without waiting for "ready".)
#include <gmime/gmime.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/heap/heap_reuse.h"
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

// The writer for an init line; the error is the converter's answer.
vo::Result<std::unique_ptr<orrivel::Writer>> writer_for(const nlohmann::json& msg) {
  orrivel::ExportSettings s;
  s.format = text_member(msg, "format");
  s.output_path = text_member(msg, "outputPath");
  s.folder_name = text_member(msg, "folderName");
  s.naming = text_member(msg, "namingConvention");
  s.combine = bool_member(msg, "combineIntoSingleFile");
  s.split = bool_member(msg, "splitPstMbox");
  auto size = msg.find("splitSizeBytes");
  if (size != msg.end() && size->is_number_unsigned()) s.split_size = size->get<std::uint64_t>();
  return orrivel::make_writer(s);
}

}  // namespace

int main() {
  vo::keep_freed_memory_for_reuse();
  g_mime_init();
  std::ios::sync_with_stdio(false);

  std::unique_ptr<orrivel::Writer> writer;
  bool failed = false;
  bool write_failed = false;
  std::uint64_t received = 0;  // convert lines so far
  std::uint64_t added = 0;     // of them, handed to the writer
  std::optional<std::uint64_t> first_failure;
  std::uint64_t said_saved = 0;
  const auto report_saved = [&] {
    if (!writer) return;
    std::uint64_t saved = added - writer->unsaved();
    if (first_failure) saved = std::min(saved, *first_failure - 1);
    if (saved <= said_saved) return;
    said_saved = saved;
    vo::ojson o;
    o["status"] = "saved";
    o["count"] = saved;
    std::cout << vo::json_text(o) << '\n' << std::flush;
  };
  // One message at a time: `decoded` tells whether its base64 gave `raw`;
  // it is handed to the writer and reported before the next line is used.
  const auto convert = [&](bool decoded, const std::string& raw, const orrivel::SourceFolder& folder) {
    ++received;
    const auto fail = [&](const std::string& text) {
      if (!first_failure) first_failure = received;
      say("error", text);
      failed = true;
    };
    if (write_failed) return;
    if (!writer) return fail("A message arrived before the export settings");
    if (!decoded) return fail("A message arrived in damaged form (invalid base64)");
    if (auto written = writer->add(folder, raw); !written) {
      write_failed = true;
      return fail(written.error_text());
    }
    ++added;
    report_saved();
  };
  bool answered = false;  // the ready line (or the refusal) is out
  orrivel::ReadAhead input(STDIN_FILENO);
  std::string raw;  // a message of a line read the slow way
  while (auto line = input.next()) {
    if (!answered) {
      answered = true;
      auto first =
          line->convert ? nlohmann::json() : nlohmann::json::parse(line->text, nullptr, /*allow_exceptions=*/false);
      if (first.is_object() && text_member(first, "action") == "init") {
        auto made = writer_for(first);
        if (!made) {
          // Nothing can be written: stop at once rather than let the
          // application read the whole mailbox for nothing.
          say("error", made.error_text());
          return 1;
        }
        writer = std::move(made).value();
        say("ready");
        continue;
      }
      say("ready");
    }
    if (line->convert) {
      convert(true, line->raw, {std::move(line->convert->folder), std::move(line->convert->delimiter)});
      continue;
    }
    auto msg = nlohmann::json::parse(line->text, nullptr, /*allow_exceptions=*/false);
    if (!msg.is_object()) {
      say("warning", "Ignored a line that is not a JSON object");
      continue;
    }
    std::string action = text_member(msg, "action");
    if (action == "init") {
      auto made = writer_for(msg);
      if (!made) {
        say("error", made.error_text());
        return 1;
      }
      writer = std::move(made).value();
    } else if (action == "convert") {
      const bool decoded = orrivel::decode_base64(text_member(msg, "emlBase64"), raw);
      convert(decoded, raw, {text_member(msg, "folder"), text_member(msg, "delimiter")});
    } else if (action == "done") {
      break;
    } else {
      say("warning", "Ignored an unknown action: " + action);
    }
  }
  if (!answered) say("ready");  // no input at all: nothing to refuse
  if (writer) {
    if (auto finished = writer->finish(); !finished) {
      say("error", finished.error_text());
      failed = true;
    }
    report_saved();
  }
  return failed ? 1 : 0;
}
