// Names of the mailboxes a migration writes into. Pure functions: no I/O.
//
// A source folder name is the mailbox name as the source's LIST reported it
// (already in modified UTF-7, with the source's hierarchy delimiter). The
// label is what the user typed (UTF-8). The target mailbox is built from the
// two with the target's own hierarchy delimiter, because a server whose
// delimiter is "." refuses "Label/Folder" and every APPEND into it would
// fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

// Modified UTF-7 of RFC 3501 5.1.3: printable ASCII stands for itself ("&"
// as "&-"), everything else is UTF-16 in modified base64 between "&" and
// "-". An error when `utf8` is not valid UTF-8.
Result<std::string> encode_modified_utf7(std::string_view utf8);

// The label as a mailbox name: refused when it holds CR, LF or NUL (they
// would end or break the IMAP command line), otherwise its modified UTF-7.
Result<std::string> encode_mailbox_label(std::string_view label);

// Rewrites every hierarchy delimiter `from` in `mailbox` as `to`. Encoded
// "&...-" runs are left alone (common/mailbox/hierarchy.h). No change when either delimiter is unknown
// (a flat namespace has none).
std::string translate_delimiter(std::string_view mailbox, std::optional<char> from, std::optional<char> to);

// The hierarchy delimiters of both sides, as their LIST "" "" reported them;
// nullopt for NIL.
struct MailboxDelimiters {
  std::optional<char> source;
  std::optional<char> target;
};

// The target mailbox of one source folder. With `maintain_tree` the label
// and the folder path joined by the target's delimiter ("/" when it has
// none), or the folder path alone when the label is empty; without it the
// label itself. `encoded_label` comes from encode_mailbox_label.
std::string target_mailbox_name(std::string_view encoded_label, std::string_view source_folder, bool maintain_tree,
                                const MailboxDelimiters& delimiters);

}  // namespace vo
