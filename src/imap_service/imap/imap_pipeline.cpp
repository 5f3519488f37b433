#include "imap_service/imap/imap_pipeline.h"

#include <string>

#include "imap_service/imap/answer_guard.h"
#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_guard.h"

namespace vo {
namespace {

// The last line of the answer libetpan just read: its reader gathers every
// line of an answer in the session's buffer, the completion last.
std::string_view last_line(const mailimap* imap) {
  const MMAPString* buffer = imap->imap_stream_buffer;
  if (buffer == nullptr || buffer->str == nullptr) return {};
  std::string_view all(buffer->str, buffer->len);
  while (!all.empty() && (all.back() == '\n' || all.back() == '\r')) all.remove_suffix(1);
  if (auto start = all.rfind('\n'); start != std::string_view::npos) all.remove_prefix(start + 1);
  return all;
}

}  // namespace

Result<int> send_tagged(ImapSession& session, std::string_view command) {
  mailimap* imap = session.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  int code = mailimap_send_current_tag(imap);
  if (code == MAILIMAP_NO_ERROR) {
    std::string line(command);
    line += "\r\n";
    if (mailstream_write(imap->imap_stream, line.data(), line.size()) < 0 || mailstream_flush(imap->imap_stream) < 0)
      code = MAILIMAP_ERROR_STREAM;
  }
  if (code != MAILIMAP_NO_ERROR) return session.result_of(code).error();
  return imap->imap_tag;
}

Result<Completion> read_completion(ImapSession& session, const std::function<bool(int)>& in_flight) {
  mailimap* imap = session.raw();
  if (imap == nullptr || imap->imap_stream == nullptr) return Error("the connection is already closed");
  if (mailstream_flush(imap->imap_stream) < 0) return session.result_of(MAILIMAP_ERROR_STREAM).error();
  // libetpan takes only a completion for the session's last tag; another
  // tag reads as a protocol error, after the answer was read and its data
  // kept, and the completion line is then looked at here.
  const int newest = imap->imap_tag;
  mailimap_response* raw = nullptr;
  const int code = mailimap_read_line(imap) == nullptr ? MAILIMAP_ERROR_STREAM : mailimap_parse_response(imap, &raw);
  OwnedResponse response(raw);
  if (code == MAILIMAP_NO_ERROR) {
    if (!in_flight(newest)) return session.result_of(MAILIMAP_ERROR_PROTOCOL).error();
    const int state = response->rsp_resp_done->rsp_data.rsp_tagged->rsp_cond_state->rsp_type;
    return Completion{newest, state == MAILIMAP_RESP_COND_STATE_OK ? Completion::State::Ok : Completion::State::No};
  }
  if (code != MAILIMAP_ERROR_PROTOCOL) return session.result_of(code).error();
  // The completion of an earlier command: its line, the last one libetpan
  // read, goes through the one reader of answer lines.
  const AnswerLine done = read_answer_line(last_line(imap));
  if (done.kind != AnswerLine::Kind::Tagged || !in_flight(done.tag)) return session.result_of(code).error();
  switch (done.state) {
    case AnswerLine::State::Ok: return Completion{done.tag, Completion::State::Ok};
    case AnswerLine::State::No: return Completion{done.tag, Completion::State::No};
    case AnswerLine::State::Bad: return Completion{done.tag, Completion::State::Bad};
  }
  return session.result_of(code).error();
}

Result<Completion> read_completion(ImapSession& session, int tag) {
  return read_completion(session, [tag](int t) { return t == tag; });
}

Result<void> outcome(const ImapSession& session, const Completion& done, int refused) {
  switch (done.state) {
    case Completion::State::Ok: return success();
    case Completion::State::No: return session.result_of(refused);
    case Completion::State::Bad: return session.result_of(MAILIMAP_ERROR_PROTOCOL);
  }
  return success();
}

}  // namespace vo
