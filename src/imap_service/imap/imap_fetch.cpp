/*
 * Builds FETCH command lines from FetchItems and turns the answers libetpan has parsed into
 * FetchedMessage records that hold their own copies of the text. uid_fetch and seq_fetch go
 * through run_fetch, which sends, waits for the completion and collects the answers in one call.
 * The send_ functions return right after sending; their caller reads the completion and then calls
 * take_fetched. Both paths meet in take_fetched, which empties the session's answer list.
 */
#include "imap_service/imap/imap_fetch.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "imap_service/imap/body_structure.h"
#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_guard.h"
#include "imap_service/imap/imap_pipeline.h"

namespace vo {
namespace {

// An empty text means there is no flag to report, and read_flags drops it. Only a keyword goes
// without a backslash.
std::string flag_text(const mailimap_flag& flag) {
  switch (flag.fl_type) {
    case MAILIMAP_FLAG_ANSWERED: return "\\Answered";
    case MAILIMAP_FLAG_FLAGGED: return "\\Flagged";
    case MAILIMAP_FLAG_DELETED: return "\\Deleted";
    case MAILIMAP_FLAG_SEEN: return "\\Seen";
    case MAILIMAP_FLAG_DRAFT: return "\\Draft";
    case MAILIMAP_FLAG_KEYWORD: return flag.fl_data.fl_keyword != nullptr ? flag.fl_data.fl_keyword : "";
    case MAILIMAP_FLAG_EXTENSION:
      return flag.fl_data.fl_extension != nullptr ? std::string("\\") + flag.fl_data.fl_extension : "";
    default: return "";
  }
}

void read_flags(const mailimap_msg_att_dynamic* dynamic, FetchedMessage& m) {
  if (dynamic == nullptr) return;
  for (auto* f : clist_items<mailimap_flag_fetch>(dynamic->att_list)) {
    if (f->fl_type == MAILIMAP_FLAG_FETCH_RECENT || f->fl_flag == nullptr) continue;
    if (auto text = flag_text(*f->fl_flag); !text.empty()) m.flags.push_back(std::move(text));
  }
}

// Called once per static item, each call filling its part of the same record. There is room for
// one body section: if an answer carries two with bytes, the later replaces the earlier in `data`.
void read_static(const mailimap_msg_att_static& att, FetchedMessage& m) {
  switch (att.att_type) {
    case MAILIMAP_MSG_ATT_UID:
      m.uid = att.att_data.att_uid;
      break;
    case MAILIMAP_MSG_ATT_RFC822_SIZE:
      m.size = att.att_data.att_rfc822_size;
      break;
    case MAILIMAP_MSG_ATT_INTERNALDATE:
      if (const mailimap_date_time* dt = att.att_data.att_internal_date)
        m.internal_date = InternalDate{dt->dt_day, dt->dt_month, dt->dt_year, dt->dt_hour, dt->dt_min, dt->dt_sec,
                                       dt->dt_zone};
      break;
    case MAILIMAP_MSG_ATT_BODY_SECTION:
      m.has_section = true;
      // BODY[] names no section, so one of these pointers is null; BODY[HEADER] carries a
      // specifier and gives false.
      m.whole_message = att.att_data.att_body_section != nullptr &&
                        (att.att_data.att_body_section->sec_section == nullptr ||
                         att.att_data.att_body_section->sec_section->sec_spec == nullptr);
      if (att.att_data.att_body_section != nullptr) m.origin = att.att_data.att_body_section->sec_origin_octet;
      // The length goes along because a literal may hold NUL bytes, where a plain C string would
      // end. NIL leaves `data` untouched although has_section is set.
      if (att.att_data.att_body_section != nullptr && att.att_data.att_body_section->sec_body_part != nullptr)
        m.data.emplace(att.att_data.att_body_section->sec_body_part, att.att_data.att_body_section->sec_length);
      break;
    case MAILIMAP_MSG_ATT_RFC822:
      m.has_section = true;
      m.whole_message = true;
      if (att.att_data.att_rfc822.att_content != nullptr)
        m.data.emplace(att.att_data.att_rfc822.att_content, att.att_data.att_rfc822.att_length);
      break;
    case MAILIMAP_MSG_ATT_RFC822_HEADER:
      m.has_section = true;
      if (att.att_data.att_rfc822_header.att_content != nullptr)
        m.data.emplace(att.att_data.att_rfc822_header.att_content, att.att_data.att_rfc822_header.att_length);
      break;
    case MAILIMAP_MSG_ATT_BODYSTRUCTURE:
      if (att.att_data.att_bodystructure != nullptr)
        m.structure = render_body_structure(att.att_data.att_bodystructure);
      break;
    default:
      break;
  }
}

// The one reader of FETCH answers.
std::vector<FetchedMessage> fetched_messages(clist* answers) {
  std::vector<FetchedMessage> out;
  // Answers are not merged: a message reported twice, say once with its body and once for a flag
  // change, gives two records with the same seq.
  for (auto* msg : clist_items<mailimap_msg_att>(answers)) {
    FetchedMessage m;
    m.seq = msg->att_number;
    for (auto* item : clist_items<mailimap_msg_att_item>(msg->att_list)) {
      if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) read_flags(item->att_data.att_dyn, m);
      if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC && item->att_data.att_static != nullptr)
        read_static(*item->att_data.att_static, m);
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The items of a FETCH, in FetchItems' order, UID first.
std::string items_text(const FetchItems& items) {
  std::string text = "(UID";
  if (items.flags) text += " FLAGS";
  if (items.internal_date) text += " INTERNALDATE";
  if (items.size) text += " RFC822.SIZE";
  if (items.header) text += " BODY.PEEK[HEADER]";
  if (items.message_id) text += " BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)]";
  if (items.body) text += " BODY.PEEK[]";
  // body_from counts only together with a length: from 1000 and length 500 give
  // BODY.PEEK[]<1000.500>, while length 0 leaves the range out.
  if (items.body && items.body_length > 0)
    text += "<" + std::to_string(items.body_from) + "." + std::to_string(items.body_length) + ">";
  if (items.structure) text += " BODYSTRUCTURE";
  text += ')';
  return text;
}

// Sends `command`, reads up to its completion and answers the FETCH
// answers read on the way.
Result<std::vector<FetchedMessage>> run_fetch(ImapSession& session, const std::string& command, int refused) {
  auto tag = send_tagged(session, command);
  if (!tag) return tag.error();
  // Accepts this command's tag alone, so the completion of another command still in flight would
  // end in an error here.
  auto done = read_completion(session, *tag);
  if (!done) return done.error();
  // Taken before the completion is judged, so a refused command leaves no answers in the session
  // for a later one to pick up.
  auto answers = take_fetched(session);
  if (auto ok = outcome(session, *done, refused); !ok) return ok.error();
  return answers;
}

}  // namespace

std::string format_internal_date(const InternalDate& d) {
  // A month outside 1 to 12 would index beyond kImapMonths, so it becomes January. The remainders
  // below bound the digits of each field. Zone -530 becomes 530 and is printed as '-' and 0530.
  const int month = (d.month >= 1 && d.month <= 12) ? d.month : 1;
  const int zone = std::abs(d.zone) % 10000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d %c%04d", d.day % 100, kImapMonths[month - 1],
                d.year % 10000, d.hour % 100, d.minute % 100, d.second % 100, d.zone < 0 ? '-' : '+', zone);
  return buf;
}

std::string uid_set_text(const std::vector<std::uint32_t>& uids) {
  std::string out;
  for (std::size_t i = 0; i < uids.size();) {
    // Extends the run while the next UID is exactly one higher. Nothing is sorted or dropped:
    // 7,7,8 gives "7,7:8".
    std::size_t last = i;
    while (last + 1 < uids.size() && uids[last + 1] == uids[last] + 1) ++last;
    if (!out.empty()) out += ',';
    out += std::to_string(uids[i]);
    if (last > i) out += ':' + std::to_string(uids[last]);
    i = last + 1;
  }
  return out;
}

Result<int> send_uid_fetch(ImapSession& session, const std::vector<std::uint32_t>& uids, const FetchItems& items) {
  return send_tagged(session, "UID FETCH " + uid_set_text(uids) + " " + items_text(items));
}

// With 40 as the highest UID, 41:* still brings message 40, so callers can get a uid below
// `first`.
Result<int> send_uid_fetch_from(ImapSession& session, std::uint32_t first, const FetchItems& items) {
  return send_tagged(session, "UID FETCH " + std::to_string(first) + ":* " + items_text(items));
}

std::vector<FetchedMessage> take_fetched(ImapSession& session) {
  mailimap_response_info* info = session.raw() != nullptr ? session.raw()->imap_response_info : nullptr;
  // The exchange moves the list out of the session, which must not keep a pointer to what is
  // released here. A second call before the next read therefore finds nothing.
  OwnedFetchList answers(info != nullptr ? std::exchange(info->rsp_fetch_list, nullptr) : nullptr);
  return fetched_messages(answers.get());
}

Result<std::vector<FetchedMessage>> uid_fetch(ImapSession& session, const std::vector<std::uint32_t>& uids,
                                              const FetchItems& items) {
  if (uids.empty()) return std::vector<FetchedMessage>{};
  return run_fetch(session, "UID FETCH " + uid_set_text(uids) + " " + items_text(items), MAILIMAP_ERROR_UID_FETCH);
}

Result<std::vector<FetchedMessage>> seq_fetch(ImapSession& session, std::uint32_t first, std::uint32_t last,
                                              const FetchItems& items) {
  return run_fetch(session, "FETCH " + std::to_string(first) + ":" + std::to_string(last) + " " + items_text(items),
                   MAILIMAP_ERROR_FETCH);
}

}  // namespace vo
