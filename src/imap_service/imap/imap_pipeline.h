// Commands sent without waiting for the answers of those before them
// (RFC 3501 5.5). A server may work on pipelined commands side by side, so
// neither their completions nor their untagged answers need come in the
// order sent: each completion is matched to its command by its tag, and
// untagged data is sorted by its content, never by the command it follows.
#pragma once

#include <functional>
#include <string_view>

#include "common/result.h"
#include "imap_service/imap/imap_session.h"

namespace vo {

// Writes the next tag and `command` (a whole command line without its
// CRLF) and sends them now. Answers the tag sent. An error leaves the
// connection unusable.
Result<int> send_tagged(ImapSession& session, std::string_view command);

// The completion of one command in flight: OK, NO or BAD, the server's
// text in the session (ImapSession::result_of) until the next read.
struct Completion {
  enum class State { Ok, No, Bad };
  int tag = 0;
  State state = State::Ok;
  bool ok() const { return state == State::Ok; }
};

// What a completion means for the caller: success for OK; for NO the
// session's text for `refused` (the libetpan error of the command), for
// BAD its text for a bad response, as libetpan's own commands answer.
Result<void> outcome(const ImapSession& session, const Completion& done, int refused);

// Sends whatever is still buffered, then reads the server's answers up to
// the next completion, which must carry a tag `in_flight` knows. The
// untagged data read on the way stays in the session as libetpan keeps it
// (imap_response_info), for the caller to take right away. Errors: BYE, a
// completion for no command in flight, a broken connection.
Result<Completion> read_completion(ImapSession& session, const std::function<bool(int)>& in_flight);

// The same for a single command in flight.
Result<Completion> read_completion(ImapSession& session, int tag);

}  // namespace vo
