// The strict JSON reader and the record readers built on it (the options
// record, the job file): no input crashes them, and a job file that reads
// is written back as text that reads the same.
#include <cstdint>
#include <string_view>

#include "common/json_doc.h"
#include "fuzz_check.h"
#include "imap_service/mime/mail_records.h"
#include "schedule_manager/scheduled_job.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto doc = vo::parse_json_document(text)) (void)doc->to_json();
  (void)vo::parse_filter_settings(text, vo::ReadMode{});
  (void)vo::parse_filter_settings(text, vo::ReadMode{true, true});

  if (auto config = vo::parse_schedule_file(text)) {
    const std::string written = vo::schedule_file_text(*config);
    auto again = vo::parse_schedule_file(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(vo::schedule_file_text(*again) == written);
  }
  return 0;
}
