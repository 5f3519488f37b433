// The MIME walk over any bytes: the header row of a message page, the
// bodies and attachment list of the preview, the attachment search. Every
// input reads as some message, everything that comes out is text the page
// can take as JSON, and every attachment the list names can be fetched by
// that name.
#include <cstdint>
#include <string_view>

#include "common/json_text.h"
#include "fuzz_check.h"
#include "imap_service/mime/mime_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);

  auto headers = vo::parse_headers(raw);
  FUZZ_CHECK(headers.ok());
  for (const auto& h : *headers) FUZZ_CHECK(vo::valid_utf8(h.value) == h.value);
  (void)vo::first_header(*headers, "subject");

  auto details = vo::parse_parts(raw);
  FUZZ_CHECK(details.ok());
  (void)vo::to_json(*details).dump();  // throws (and so fails) on text that is not UTF-8

  int looked = 0;
  for (const auto& a : details->attachments) {
    if (a.filename == "unnamed_attachment" || ++looked > 3) continue;
    auto found = vo::find_attachment(raw, a.filename);
    FUZZ_CHECK(found.ok() && found->has_value());
  }
  return 0;
}
