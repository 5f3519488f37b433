// Grouped reads: a view of many messages per round trip, the decisions
// made here, then the kept bodies in groups cut by size.
#include <algorithm>

#include "imap_service/imap/mail_store.h"

namespace vo {
namespace {

// UID FETCH without the answers that only report flags (a change by
// another client): those are no answer to our command.
Result<std::vector<FetchedMessage>> fetch_answers(MailStore& store, const std::vector<std::uint32_t>& uids,
                                                  const FetchItems& items) {
  auto answers = store.fetch(uids, items);
  if (!answers) return answers.error();
  std::erase_if(*answers, [](const FetchedMessage& m) { return !m.size && !m.has_section && !m.structure; });
  return answers;
}

}  // namespace

Result<void> GroupedReader::view_next_group() {
  const std::size_t count = std::min(std::max<std::size_t>(plan_.group_messages, 1), uids_.size() - next_view_);
  const auto from = uids_.begin() + static_cast<std::ptrdiff_t>(next_view_);
  const std::vector<std::uint32_t> group(from, from + static_cast<std::ptrdiff_t>(count));
  next_view_ += count;
  FetchItems items = plan_.view;
  items.size = true;
  auto answers = fetch_answers(store_, group, items);
  if (!answers) return answers.error();
  viewed_.clear();
  viewed_pos_ = 0;
  auto in_order = answers_in_order(group, *answers);
  for (std::size_t i = 0; i < group.size(); ++i) {
    const FetchedMessage* m = in_order[i];
    // A message without a view answer still goes to the bodies pass: that
    // it is gone shows there, and the rules have nothing to judge.
    if (m == nullptr) {
      viewed_.push_back({group[i], GroupedMessage::Kind::Kept, 0});
      continue;
    }
    const bool keep = !plan_.keep || plan_.keep(group[i], *m);
    viewed_.push_back({group[i], keep ? GroupedMessage::Kind::Kept : GroupedMessage::Kind::Skipped,
                       m->size.value_or(0)});
  }
  return success();
}

Result<std::vector<GroupedMessage>> GroupedReader::next() {
  std::vector<GroupedMessage> piece;
  if (halted_) return piece;
  if (viewed_pos_ >= viewed_.size()) {
    if (next_view_ >= uids_.size()) return piece;
    if (auto viewed = view_next_group(); !viewed) return viewed.error();
  }
  // Up to the first kept message that would take the bodies past the byte
  // limit; the messages left out or missing in between come along.
  std::vector<std::uint32_t> kept;
  std::uint64_t bytes = 0;
  for (; viewed_pos_ < viewed_.size(); ++viewed_pos_) {
    const Viewed& v = viewed_[viewed_pos_];
    if (v.kind == GroupedMessage::Kind::Kept) {
      if (!kept.empty() && bytes + v.size > plan_.body_bytes) break;
      kept.push_back(v.uid);
      bytes += v.size;
    }
    piece.push_back({v.uid, v.kind, {}});
  }
  if (kept.empty()) return piece;
  if (plan_.may_fetch_bodies && !plan_.may_fetch_bodies()) {
    halted_ = true;
    return std::vector<GroupedMessage>{};
  }
  auto bodies = fetch_answers(store_, kept, plan_.body);
  if (!bodies) return bodies.error();
  auto in_order = answers_in_order(kept, *bodies);
  std::size_t k = 0;
  for (auto& m : piece) {
    if (m.kind != GroupedMessage::Kind::Kept) continue;
    FetchedMessage* answer = in_order[k++];
    if (answer == nullptr || !answer->data) {
      m.kind = GroupedMessage::Kind::Missing;
      continue;
    }
    m.message = std::move(*answer);
  }
  return piece;
}

}  // namespace vo
