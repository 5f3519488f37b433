// Grouped reads: a view of many messages per round trip (or the views
// learned with the count), the decisions made here, then the kept bodies in
// groups cut by size, each request sent before the answers ahead of it are
// in.
#include <algorithm>
#include <bit>
#include <map>

#include "imap_service/imap/imap_store.h"

namespace vo {
namespace {

// How far the reader looks ahead (times the plan's reach): views of up to
// this many groups (in flight, or viewed with their bodies not asked for
// yet), and bodies of up to twice the byte limit in flight.
constexpr std::size_t kGroupsAhead = 3;
constexpr std::uint64_t kBodyLimitsInFlight = 2;

std::size_t group_size(const GroupPlan& plan) { return std::max<std::size_t>(plan.group_messages, 1); }
std::uint64_t reach_of(const GroupPlan& plan) { return std::max<std::uint64_t>(plan.reach, 1); }

constexpr std::uint64_t kLargestRange = 1ull << 31;

// What a bodies FETCH asks for of a message the view said has `size`
// bytes: a little more, rounded up to a power of two, so that messages of
// like sizes share one FETCH and an answer of the announced size is never
// taken for a cut one.
std::uint32_t range_for(std::uint64_t size) {
  return static_cast<std::uint32_t>(std::min(std::bit_ceil(size + size / 8 + 4096), kLargestRange));
}

std::uint64_t data_size(const FetchedMessage& m) { return m.data ? m.data->size() : 0; }

}  // namespace

Result<void> GroupedReader::send_view() {
  const std::size_t count = std::min(group_size(plan_), uids_.size() - next_view_);
  const auto from = uids_.begin() + static_cast<std::ptrdiff_t>(next_view_);
  FetchItems items = plan_.view;
  items.size = true;
  auto tag = store_.send_fetch(std::vector<std::uint32_t>(from, from + static_cast<std::ptrdiff_t>(count)), items);
  if (!tag) return tag.error();
  sent_.push_back({*tag, Sent::Kind::View, next_view_, count});
  next_view_ += count;
  return success();
}

// The mailbox to read, opened ahead of the first views where its name
// allows, else on its own.
Result<void> GroupedReader::open() {
  opened_ = true;
  if (!plan_.open) return success();
  if (!ImapStore::can_send_examine(*plan_.open)) {
    if (auto opened = store_.examine(*plan_.open); !opened) return opened;
    renumbered_ = !opened_as_planned();
    return success();
  }
  auto tag = store_.send_examine(*plan_.open);
  if (!tag) return tag.error();
  sent_.push_back({*tag, Sent::Kind::Open, 0, 0});
  return success();
}

bool GroupedReader::opened_as_planned() {
  return !plan_.uid_validity || store_.uid_validity() == plan_.uid_validity;
}

// After a renumbered open: the answers to what is in flight (views of the
// old UIDs) are read and dropped, so the connection serves again.
Result<void> GroupedReader::drain() {
  const auto in_flight = [&](int tag) {
    return std::any_of(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.tag == tag && !s.complete; });
  };
  while (std::any_of(sent_.begin(), sent_.end(), [](const Sent& s) { return !s.complete; })) {
    auto got = store_.read_answers(in_flight);
    if (!got) return got.error();
    for (auto& s : sent_)
      if (s.tag == got->done.tag) s.complete = true;
  }
  sent_.clear();
  pieces_.clear();
  views_in_.clear();
  bodies_in_.clear();
  more_in_.clear();
  more_tag_.reset();
  body_bytes_in_flight_ = 0;
  return success();
}

// Everything of this folder is asked for, and no message of it waits to
// be read on: what goes out from now on belongs to the next folder.
bool GroupedReader::may_start_next() const {
  if (next_ == nullptr || next_started_ || read_on_seen_ || !opened_ || renumbered_ || halted_) return false;
  // This mailbox must be one that can be opened again behind the next.
  if (!plan_.open || !ImapStore::can_send_examine(*plan_.open)) return false;
  if (!next_->plan_.open || !ImapStore::can_send_examine(*next_->plan_.open) || next_->opened_) return false;
  if (next_view_ < uids_.size() || more_tag_) return false;
  const bool views_settled = std::none_of(sent_.begin(), sent_.end(), [](const Sent& s) {
    return s.kind == Sent::Kind::Open || s.kind == Sent::Kind::Reopen || s.kind == Sent::Kind::View;
  });
  return views_settled && std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& p) {
           return (p.ready || p.asked) && p.unfinished.empty();
         });
}

// The next folder's EXAMINE and first views, sent behind everything of the
// reader that leads this one; nothing is read here.
Result<void> GroupedReader::start() {
  if (auto opened = open(); !opened) return opened;
  return send_more();
}

// Undoes an early start: the answers to what went out are read and
// dropped, and the reader begins again (EXAMINE first) when it is used.
Result<void> GroupedReader::stand_down() {
  if (auto drained = drain(); !drained) return drained;
  opened_ = false;
  renumbered_ = false;
  next_view_ = 0;
  return success();
}

// Whether what the decisions need is known already (learned with the
// count), so no view is fetched: every size, and every whole view where a
// rule looks at it.
bool GroupedReader::views_known() const {
  const KnownViews* known = plan_.known;
  return known != nullptr && known->sizes.size() == uids_.size() &&
         (known->views.size() == uids_.size() || !plan_.keep);
}

// Asks for what may be asked for now: the bodies of the pieces next in
// line while those in flight stay under the byte budget (the next piece
// always, when none is in flight), then views while the messages looked
// ahead stay within kGroupsAhead groups. With the views known, a group is
// judged and cut here instead, once every piece before it is asked for.
Result<void> GroupedReader::send_more() {
  const bool known = views_known();
  for (;;) {
    if (auto asked = ask_for_bodies(); !asked || halted_) return asked;
    if (auto more = read_on(); !more || halted_) return more;
    const bool all_asked =
        std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.ready || p.asked; });
    if (!known || next_view_ >= uids_.size() || !all_asked) break;
    const std::size_t count = std::min(group_size(plan_), uids_.size() - next_view_);
    cut(next_view_, count);
    next_view_ += count;
  }
  // Messages whose view is on its way or whose bodies are not asked for
  // yet: the views stay that far ahead of the bodies.
  const std::size_t group = group_size(plan_);
  std::size_t ahead = 0;
  for (const auto& s : sent_) ahead += s.count;
  for (const auto& p : pieces_)
    if (!p.ready && !p.asked) ahead += p.messages.size();
  while (!known && next_view_ < uids_.size() && ahead < kGroupsAhead * reach_of(plan_) * group) {
    if (auto sent = send_view(); !sent) return sent;
    ahead += sent_.back().count;
  }
  if (may_start_next()) {
    next_started_ = true;
    return next_->start();
  }
  return success();
}

// The bodies of the pieces next in line, while those in flight stay under
// the byte budget (the next piece always, when none is in flight).
Result<void> GroupedReader::ask_for_bodies() {
  const std::uint64_t body_budget = kBodyLimitsInFlight * reach_of(plan_) * plan_.body_bytes;
  for (auto& piece : pieces_) {
    if (piece.ready || piece.asked) continue;
    if (body_bytes_in_flight_ > 0 && body_bytes_in_flight_ + piece.bytes > body_budget) break;
    if (plan_.may_fetch_bodies && !plan_.may_fetch_bodies()) {
      halted_ = true;
      return success();
    }
    if (auto sent = send_bodies(piece); !sent) return sent;
  }
  return success();
}

// The bodies of a piece: one FETCH per size of range, every message of
// like size in it.
Result<void> GroupedReader::send_bodies(Piece& piece) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> by_range;
  for (const auto& k : piece.kept) by_range[k.range].push_back(k.uid);
  FetchItems bodies = plan_.body;
  bodies.size = bodies.header = bodies.message_id = bodies.structure = false;  // answers with the whole message only
  piece.asked = true;
  body_bytes_in_flight_ += piece.bytes;
  for (const auto& [range, uids] : by_range) {
    bodies.body_length = range;
    auto tag = store_.send_fetch(uids, bodies);
    if (!tag) return tag.error();
    piece.bodies_tags.push_back(*tag);
    sent_.push_back({*tag, Sent::Kind::Bodies, 0, 0});
  }
  return success();
}

// The next piece in line may hold a message whose answer filled its range:
// the rest of it is asked for from where that answer ended, one message at
// a time, in ranges of the byte limit or of what came so far, whichever is
// larger.
Result<void> GroupedReader::read_on() {
  if (more_tag_ || pieces_.empty()) return success();
  Piece& piece = pieces_.front();
  if (!piece.asked || !piece.bodies_tags.empty() || piece.unfinished.empty()) return success();
  auto m = std::find_if(piece.messages.begin(), piece.messages.end(),
                        [&](const GroupedMessage& g) { return g.uid == piece.unfinished.front(); });
  const std::uint64_t have = data_size(m->message);
  read_on_seen_ = true;
  if (plan_.may_fetch_bodies && !plan_.may_fetch_bodies()) {
    halted_ = true;
    return success();
  }
  if (next_started_) {
    // The next folder is open on the server: once every answer of this
    // folder is in, that folder's answers are dropped and this one is
    // opened again for the rest of the message.
    if (!sent_.empty()) return success();
    if (auto down = next_->stand_down(); !down) return down;
    next_started_ = false;
    auto tag = store_.send_examine(*plan_.open);
    if (!tag) return tag.error();
    sent_.push_back({*tag, Sent::Kind::Reopen, 0, 0});
  }
  FetchItems rest{.body = true};
  rest.body_from = static_cast<std::uint32_t>(have);
  rest.body_length = static_cast<std::uint32_t>(std::min(std::max(plan_.body_bytes, have), kLargestRange));
  auto tag = store_.send_fetch({m->uid}, rest);
  if (!tag) return tag.error();
  more_tag_ = *tag;
  more_length_ = rest.body_length;
  sent_.push_back({*tag, Sent::Kind::More, 0, 0});
  return success();
}

// The `count` messages from `first` in the list, their views settled (or
// known): the decisions, in list order, and the group cut into pieces, each
// up to the first kept message that would take its bodies past the byte
// limit, with the messages left out in between.
void GroupedReader::cut(std::size_t first, std::size_t count) {
  const bool known = views_known();
  std::vector<Piece> pieces(1);
  for (std::size_t i = first; i < first + count; ++i) {
    const std::uint32_t uid = uids_[i];
    // Its view: learned with the count, or this group's answer. A message
    // without an answer still goes to the bodies pass: that it is gone
    // shows there, and the rules have nothing to judge.
    decltype(views_in_)::node_type answer;
    const FetchedMessage* m = nullptr;
    if (!known) {
      answer = views_in_.extract(uid);
      if (answer) m = &answer.mapped();
    } else if (!plan_.known->views.empty()) {
      m = &plan_.known->views[i];
    }
    if (m != nullptr && plan_.keep && !plan_.keep(uid, *m)) {
      pieces.back().messages.push_back({uid, GroupedMessage::Kind::Skipped, {}});
      continue;
    }
    const std::uint64_t size = known ? plan_.known->sizes[i] : m != nullptr ? m->size.value_or(0) : 0;
    const std::uint32_t range = range_for(size);
    if (!pieces.back().kept.empty() && pieces.back().bytes + range > plan_.body_bytes) pieces.emplace_back();
    pieces.back().kept.push_back({uid, range});
    pieces.back().messages.push_back({uid, GroupedMessage::Kind::Kept, {}});
    pieces.back().bytes += range;
  }
  for (auto& piece : pieces) {
    piece.ready = piece.kept.empty();
    pieces_.push_back(std::move(piece));
  }
}

// Once the last bodies FETCH of a piece is in, its messages are settled:
// each whole, gone, or (its answer filled the range) to be read on.
void GroupedReader::bodies_came(int tag) {
  auto piece = std::find_if(pieces_.begin(), pieces_.end(), [&](const Piece& p) {
    return std::find(p.bodies_tags.begin(), p.bodies_tags.end(), tag) != p.bodies_tags.end();
  });
  if (piece == pieces_.end()) return;
  std::erase(piece->bodies_tags, tag);
  if (!piece->bodies_tags.empty()) return;
  auto kept = piece->kept.begin();
  for (auto& m : piece->messages) {
    if (m.kind != GroupedMessage::Kind::Kept) continue;
    const std::uint32_t range = (kept++)->range;
    auto node = bodies_in_.extract(m.uid);
    if (!node || !node.mapped().data) {
      m.kind = GroupedMessage::Kind::Missing;
      continue;
    }
    m.message = std::move(node.mapped());
    // An answer that fills its range may have been cut there; one that
    // brings more is a server that sent the whole message anyway.
    if (data_size(m.message) == range) piece->unfinished.push_back(m.uid);
  }
  body_bytes_in_flight_ -= piece->bytes;
  piece->ready = piece->unfinished.empty();
}

// The rest of the message being read on is in: appended where the bytes
// so far end. A message that is gone now, or an answer that does not fit
// on, hands back no message rather than a cut one.
void GroupedReader::more_came() {
  more_tag_.reset();
  Piece& piece = pieces_.front();
  auto m = std::find_if(piece.messages.begin(), piece.messages.end(),
                        [&](const GroupedMessage& g) { return g.uid == piece.unfinished.front(); });
  auto& data = m->message.data;
  auto rest = more_in_.extract(m->uid);
  auto whole = bodies_in_.extract(m->uid);  // the range left out: the whole message from its start
  bool finished = true;
  if (rest && rest.mapped().data && rest.mapped().origin == data->size()) {
    finished = rest.mapped().data->size() < more_length_;
    *data += *rest.mapped().data;
  } else if (whole && whole.mapped().data && whole.mapped().data->size() > data->size()) {
    data = std::move(whole.mapped().data);
  } else {
    m->kind = GroupedMessage::Kind::Missing;
    m->message = {};
  }
  if (finished) piece.unfinished.pop_front();
  piece.ready = piece.unfinished.empty();
}

// Reads up to the next completion. The answers that came on the way are
// kept by UID, whichever command they answer; commands are then settled
// in the order sent, once complete, so the rules judge the messages in
// list order.
Result<void> GroupedReader::read_completion() {
  auto got = store_.read_answers([&](int tag) {
    return std::any_of(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.tag == tag && !s.complete; });
  });
  if (!got) return got.error();
  for (auto& m : got->fetched) {
    if (!m.uid) continue;
    // Bodies carry the whole message, views a size and the rules' items;
    // anything else only reports flags (a change by another client).
    if (m.whole_message)
      (m.origin > 0 ? more_in_ : bodies_in_).try_emplace(*m.uid, std::move(m));
    else if (m.size || m.has_section || m.structure)
      views_in_.try_emplace(*m.uid, std::move(m));
  }
  for (auto& s : sent_) {
    if (s.tag != got->done.tag) continue;
    s.complete = true;
    const bool opens = s.kind == Sent::Kind::Open || s.kind == Sent::Kind::Reopen;
    auto ok = opens ? store_.examined(got->done) : store_.fetched(got->done);
    if (!ok) return ok;
    // Half of it handed back already: a mailbox made anew meanwhile
    // cannot be read on.
    if (s.kind == Sent::Kind::Reopen && !opened_as_planned())
      return Error("the mailbox " + *plan_.open + " was made anew while it was read");
    // Nothing of the old UIDs is judged or handed back.
    if (s.kind == Sent::Kind::Open && !opened_as_planned()) {
      renumbered_ = true;
      return success();
    }
  }
  while (!sent_.empty() && sent_.front().complete) {
    const Sent settled = sent_.front();
    sent_.pop_front();
    if (settled.kind == Sent::Kind::View) cut(settled.first, settled.count);
    if (settled.kind == Sent::Kind::Bodies) bodies_came(settled.tag);
    if (settled.kind == Sent::Kind::More) more_came();
  }
  note_held();
  return success();
}

void GroupedReader::note_held() {
  std::uint64_t held = 0;
  for (const auto* answers : {&bodies_in_, &more_in_})
    for (const auto& [uid, m] : *answers) held += data_size(m);
  for (const auto& piece : pieces_)
    for (const auto& m : piece.messages) held += data_size(m.message);
  held_high_water_ = std::max(held_high_water_, held);
}

// What the front piece can hand back now: all of it once settled; while a
// message of it is read on, the messages before that one.
std::optional<std::vector<GroupedMessage>> GroupedReader::take_settled() {
  if (pieces_.empty()) return std::nullopt;
  Piece& piece = pieces_.front();
  if (piece.ready) {
    std::vector<GroupedMessage> all = std::move(piece.messages);
    pieces_.pop_front();
    return all;
  }
  if (!piece.asked || !piece.bodies_tags.empty() || piece.unfinished.empty()) return std::nullopt;
  const auto end = std::find_if(piece.messages.begin(), piece.messages.end(),
                                [&](const GroupedMessage& g) { return g.uid == piece.unfinished.front(); });
  if (end == piece.messages.begin()) return std::nullopt;
  std::vector<GroupedMessage> before(std::make_move_iterator(piece.messages.begin()), std::make_move_iterator(end));
  piece.messages.erase(piece.messages.begin(), end);
  return before;
}

Result<std::vector<GroupedMessage>> GroupedReader::next() {
  if (!opened_)
    if (auto opened = open(); !opened) return opened.error();
  for (;;) {
    if (renumbered_) {
      if (auto drained = drain(); !drained) return drained.error();
      return std::vector<GroupedMessage>{};
    }
    if (halted_) return std::vector<GroupedMessage>{};
    if (auto more = send_more(); !more) return more.error();
    if (halted_) return std::vector<GroupedMessage>{};
    if (auto settled = take_settled()) return std::move(*settled);
    if (sent_.empty()) return std::vector<GroupedMessage>{};
    if (auto read = read_completion(); !read) return read.error();
  }
}

}  // namespace vo
