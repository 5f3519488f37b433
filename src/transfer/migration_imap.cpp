/*
 * Runs a migration's IMAP commands through libetpan on one session: listing mailboxes, opening a
 * folder read-only, fetching a message or what the filters need of it, and appending to the
 * target. Answers are copied into values of our own before the guard that owns libetpan's list
 * frees it. An append goes either through libetpan's synchronizing command or through AppendBatch,
 * which writes the command by hand. A batch keeps its command open on the wire from the first add
 * until commit, so no other command may use the session in between.
 */
#include "transfer/migration_imap.h"

#include <libetpan/libetpan.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "imap_service/imap_guard.h"
#include "imap_service/imap_reads.h"
#include "transfer/job_rules.h"

namespace vo {
namespace {

// Folds only the ASCII letters A to Z, so the result does not depend on the locale and other bytes
// must match exactly.
bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A mailbox counts as selectable unless the answer says otherwise, so a missing flag structure
// gives true. Noselect can come as libetpan's parsed selection flag or by name among the extension
// flags, so both places are looked at.
bool has_selectable_flags(const mailimap_mbx_list_flags* flags) {
  if (flags == nullptr) return true;
  if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG && flags->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT)
    return false;
  for (auto* oflag : clist_items<mailimap_mbx_list_oflag>(flags->mbf_oflags)) {
    if (oflag->of_type != MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT || oflag->of_flag_ext == nullptr) continue;
    std::string_view name = oflag->of_flag_ext;
    if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
    // RFC 5258 6: \NonExistent implies \Noselect.
    if (equals_ignore_case(name, "Noselect") || equals_ignore_case(name, "NonExistent")) return false;
  }
  return true;
}

struct ListResult {
  clist* list = nullptr;
  ~ListResult() {
    if (list != nullptr) mailimap_list_result_free(list);
  }
};

// The reference name stays empty, so the pattern alone decides what is listed. Names are copied
// into strings because the libetpan list is freed with `result` on every return.
Result<std::vector<ListedMailbox>> run_list(ImapSession& session, const char* pattern) {
  ListResult result;
  if (auto r = session.result_of(mailimap_list(session.raw(), "", pattern, &result.list)); !r) return r.error();
  std::vector<ListedMailbox> out;
  for (auto* mb : clist_items<mailimap_mailbox_list>(result.list)) {
    ListedMailbox m;
    m.name = mb->mb_name != nullptr ? mb->mb_name : "";
    if (mb->mb_delimiter != '\0') m.delimiter = mb->mb_delimiter;
    m.selectable = has_selectable_flags(mb->mb_flag);
    out.push_back(std::move(m));
  }
  return out;
}

// Owns one libetpan FETCH answer list.
struct FetchResult {
  clist* list = nullptr;
  ~FetchResult() {
    if (list != nullptr) mailimap_fetch_list_free(list);
  }
};

// The returned list still belongs to `out` and is valid only while that guard lives, so the caller
// must not free it or keep pointers into it. `type` is taken over and freed here whether the fetch
// worked or not.
Result<clist*> uid_fetch_one(ImapSession& session, std::uint32_t uid, mailimap_fetch_type* type, FetchResult& out) {
  std::unique_ptr<mailimap_set, decltype(&mailimap_set_free)> set(mailimap_set_new_single(uid), mailimap_set_free);
  const int code = mailimap_uid_fetch(session.raw(), set.get(), type, &out.list);
  mailimap_fetch_type_free(type);
  if (auto r = session.result_of(code); !r) return r.error();
  return out.list;
}

// Gives the flag as it is written on the wire, putting back the backslash that libetpan leaves off
// extension flags. An empty result means there is no text to carry over, and fetch_for_copy drops
// such a flag.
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

// The fetch answer for `uid` among `answers` (a server may add unsolicited
// FETCH lines for other messages, such as flag updates).
mailimap_msg_att* answer_for(clist* answers, std::uint32_t uid) {
  mailimap_msg_att* only = nullptr;
  for (auto* msg : clist_items<mailimap_msg_att>(answers)) {
    for (auto* item : clist_items<mailimap_msg_att_item>(msg->att_list)) {
      if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC && item->att_data.att_static != nullptr &&
          item->att_data.att_static->att_type == MAILIMAP_MSG_ATT_UID) {
        if (item->att_data.att_static->att_data.att_uid == uid) return msg;
      }
    }
    only = msg;
  }
  // Without UIDs in the answer, a single answer is the one asked for.
  return clist_count(answers) == 1 ? only : nullptr;
}

// RFC 3501 9: ATOM-CHAR is any CHAR except atom-specials.
bool is_atom(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    // The bounds refuse control characters, space, DEL and 8-bit bytes. "$Work" passes, while "a
    // b" and "x)" fail, so an accepted keyword cannot close the flag list or start a literal in
    // the APPEND line.
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
      case '(': case ')': case '{': case '%': case '*': case '"': case '\\': case ']': return false;
      default: break;
    }
  }
  return true;
}

}  // namespace

Result<std::optional<char>> hierarchy_delimiter(ImapSession& session) {
  auto listed = run_list(session, "");
  if (!listed) return listed.error();
  if (listed->empty()) return std::optional<char>{};
  return listed->front().delimiter;
}

Result<std::vector<ListedMailbox>> list_all_mailboxes(ImapSession& session) { return run_list(session, "*"); }

Result<void> examine_folder(ImapSession& session, const std::string& folder) {
  if (auto ok = check_command_text("mailbox name", folder); !ok) return ok;
  return session.result_of(mailimap_examine(session.raw(), folder.c_str()));
}

// Reads what libetpan kept from the last SELECT or EXAMINE, so call it after opening the folder
// and before opening another. A valid UIDVALIDITY is never zero, which lets 0 stand for none
// given.
std::optional<std::uint32_t> selected_uid_validity(const ImapSession& session) {
  const mailimap* imap = session.raw();
  if (imap == nullptr || imap->imap_selection_info == nullptr || imap->imap_selection_info->sel_uidvalidity == 0)
    return std::nullopt;
  return imap->imap_selection_info->sel_uidvalidity;
}

Result<void> create_mailbox_quietly(ImapSession& session, const std::string& mailbox) {
  if (auto ok = check_command_text("mailbox name", mailbox); !ok) return ok.error();
  (void)mailimap_create(session.raw(), mailbox.c_str());
  return success();
}

std::string format_internal_date(const InternalDate& d) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = (d.month >= 1 && d.month <= 12) ? d.month : 1;
  // The sign is printed separately, so the digits come from the absolute value: -530 gives '-' and
  // 0530, 200 gives '+' and 0200.
  const int zone = std::abs(d.zone) % 10000;
  char buf[64];
  // The remainders limit the digits of each field so that the text fits the buffer. They do not
  // validate the date: an hour of 25 is still written as 25.
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d %c%04d", d.day % 100, kMonths[month - 1],
                d.year % 10000, d.hour % 100, d.minute % 100, d.second % 100, d.zone < 0 ? '-' : '+', zone);
  return buf;
}

// One FETCH brings flags, date and body together. No value means the message was not in the
// answer, while a value with `raw` unset means it came without a body; callers must keep the two
// apart.
Result<std::optional<SourceMessage>> fetch_for_copy(ImapSession& session, std::uint32_t uid) {
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_internaldate());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr)));
  FetchResult result;
  auto answers = uid_fetch_one(session, uid, type, result);
  if (!answers) return answers.error();
  mailimap_msg_att* msg = answer_for(*answers, uid);
  if (msg == nullptr) return std::optional<SourceMessage>{};

  SourceMessage m;
  m.uid = uid;
  for (auto* item : clist_items<mailimap_msg_att_item>(msg->att_list)) {
    if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
      if (item->att_data.att_dyn == nullptr) continue;
      for (auto* f : clist_items<mailimap_flag_fetch>(item->att_data.att_dyn->att_list)) {
        // \Recent is set by the server alone and cannot be stored by a client, so it is not
        // carried over.
        if (f->fl_type == MAILIMAP_FLAG_FETCH_RECENT || f->fl_flag == nullptr) continue;
        if (auto text = flag_text(*f->fl_flag); !text.empty()) m.flags.push_back(std::move(text));
      }
      continue;
    }
    if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || item->att_data.att_static == nullptr) continue;
    const mailimap_msg_att_static& att = *item->att_data.att_static;
    if (att.att_type == MAILIMAP_MSG_ATT_INTERNALDATE && att.att_data.att_internal_date != nullptr) {
      const mailimap_date_time& dt = *att.att_data.att_internal_date;
      m.internal_date = InternalDate{dt.dt_day, dt.dt_month, dt.dt_year, dt.dt_hour, dt.dt_min, dt.dt_sec, dt.dt_zone};
    } else if (att.att_type == MAILIMAP_MSG_ATT_BODY_SECTION && att.att_data.att_body_section != nullptr &&
               att.att_data.att_body_section->sec_body_part != nullptr) {
      // Copied by length rather than up to a terminator, so a body with zero bytes in it arrives
      // whole.
      m.raw.emplace(att.att_data.att_body_section->sec_body_part, att.att_data.att_body_section->sec_length);
    } else if (att.att_type == MAILIMAP_MSG_ATT_RFC822 && att.att_data.att_rfc822.att_content != nullptr) {
      m.raw.emplace(att.att_data.att_rfc822.att_content, att.att_data.att_rfc822.att_length);
    }
  }
  return std::optional<SourceMessage>(std::move(m));
}

// Fetches no body text, so a message the filters leave out stays cheap. has_attachments without a
// value means the server sent no structure, which is not the same as false.
Result<std::optional<FilterView>> fetch_filter_view(ImapSession& session, std::uint32_t uid) {
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(type,
                                             mailimap_fetch_att_new_body_peek_section(mailimap_section_new_header()));
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_bodystructure());
  FetchResult result;
  auto answers = uid_fetch_one(session, uid, type, result);
  if (!answers) return answers.error();
  mailimap_msg_att* msg = answer_for(*answers, uid);
  if (msg == nullptr) return std::optional<FilterView>{};
  FilterView view;
  for (auto* item : clist_items<mailimap_msg_att_item>(msg->att_list)) {
    if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || item->att_data.att_static == nullptr) continue;
    const mailimap_msg_att_static& att = *item->att_data.att_static;
    if (att.att_type == MAILIMAP_MSG_ATT_BODY_SECTION && att.att_data.att_body_section != nullptr &&
        att.att_data.att_body_section->sec_body_part != nullptr) {
      view.header.emplace(att.att_data.att_body_section->sec_body_part, att.att_data.att_body_section->sec_length);
    } else if (att.att_type == MAILIMAP_MSG_ATT_BODYSTRUCTURE && att.att_data.att_bodystructure != nullptr) {
      view.has_attachments = body_structure_has_attachments(att.att_data.att_bodystructure);
    }
  }
  return std::optional<FilterView>(std::move(view));
}

// A flag with a backslash must be one of the five listed, in whatever case; the others must be
// atoms. From \seen, \Recent, $Work and "a b" this keeps \seen and $Work, in their order and
// spelling.
std::vector<std::string> appendable_flags(const std::vector<std::string>& flags) {
  static constexpr std::array<std::string_view, 5> kSystem = {"\\Answered", "\\Flagged", "\\Deleted", "\\Seen",
                                                              "\\Draft"};
  std::vector<std::string> out;
  for (const auto& f : flags) {
    bool keep = false;
    if (!f.empty() && f.front() == '\\') {
      for (auto s : kSystem) keep = keep || equals_ignore_case(f, s);
    } else {
      keep = is_atom(f);
    }
    if (keep) out.push_back(f);
  }
  return out;
}

namespace {

bool offers(const ImapSession& session, const char* extension) {
  return session.offers(extension);
}

// " (\\Seen $Work) \"17-Jul-2024 10:00:00 +0000\" {123+}\r\n": what goes
// before one message's bytes in an APPEND with a non-synchronizing literal.
std::string literal_plus_prefix(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                                std::size_t size) {
  // Each part starts with a space, so the text fits both after the mailbox name and right behind
  // the previous message's bytes, which is how a batch strings messages together. `size` must be
  // the exact number of bytes that follow, since the server takes whatever comes after them as
  // command text.
  std::string out;
  if (!flags.empty()) {
    out += " (";
    for (std::size_t i = 0; i < flags.size(); ++i) {
      if (i > 0) out += ' ';
      out += flags[i];
    }
    out += ')';
  }
  if (date) out += " \"" + format_internal_date(*date) + "\"";
  out += " {" + std::to_string(size) + "+}\r\n";
  return out;
}

bool write_all(mailstream* stream, std::string_view bytes) {
  return mailstream_write(stream, bytes.data(), bytes.size()) >= 0;
}

// libetpan's synchronizing APPEND: it waits for the server's continuation
// before the message bytes.
Result<void> append_synchronizing(ImapSession& session, const std::string& mailbox,
                                  const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                                  std::string_view raw) {
  mailimap_flag_list* flag_list = nullptr;
  if (!flags.empty()) {
    flag_list = mailimap_flag_list_new_empty();
    for (const auto& f : flags) {
      // Freeing a keyword flag also frees its text, hence the strdup copy instead of a pointer
      // into `flags`.
      mailimap_flag* flag = nullptr;
      if (equals_ignore_case(f, "\\Answered")) flag = mailimap_flag_new_answered();
      else if (equals_ignore_case(f, "\\Flagged")) flag = mailimap_flag_new_flagged();
      else if (equals_ignore_case(f, "\\Deleted")) flag = mailimap_flag_new_deleted();
      else if (equals_ignore_case(f, "\\Seen")) flag = mailimap_flag_new_seen();
      else if (equals_ignore_case(f, "\\Draft")) flag = mailimap_flag_new_draft();
      else flag = mailimap_flag_new_flag_keyword(strdup(f.c_str()));
      mailimap_flag_list_add(flag_list, flag);
    }
  }
  mailimap_date_time* dt = nullptr;
  if (date)
    dt = mailimap_date_time_new(date->day, date->month, date->year, date->hour, date->minute, date->second,
                                date->zone);
  // mailimap_append does not take over the flag list or the date, so both are freed here, on
  // success and failure alike. Either one being null leaves that part out of the command.
  const int code = mailimap_append(session.raw(), mailbox.c_str(), flag_list, dt, raw.data(), raw.size());
  if (flag_list != nullptr) mailimap_flag_list_free(flag_list);
  if (dt != nullptr) mailimap_date_time_free(dt);
  return session.result_of(code);
}

}  // namespace

bool offers_literal_plus(const ImapSession& session) { return offers(session, "LITERAL+"); }
bool offers_multiappend(const ImapSession& session) { return offers(session, "MULTIAPPEND"); }

// The first call opens the command with the tag, APPEND and the mailbox name; later calls write
// only the next message behind it. The command stays unfinished until commit ends it.
Result<void> AppendBatch::add(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                              std::string_view raw) {
  mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  if (count_ == 0) {
    // The name is written once per command, so it is checked once and before the tag: a refusal
    // here leaves nothing on the wire.
    if (auto ok = check_command_text("mailbox name", mailbox_); !ok) return ok.error();
    int code = mailimap_send_current_tag(imap);
    if (code == MAILIMAP_NO_ERROR && !write_all(imap->imap_stream, "APPEND " + imap_quoted(mailbox_)))
      code = MAILIMAP_ERROR_STREAM;
    if (code != MAILIMAP_NO_ERROR) return session_.result_of(code);
  }
  // The literal length must count the bytes as sent, after bare LF has become CRLF: the text a,
  // LF, b has 3 bytes here but 4 on the wire. Announcing raw.size() would make the server cut the
  // message short and read its last byte as command text.
  const std::size_t size = mailstream_get_data_crlf_size(raw.data(), raw.size());
  ++count_;
  bytes_ += size;
  if (!write_all(imap->imap_stream, literal_plus_prefix(appendable_flags(flags), date, size)) ||
      mailstream_send_data_crlf(imap->imap_stream, raw.data(), raw.size(), 0, nullptr) < 0)
    return session_.result_of(MAILIMAP_ERROR_STREAM);
  return success();
}

Result<void> AppendBatch::commit() {
  if (count_ == 0) return success();
  // Cleared before anything can fail, so the batch is empty after commit whatever the outcome and
  // a second commit does nothing. A caller that needs count() or bytes() must read them before.
  count_ = 0;
  bytes_ = 0;
  mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  // The line end closes the command and the flush pushes out what the stream still buffers.
  // Without the flush this would wait for the answer to a command the server has not seen in full.
  // The parser below then works on the line read here.
  if (!write_all(imap->imap_stream, "\r\n") || mailstream_flush(imap->imap_stream) < 0 ||
      mailimap_read_line(imap) == nullptr)
    return session_.result_of(MAILIMAP_ERROR_STREAM);
  mailimap_response* response = nullptr;
  if (int code = mailimap_parse_response(imap, &response); code != MAILIMAP_NO_ERROR) return session_.result_of(code);
  const int state = response->rsp_resp_done->rsp_data.rsp_tagged->rsp_cond_state->rsp_type;
  mailimap_response_free(response);
  // Any tagged answer other than OK becomes the append error for the batch as a whole; it does not
  // tell which message was refused.
  return session_.result_of(state == MAILIMAP_RESP_COND_STATE_OK ? MAILIMAP_NO_ERROR : MAILIMAP_ERROR_APPEND);
}

Result<void> append_message(ImapSession& session, const std::string& mailbox, const std::vector<std::string>& flags,
                            const std::optional<InternalDate>& date, std::string_view raw, bool literal_plus) {
  if (auto ok = check_command_text("mailbox name", mailbox); !ok) return ok.error();
  if (session.raw() == nullptr) return Error("the connection is already closed");
  // append_synchronizing sends the flags as given, so they are filtered here; AppendBatch::add
  // filters its own.
  if (!literal_plus) return append_synchronizing(session, mailbox, appendable_flags(flags), date, raw);
  // A batch of one is the same command with a single message.
  AppendBatch one(session, mailbox);
  // After a failed add the command may be broken off in the middle, so commit is not tried.
  if (auto added = one.add(flags, date, raw); !added) return added;
  return one.commit();
}

}  // namespace vo
