// The one gate for outside text that goes into an IMAP command line.
//
// libetpan writes quoted strings byte for byte: it escapes `"` and `\` but
// sends CR and LF raw, so a mailbox name, search value, flag, user name or
// password carrying a line break would end the command early and let the
// rest of the text run as a second command of ours (for example a DELETE of
// another mailbox). libetpan also takes C strings, so a NUL would silently
// cut the text short. Every command family calls these checks on each text
// it passes to libetpan, before anything of the command is written.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

// Refuses CR, LF and NUL. `what` names the text for the error ("password",
// "mailbox name", "search value"); the text itself never appears in the
// error, since it may be a secret.
Result<void> check_command_text(std::string_view what, std::string_view text);

// For the parts of the XOAUTH2 string (user and access token), where 0x01
// separates the fields: refuses CR, LF, NUL and 0x01.
Result<void> check_xoauth2_text(std::string_view what, std::string_view text);

// The text as an IMAP quoted string (RFC 3501 section 4.3), for commands
// written by hand: `"` and `\` escaped. Checks nothing: the text must have
// passed check_command_text first.
std::string imap_quoted(std::string_view text);

// Whether two protocol words (flags, capabilities, attributes) are equal
// with ASCII case ignored, as IMAP compares them.
bool equals_ignore_case(std::string_view a, std::string_view b);

// The month names of IMAP dates (RFC 3501 date-month), January first.
inline constexpr std::array<const char*, 12> kImapMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace vo
