// APPEND (RFC 3501 6.3.11) in its forms, all through the pipeline:
// APPENDs in flight together, each with a non-synchronizing literal
// (RFC 7888 LITERAL+) or a synchronizing one, or several messages in one
// command (RFC 3502 MULTIAPPEND); a single APPEND is a pipeline of one.
#include <algorithm>
#include <array>
#include <string>

#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_guard.h"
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
// before one message's bytes in an APPEND; "{123}" when the literal waits
// for the server's continuation request.
std::string literal_prefix(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                           std::size_t size, bool synchronizing) {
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
  out += " {" + std::to_string(size) + (synchronizing ? "}\r\n" : "+}\r\n");
  return out;
}

bool write_all(mailstream* stream, std::string_view bytes) {
  return mailstream_write(stream, bytes.data(), bytes.size()) >= 0;
}

// The message's bytes after its prefix; bare LF written as CRLF.
bool send_message(mailstream* stream, std::string_view raw) {
  return mailstream_send_data_crlf(stream, raw.data(), raw.size(), 0, nullptr) >= 0;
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

void AppendPipeline::LineFree::operator()(_MMAPString* line) const {
  if (line != nullptr) mmap_string_free(line);
}

AppendPipeline::AppendPipeline(ImapSession& session, std::string mailbox, AppendOpening opening)
    : session_(session), mailbox_(std::move(mailbox)), line_(mmap_string_new("")), opening_(opening) {}
AppendPipeline::AppendPipeline(AppendPipeline&&) noexcept = default;
AppendPipeline::~AppendPipeline() = default;

// The next tag, then the command up to the mailbox. Answers the tag sent.
Result<int> AppendPipeline::start_command() {
  mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_stream == nullptr || line_ == nullptr)
    return Error("the connection is already closed");
  if (auto ok = check_command_text("mailbox name", mailbox_); !ok) return ok.error();
  const auto send_opening = [&](bool& wanted, std::string_view command) -> Result<void> {
    if (!wanted) return success();
    wanted = false;
    int code = mailimap_send_current_tag(imap);
    if (code == MAILIMAP_NO_ERROR &&
        !write_all(imap->imap_stream, std::string(command) + " " + imap_quoted(mailbox_) + "\r\n"))
      code = MAILIMAP_ERROR_STREAM;
    if (code != MAILIMAP_NO_ERROR) return session_.result_of(code);
    passed_over_.push_back(imap->imap_tag);
    return success();
  };
  if (auto sent = send_opening(opening_.create, "CREATE"); !sent) return sent.error();
  if (auto sent = send_opening(opening_.select, "SELECT"); !sent) return sent.error();
  int code = mailimap_send_current_tag(imap);
  if (code == MAILIMAP_NO_ERROR && !write_all(imap->imap_stream, "APPEND " + imap_quoted(mailbox_)))
    code = MAILIMAP_ERROR_STREAM;
  if (code != MAILIMAP_NO_ERROR) return session_.result_of(code).error();
  return imap->imap_tag;
}

Result<void> AppendPipeline::send(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                                  std::string_view raw, bool synchronizing,
                                  const std::function<void()>& answered) {
  auto tag = start_command();
  if (!tag) return tag.error();
  mailstream* stream = session_.raw()->imap_stream;
  const std::size_t size = mailstream_get_data_crlf_size(raw.data(), raw.size());
  if (!write_all(stream, literal_prefix(appendable_flags(flags), date, size, synchronizing)))
    return session_.result_of(MAILIMAP_ERROR_STREAM);
  in_flight_.push_back({*tag, 1, size, std::nullopt});
  bytes_ += size;
  if (synchronizing) {
    if (mailstream_flush(stream) < 0) return session_.result_of(MAILIMAP_ERROR_STREAM);
    // Answers to the commands before come first; a refusal of this one
    // instead of the continuation ends it here.
    for (Read read = Read::Completion; !in_flight_.back().outcome;) {
      if (auto r = read_answer(read); !r) return r;
      if (read == Read::Continuation) break;
      if (answered && !in_flight_.back().outcome) answered();
    }
    if (in_flight_.back().outcome) return success();
  }
  // Sent now, not when the next answer is read: the server works on it
  // while the next message comes.
  if (!send_message(stream, raw) || !write_all(stream, "\r\n") || mailstream_flush(stream) < 0)
    return session_.result_of(MAILIMAP_ERROR_STREAM);
  return success();
}

Result<void> AppendPipeline::add(const std::vector<std::string>& flags, const std::optional<InternalDate>& date,
                                 std::string_view raw) {
  if (!open_tag_) {
    auto tag = start_command();
    if (!tag) return tag.error();
    open_tag_ = *tag;
  }
  mailstream* stream = session_.raw()->imap_stream;
  const std::size_t size = mailstream_get_data_crlf_size(raw.data(), raw.size());
  ++open_messages_;
  if (!write_all(stream, literal_prefix(appendable_flags(flags), date, size, false)) || !send_message(stream, raw))
    return session_.result_of(MAILIMAP_ERROR_STREAM);
  open_bytes_ += size;
  return success();
}

Result<void> AppendPipeline::close_batch() {
  if (!open_tag_) return success();
  in_flight_.push_back({*open_tag_, open_messages_, open_bytes_, std::nullopt});
  bytes_ += open_bytes_;
  open_tag_.reset();
  open_messages_ = open_bytes_ = 0;
  mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  if (!write_all(imap->imap_stream, "\r\n") || mailstream_flush(imap->imap_stream) < 0)
    return session_.result_of(MAILIMAP_ERROR_STREAM);
  return success();
}

bool AppendPipeline::refusal_waiting() const {
  return std::any_of(in_flight_.begin(), in_flight_.end(), [](const Sent& s) { return s.outcome && !*s.outcome; });
}

// Skips the octets of a literal in an untagged answer.
Result<void> AppendPipeline::skip_literal(std::uint64_t size) {
  std::array<char, 4096> sink{};
  while (size > 0) {
    const ssize_t n = mailstream_read(session_.raw()->imap_stream, sink.data(),
                                      static_cast<std::size_t>(std::min<std::uint64_t>(size, sink.size())));
    if (n <= 0) return session_.result_of(MAILIMAP_ERROR_STREAM);
    size -= static_cast<std::uint64_t>(n);
  }
  return success();
}

// Reads the server's lines up to the next completion of a command in
// flight, or up to a continuation request (`read` tells which). Untagged
// answers on the way are passed over; a BYE ends the connection.
Result<void> AppendPipeline::read_answer(Read& read) {
  mailimap* imap = session_.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  if (mailstream_flush(imap->imap_stream) < 0) return session_.result_of(MAILIMAP_ERROR_STREAM);
  for (;;) {
    if (mailstream_read_line(imap->imap_stream, line_.get()) == nullptr)
      return session_.result_of(MAILIMAP_ERROR_STREAM);
    AnswerLine answer = read_answer_line(std::string_view(line_->str, line_->len));
    // An untagged answer with literals goes on after each of them.
    while (answer.kind == AnswerLine::Kind::Untagged && answer.literal) {
      if (auto skipped = skip_literal(*answer.literal); !skipped) return skipped;
      if (mailstream_read_line(imap->imap_stream, line_.get()) == nullptr)
        return session_.result_of(MAILIMAP_ERROR_STREAM);
      answer.literal = announced_literal(std::string_view(line_->str, line_->len));
    }
    switch (answer.kind) {
      case AnswerLine::Kind::Untagged: continue;
      case AnswerLine::Kind::Continuation: read = Read::Continuation; return success();
      case AnswerLine::Kind::Bye:
        return Error(session_.error_text(MAILIMAP_ERROR_FATAL, answer.text), Grade::Bye, Scope::Account);
      case AnswerLine::Kind::Malformed: return session_.result_of(MAILIMAP_ERROR_PARSE);
      case AnswerLine::Kind::Tagged: break;
    }
    if (auto opening = std::find(passed_over_.begin(), passed_over_.end(), answer.tag);
        opening != passed_over_.end()) {  // whatever it says: the APPENDs answer for themselves
      passed_over_.erase(opening);
      continue;
    }
    auto sent = std::find_if(in_flight_.begin(), in_flight_.end(),
                             [&](const Sent& s) { return s.tag == answer.tag && !s.outcome; });
    if (sent == in_flight_.end())  // an answer to no command of ours: the connection cannot be trusted on
      return Error(session_.error_text(MAILIMAP_ERROR_PROTOCOL, answer.text), Grade::Lost, Scope::Account);
    switch (answer.state) {
      case AnswerLine::State::Ok: sent->outcome = success(); break;
      case AnswerLine::State::No:
        sent->outcome = Error(session_.error_text(MAILIMAP_ERROR_APPEND, answer.text), Grade::No, Scope::Message);
        break;
      case AnswerLine::State::Bad:
        sent->outcome = Error(session_.error_text(MAILIMAP_ERROR_PROTOCOL, answer.text), Grade::Bad, Scope::Message);
        break;
    }
    read = Read::Completion;
    return success();
  }
}

Result<void> AppendPipeline::read_oldest() {
  if (in_flight_.empty()) return success();
  // Later commands may complete first; their outcomes wait in their place.
  while (!in_flight_.front().outcome) {
    Read read = Read::Completion;
    if (auto r = read_answer(read); !r) return r;
    if (read == Read::Continuation) return session_.result_of(MAILIMAP_ERROR_PARSE);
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
  AppendPipeline one(session_, mailbox);
  if (auto sent = one.send(flags, date, raw, !literal_plus); !sent) return sent;
  return one.read_oldest();
}

}  // namespace vo
