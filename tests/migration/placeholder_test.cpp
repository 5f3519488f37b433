/*
 * Pins the exact mail text that virtual_placeholder returns for four virtual folder names, and
 * that two other names give no value. A table loop checks the opening header lines and the
 * attachment tail of each message and leaves what lies between them open.
 */
#include <gtest/gtest.h>

#include "transfer/migration.h"

namespace vo {
namespace {

TEST(VirtualPlaceholder, FixedContentPerFolder) {
  struct Case {
    std::string folder, subject, filename, base64;
  };
  // base64 of the fixed contents (93, 56, 90 and 21 bytes).
  const Case cases[] = {
      {"virtual_calendar", "Calendar Appointment", "event.ics",
       "QkVHSU46VkNBTEVOREFSDQpWRVJTSU9OOjIuMA0KQkVHSU46VkVWRU5UDQpTVU1NQVJZOkV4cG9ydGVkIEV2ZW50DQpFTkQ6VkVWRU5UDQpF"
       "TkQ6VkNBTEVOREFS"},
      {"virtual_contacts", "Contact Info", "contact.vcf",
       "QkVHSU46VkNBUkQNClZFUlNJT046My4wDQpGTjpFeHBvcnRlZCBDb250YWN0DQpFTkQ6VkNBUkQ="},
      {"virtual_tasks", "Task Item", "task.ics",
       "QkVHSU46VkNBTEVOREFSDQpWRVJTSU9OOjIuMA0KQkVHSU46VlRPRE8NClNVTU1BUlk6RXhwb3J0ZWQgVGFzaw0KRU5EOlZUT0RPDQpFTkQ6"
       "VkNBTEVOREFS"},
      {"virtual_journals", "Journal Entry", "note.txt", "Sm91cm5hbCBFbnRyeSBDb250ZW50"},
  };
  for (const auto& c : cases) {
    auto m = virtual_placeholder(c.folder);
    ASSERT_TRUE(m.has_value()) << c.folder;
    EXPECT_TRUE(m->starts_with("Subject: " + c.subject + "\r\nX-Vantorel-Virtual-Type: " + c.folder + "\r\n"));
    // The base64 has to stand on one unbroken line: 93 bytes give 124 characters, past the 76 at
    // which MIME encoders usually wrap, and a wrap would make this search fail.
    EXPECT_NE(m->find("filename=\"" + c.filename + "\"\r\n\r\n" + c.base64 + "\r\n--boundary_v1--"),
              std::string::npos)
        << *m;
  }
  EXPECT_FALSE(virtual_placeholder("virtual_notes").has_value());
  EXPECT_FALSE(virtual_placeholder("INBOX").has_value());
}

}  // namespace
}  // namespace vo
