// APPEND (RFC 3501 6.3.11) in its forms: libetpan's synchronizing
// literal, one message with a non-synchronizing literal (RFC 7888
// LITERAL+), several such APPENDs in flight at once, and several messages
// in one command (RFC 3502 MULTIAPPEND).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_guard.h"
#include "imap_service/imap/imap_pipeline.h"
#include "imap_service/imap/imap_store.h"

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

// Starts an APPEND: the next tag, then the command up to the mailbox.
// Answers the tag sent.
Result<int> start_append(ImapSession& session, const std::string& mailbox) {
  mailimap* imap = session.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  if (auto ok = check_command_text("mailbox name", mailbox); !ok) return ok.error();
  int code = mailimap_send_current_tag(imap);
  if (code == MAILIMAP_NO_ERROR && !write_all(imap->imap_stream, "APPEND " + imap_quoted(mailbox)))
    code = MAILIMAP_ERROR_STREAM;
  if (code != MAILIMAP_NO_ERROR) return session.result_of(code).error();
  return imap->imap_tag;
}

// Writes one message as a non-synchronizing literal, with its flags and
// date before it. Answers its size as sent (bare LF written as CRLF).
Result<std::size_t> send_literal(ImapSession& session, const std::vector<std::string>& flags,
                                 const std::optional<InternalDate>& date, std::string_view raw) {
  mailstream* stream = session.raw()->imap_stream;
  const std::size_t size = mailstream_get_data_crlf_size(raw.data(), raw.size());
  if (!write_all(stream, literal_plus_prefix(appendable_flags(flags), date, size)) ||
      mailstream_send_data_crlf(stream, raw.data(), raw.size(), 0, nullptr) < 0)
    return session.result_of(MAILIMAP_ERROR_STREAM).error();
  return size;
}

Result<void> append_outcome(ImapSession& session, const Completion& done) {
  return outcome(session, done, MAILIMAP_ERROR_APPEND);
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
  if (session_.raw() == nullptr || session_.raw()->imap_stream == nullptr)
    return Error("the connection is already closed");
  if (count_ == 0) {
    auto tag = start_append(session_, mailbox_);
    if (!tag) return tag.error();
    tag_ = *tag;
  }
  ++count_;
  auto sent = send_literal(session_, flags, date, raw);
  if (!sent) return sent.error();
  bytes_ += *sent;
  return success();
}

Result<void> AppendBatch::commit() {
  if (count_ == 0) return success();
  count_ = 0;
  bytes_ = 0;
  mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  if (!write_all(imap->imap_stream, "\r\n")) return session_.result_of(MAILIMAP_ERROR_STREAM);
  auto done = read_completion(session_, tag_);
  if (!done) return done.error();
  return append_outcome(session_, *done);
}

Result<void> AppendPipeline::send(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                                  std::string_view raw) {
  auto tag = start_append(session_, mailbox_);
  if (!tag) return tag.error();
  auto sent = send_literal(session_, flags, date, raw);
  if (!sent) return sent.error();
  // Sent now, not when the next answer is read: the server works on it
  // while the next message comes.
  if (!write_all(session_.raw()->imap_stream, "\r\n") || mailstream_flush(session_.raw()->imap_stream) < 0)
    return session_.result_of(MAILIMAP_ERROR_STREAM);
  in_flight_.push_back({*tag, *sent, std::nullopt});
  bytes_ += *sent;
  return success();
}

Result<void> AppendPipeline::read_oldest() {
  if (in_flight_.empty()) return success();
  // Later APPENDs may complete first; their outcomes wait in their place.
  while (!in_flight_.front().outcome) {
    auto done = read_completion(session_, [&](int tag) {
      return std::any_of(in_flight_.begin(), in_flight_.end(),
                         [&](const Sent& s) { return s.tag == tag && !s.outcome; });
    });
    if (!done) return done.error();
    for (auto& s : in_flight_)
      if (s.tag == done->tag) s.outcome = append_outcome(session_, *done);
  }
  Sent oldest = std::move(in_flight_.front());
  in_flight_.pop_front();
  bytes_ -= oldest.bytes;
  return std::move(*oldest.outcome);
}

std::size_t MailStore::literal_size(std::string_view raw) {
  return mailstream_get_data_crlf_size(raw.data(), raw.size());
}

Result<void> ImapStore::append(const std::string& mailbox, const std::vector<std::string>& flags,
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
