// The converter's reading of one input line. The direct reading of the
// driver's convert line answers what the general JSON reading answers; the
// message's header fields read from its header block alone are those of
// the whole message; and every name the converter makes from the line's
// text (folder levels, message names) is one safe path component.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "folder_names.h"
#include "fuzz_check.h"
#include "imap_service/mime/mime_parts.h"
#include "message_info.h"
#include "output_files.h"
#include "protocol.h"
#include "writers.h"

namespace {

std::string text_member(const nlohmann::json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void check_component(const std::string& c) {
  FUZZ_CHECK(!c.empty() && c != "." && c != ".." && c.size() <= 120);
  FUZZ_CHECK(c.find_first_of(std::string("/\\\0", 3)) == std::string::npos);
  FUZZ_CHECK(vo::valid_utf8(c) == c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);

  auto general = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  std::string direct_raw, general_raw;
  auto direct = orrivel::read_convert_line(line, direct_raw);
  if (direct) {
    FUZZ_CHECK(text_member(general, "action") == "convert");
    FUZZ_CHECK(orrivel::decode_base64(text_member(general, "emlBase64"), general_raw) && general_raw == direct_raw);
    FUZZ_CHECK(direct->folder == text_member(general, "folder"));
    FUZZ_CHECK(direct->delimiter == text_member(general, "delimiter"));
  }
  const std::string folder = direct ? direct->folder : text_member(general, "folder");
  const std::string delimiter = direct ? direct->delimiter : text_member(general, "delimiter");

  // The message: the decoded base64 when there is some, else the line's
  // own bytes, so arbitrary input reaches the message reading too.
  std::string raw = direct ? direct_raw : std::string();
  if ((!direct && !orrivel::decode_base64(text_member(general, "emlBase64"), raw)) || raw.empty()) raw = line;
  orrivel::MessageInfo quick = orrivel::read_message(raw, orrivel::ReadDepth::Headers);
  auto whole = vo::parse_headers(raw);
  FUZZ_CHECK(whole.ok());
  FUZZ_CHECK(quick.subject == vo::first_header(*whole, "subject").value_or(""));
  FUZZ_CHECK(quick.from == vo::first_header(*whole, "from").value_or(""));
  FUZZ_CHECK(quick.date == vo::first_header(*whole, "date").value_or(""));
  for (const char* naming : {"Original", "From_Subject_Date"}) check_component(orrivel::message_name(quick, naming));

  orrivel::FolderPath path = orrivel::folder_path(folder, delimiter);
  FUZZ_CHECK(!path.keys.empty() && path.keys.size() == path.names.size() && path.keys.back() == folder);
  for (const auto& name : path.names) check_component(orrivel::safe_component(name, "Folder"));
  return 0;
}
