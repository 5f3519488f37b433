// The fixed item that stands for every item of a virtual folder (calendar,
// contacts, tasks, journals) when mail is exported or migrated: the items
// themselves are only counted, each one is sent as this placeholder. The
// export sends the content as it is; the migration wraps it as a message.
#pragma once

#include <array>
#include <string_view>

namespace vo {

struct VirtualPlaceholder {
  std::string_view folder;
  std::string_view subject;   // of the wrapping message
  std::string_view filename;  // of the wrapped attachment
  std::string_view content;
};

inline constexpr std::array<VirtualPlaceholder, 4> kVirtualPlaceholders = {{
    {"virtual_calendar", "Calendar Appointment", "event.ics",
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:Exported Event\r\nEND:VEVENT\r\nEND:VCALENDAR"},
    {"virtual_contacts", "Contact Info", "contact.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Exported Contact\r\nEND:VCARD"},
    {"virtual_tasks", "Task Item", "task.ics",
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nSUMMARY:Exported Task\r\nEND:VTODO\r\nEND:VCALENDAR"},
    {"virtual_journals", "Journal Entry", "note.txt", "Journal Entry Content"},
}};

// nullptr for an identifier that is not a virtual folder with a placeholder.
inline const VirtualPlaceholder* find_virtual_placeholder(std::string_view folder) {
  for (const auto& p : kVirtualPlaceholders)
    if (p.folder == folder) return &p;
  return nullptr;
}

}  // namespace vo
