// APPEND (RFC 3501 6.3.11) in its three forms: libetpan's synchronizing
// literal, one message with a non-synchronizing literal (RFC 7888
// LITERAL+), and several messages in one command (RFC 3502 MULTIAPPEND).
#include <array>
#include <cstring>

#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_guard.h"
#include "imap_service/imap/mail_store.h"

namespace vo {
namespace {

// RFC 3501 9: ATOM-CHAR is any CHAR except atom-specials.
bool is_atom(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
      case '(': case ')': case '{': case '%': case '*': case '"': case '\\': case ']': return false;
      default: break;
    }
  }
  return true;
}

// " (\\Seen $Work) \"17-Jul-2024 10:00:00 +0000\" {123+}\r\n": what goes
// before one message's bytes in an APPEND with a non-synchronizing literal.
std::string literal_plus_prefix(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                                std::size_t size) {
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
  OwnedFlagList flag_list;
  if (!flags.empty()) {
    flag_list.reset(mailimap_flag_list_new_empty());
    for (const auto& f : flags) {
      mailimap_flag* flag = nullptr;
      if (equals_ignore_case(f, "\\Answered")) flag = mailimap_flag_new_answered();
      else if (equals_ignore_case(f, "\\Flagged")) flag = mailimap_flag_new_flagged();
      else if (equals_ignore_case(f, "\\Deleted")) flag = mailimap_flag_new_deleted();
      else if (equals_ignore_case(f, "\\Seen")) flag = mailimap_flag_new_seen();
      else if (equals_ignore_case(f, "\\Draft")) flag = mailimap_flag_new_draft();
      else flag = mailimap_flag_new_flag_keyword(strdup(f.c_str()));
      mailimap_flag_list_add(flag_list.get(), flag);
    }
  }
  OwnedDateTime dt;
  if (date)
    dt.reset(mailimap_date_time_new(date->day, date->month, date->year, date->hour, date->minute, date->second,
                                    date->zone));
  return session.result_of(
      mailimap_append(session.raw(), mailbox.c_str(), flag_list.get(), dt.get(), raw.data(), raw.size()));
}

}  // namespace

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

Result<void> AppendBatch::add(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                              std::string_view raw) {
  mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  if (count_ == 0) {
    if (auto ok = check_command_text("mailbox name", mailbox_); !ok) return ok.error();
    int code = mailimap_send_current_tag(imap);
    if (code == MAILIMAP_NO_ERROR && !write_all(imap->imap_stream, "APPEND " + imap_quoted(mailbox_)))
      code = MAILIMAP_ERROR_STREAM;
    if (code != MAILIMAP_NO_ERROR) return session_.result_of(code);
  }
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
  count_ = 0;
  bytes_ = 0;
  mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  if (!write_all(imap->imap_stream, "\r\n") || mailstream_flush(imap->imap_stream) < 0 ||
      mailimap_read_line(imap) == nullptr)
    return session_.result_of(MAILIMAP_ERROR_STREAM);
  mailimap_response* raw = nullptr;
  const int code = mailimap_parse_response(imap, &raw);
  OwnedResponse response(raw);
  if (code != MAILIMAP_NO_ERROR) return session_.result_of(code);
  const int state = response->rsp_resp_done->rsp_data.rsp_tagged->rsp_cond_state->rsp_type;
  return session_.result_of(state == MAILIMAP_RESP_COND_STATE_OK ? MAILIMAP_NO_ERROR : MAILIMAP_ERROR_APPEND);
}

Result<void> MailStore::append(const std::string& mailbox, const std::vector<std::string>& flags,
                               const std::optional<InternalDate>& date, std::string_view raw, bool literal_plus) {
  if (auto ok = check_command_text("mailbox name", mailbox); !ok) return ok.error();
  if (session_.raw() == nullptr) return Error("the connection is already closed");
  if (!literal_plus) return append_synchronizing(session_, mailbox, appendable_flags(flags), date, raw);
  // A batch of one is the same command with a single message.
  AppendBatch one(session_, mailbox);
  if (auto added = one.add(flags, date, raw); !added) return added;
  return one.commit();
}

}  // namespace vo
