/*
 * Runs the commands of a browsing read and turns libetpan's answers into values that own their
 * data. A session is opened and signed in first, then a folder is selected, since a FETCH works on
 * the selected mailbox. Return codes of the commands pass through the session's result_of, so a
 * failure carries its text.
 */
#include "imap_service/imap_reads.h"

#include <libetpan/libetpan.h>

namespace vo {

Result<ImapSession> open_signed_in(const ImapClient& account, const ConnectLimits& limits) {
  auto client = account.connect(limits);
  if (!client) return client.error();
  return account.private_login(std::move(*client));
}

Result<std::uint32_t> select_folder(ImapSession& session, const std::string& folder) {
  if (auto ok = check_command_text("mailbox name", folder); !ok) return ok.error();
  mailimap* imap = session.raw();
  if (auto r = session.result_of(mailimap_select(imap, folder.c_str())); !r) return r.error();
  // A 0 can mean an empty mailbox or a SELECT that left no selection data.
  if (imap->imap_selection_info == nullptr) return std::uint32_t{0};
  return imap->imap_selection_info->sel_exists;
}

namespace {

// Items may come in any order, each filling its own field; "* 7 FETCH (UID 42 RFC822.SIZE 900)"
// gives seq 7, uid 42, size 900 and no data.
std::vector<FetchedMessage> fetched_messages(clist* answers) {
  std::vector<FetchedMessage> out;
  for (auto* msg : clist_items<mailimap_msg_att>(answers)) {
    FetchedMessage m;
    m.seq = msg->att_number;
    for (auto* item : clist_items<mailimap_msg_att_item>(msg->att_list)) {
      // Flags are dynamic items and are passed over, so a flags-only update still yields an entry,
      // with just its seq.
      if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || item->att_data.att_static == nullptr) continue;
      const mailimap_msg_att_static& att = *item->att_data.att_static;
      switch (att.att_type) {
        case MAILIMAP_MSG_ATT_UID:
          m.uid = att.att_data.att_uid;
          break;
        case MAILIMAP_MSG_ATT_RFC822_SIZE:
          m.size = att.att_data.att_rfc822_size;
          break;
        case MAILIMAP_MSG_ATT_BODY_SECTION:
          if (att.att_data.att_body_section != nullptr && att.att_data.att_body_section->sec_body_part != nullptr) {
            // Copied by length, so NUL bytes in a message survive, and a zero length gives an
            // empty string rather than absent data.
            m.data.emplace(att.att_data.att_body_section->sec_body_part, att.att_data.att_body_section->sec_length);
          }
          break;
        case MAILIMAP_MSG_ATT_RFC822:
          if (att.att_data.att_rfc822.att_content != nullptr) {
            m.data.emplace(att.att_data.att_rfc822.att_content, att.att_data.att_rfc822.att_length);
          }
          break;
        case MAILIMAP_MSG_ATT_RFC822_HEADER:
          if (att.att_data.att_rfc822_header.att_content != nullptr) {
            m.data.emplace(att.att_data.att_rfc822_header.att_content, att.att_data.att_rfc822_header.att_length);
          }
          break;
        default:
          break;
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

Result<std::vector<FetchedMessage>> run_fetch(ImapSession& session, mailimap_set* set, mailimap_fetch_type* items,
                                              bool by_uid) {
  clist* answers = nullptr;
  const int code = by_uid ? mailimap_uid_fetch(session.raw(), set, items, &answers)
                          : mailimap_fetch(session.raw(), set, items, &answers);
  // The call only borrows both, so they are freed here whatever the code.
  mailimap_set_free(set);
  mailimap_fetch_type_free(items);
  auto ok = session.result_of(code);
  std::vector<FetchedMessage> out;
  // The copy must come before the list is freed, as its strings belong to that list.
  if (ok) out = fetched_messages(answers);
  if (answers != nullptr) mailimap_fetch_list_free(answers);
  if (!ok) return ok.error();
  return out;
}

}  // namespace vo
