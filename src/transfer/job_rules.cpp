/*
 * Holds the decisions a job asks for along the way: when to abandon a connection, whether to go on
 * after a pause, and which messages to leave out. The test that keeper gives out has a memory:
 * keeps notes keys in seen_, so its answer depends on the messages asked about before.
 */
#include "transfer/job_rules.h"

#include "imap_service/mime/mime_parts.h"

namespace vo {

ConnectLimits job_connect_limits(const MigrationManager& control) {
  ConnectLimits limits;
  // Holds control by reference, so it must outlive the limits and their copies.
  limits.abandon = [&control] { return control.get() == MigrationControl::Stopped; };
  return limits;
}

ControlCheck check_pause_stop(const MigrationManager& control) {
  return control.wait_while_paused() == MigrationControl::Running ? ControlCheck::Go : ControlCheck::Stop;
}

ControlCheck check_pause_stop(const MigrationManager& control, const std::function<bool()>& wanted,
                              std::chrono::milliseconds recheck) {
  // Paused here means `wanted` turned false during the pause.
  return control.wait_while_paused(wanted, recheck) == MigrationControl::Running ? ControlCheck::Go
                                                                                : ControlCheck::Stop;
}

// Without a usable Message-ID the key is folder and UID, such as "INBOX_42", so the message
// matches no other by accident. Headers that do not parse give no key.
std::optional<std::string> duplicate_key(std::string_view header_block, const std::string& folder,
                                         std::uint32_t uid) {
  auto headers = parse_headers(header_block);
  if (!headers) return std::nullopt;
  // A blank Message-ID names nothing: as a key it would make every later
  // message with a blank one a duplicate.
  if (auto id = first_header(*headers, "message-id"); id && id->find_first_not_of(" \t\r\n") != std::string::npos)
    return *id;
  return folder + "_" + std::to_string(uid);
}

bool structure_has_attachments(std::string_view structure) {
  return structure.find("mixed") != std::string_view::npos || structure.find("attachment") != std::string_view::npos;
}

std::function<bool(std::uint32_t, const FetchedMessage&)> MessageRules::keeper(std::string folder) {
  // An empty function tells the caller that no rule applies.
  if (!any()) return {};
  // Captures this, so the MessageRules must outlive the function.
  return [this, folder = std::move(folder)](std::uint32_t uid, const FetchedMessage& view) {
    return keeps(folder, uid, view);
  };
}

bool MessageRules::keeps(const std::string& folder, std::uint32_t uid, const FetchedMessage& view) {
  // The key is noted before the attachment rule is asked: a message left out for its attachment
  // still makes a later one with the same key a duplicate.
  if (auto key = duplicate_key_of(folder, uid, view); key && !seen_.insert(std::move(*key)).second) return false;
  return !attachment_leaves_out(view);
}

std::optional<std::string> MessageRules::duplicate_key_of(const std::string& folder, std::uint32_t uid,
                                                          const FetchedMessage& view) const {
  if (!options_.remove_duplicates || !view.data) return std::nullopt;
  return duplicate_key(*view.data, folder, uid);
}

bool MessageRules::attachment_leaves_out(const FetchedMessage& view) const {
  return options_.exclude_attachments && view.structure && structure_has_attachments(*view.structure);
}

}  // namespace vo
