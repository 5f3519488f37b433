// FETCH (RFC 3501 6.4.5, 6.4.8) and its answers in our own form. This is
// the one place where libetpan's FETCH answers are read: every caller, the
// browsing reads and the transfer engines alike, gets FetchedMessage
// records and never sees a libetpan type.
//
// Blocking, on the session's thread; errors carry the session's error text
// (ImapSession::error_text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_session.h"

namespace vo {

// An internal date (RFC 3501 2.3.3) as the server gave it; `zone` in the
// form +hhmm written as a number (+0200 is 200, -0530 is -530).
struct InternalDate {
  int day = 1, month = 1, year = 1970, hour = 0, minute = 0, second = 0, zone = 0;
};

// "17-Jul-2024 10:00:00 +0000"
std::string format_internal_date(const InternalDate& date);

// One FETCH answer (RFC 3501 7.4.2). `data` is the literal of a BODY[...]
// section, or of RFC822 / RFC822.HEADER should the server answer that way;
// absent when the answer carries none (a flags update, NIL).
struct FetchedMessage {
  std::uint32_t seq = 0;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> size;  // RFC822.SIZE
  // Whether a body section item came at all, NIL included: an answer with
  // neither this nor a size only reports flags (a change by another client).
  bool has_section = false;
  // Whether that section is the whole message (BODY[] or RFC822), not a
  // part of it such as the header.
  bool whole_message = false;
  // Where that section's bytes start in it: 0, or the origin of a partial
  // answer (BODY[]<origin>).
  std::uint32_t origin = 0;
  std::optional<std::string> data;
  std::vector<std::string> flags;             // FLAGS as fetched, \Recent left out
  std::optional<InternalDate> internal_date;  // INTERNALDATE
  // BODYSTRUCTURE (RFC 3501 7.4.2) as text: every text value of all parts
  // and nested parts, lower-cased and separated by blanks (types, subtypes,
  // parameters, dispositions, ids, MD5s, descriptions, encodings, languages,
  // locations and extension strings). An embedded message's envelope is
  // left out.
  std::optional<std::string> structure;
};

// What a UID FETCH of the transfer engines asks for; UID always. The items
// go in this order: UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER]
// BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)] BODY.PEEK[] BODYSTRUCTURE.
// BODY.PEEK leaves \Seen alone.
struct FetchItems {
  bool flags = false;
  bool internal_date = false;
  bool size = false;
  bool header = false;      // BODY.PEEK[HEADER]
  bool message_id = false;  // BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)]
  bool body = false;    // BODY.PEEK[]
  bool structure = false;
  // With `body`: at most `body_length` bytes of the message from
  // `body_from` on (BODY.PEEK[]<from.length>); 0 asks for all of it.
  std::uint32_t body_from = 0;
  std::uint32_t body_length = 0;
};

// UID FETCH of `uids` (one command) with `items`. Answers in the server's
// order, unsolicited ones included; nothing is sent for an empty list.
Result<std::vector<FetchedMessage>> uid_fetch(ImapSession& session, const std::vector<std::uint32_t>& uids,
                                              const FetchItems& items);

// A UID FETCH sent without waiting (`uids` not empty): answers its tag.
// Its completion is read with read_completion (imap_pipeline.h), and the
// FETCH answers read on the way with take_fetched.
Result<int> send_uid_fetch(ImapSession& session, const std::vector<std::uint32_t>& uids, const FetchItems& items);

// UID FETCH `first`:* with `items`, sent without waiting: every message
// from that UID on, and the highest one whatever its UID (RFC 3501 6.4.8).
Result<int> send_uid_fetch_from(ImapSession& session, std::uint32_t first, const FetchItems& items);

// The FETCH answers of the answer just read (read_completion), unsolicited
// ones included, in the server's order. With several commands in flight
// they may belong to any of them.
std::vector<FetchedMessage> take_fetched(ImapSession& session);

// "1:3,7,9:10": `uids` as an IMAP sequence set, in the order given, runs
// of consecutive UIDs written as ranges.
std::string uid_set_text(const std::vector<std::uint32_t>& uids);

// FETCH of the messages `first` to `last` by sequence number (1 <= first
// <= last), for the browsing reads' pages. Answers as uid_fetch.
Result<std::vector<FetchedMessage>> seq_fetch(ImapSession& session, std::uint32_t first, std::uint32_t last,
                                              const FetchItems& items);

}  // namespace vo
