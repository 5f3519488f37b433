/*
 * Keeps mail accounts in memory and serves them through the MailStore interface, with failures and
 * actions that strike at a chosen step. A MemoryAccount holds the mailboxes, the step counts and
 * the script; the stores that opener() makes for one user share it, each with its own open
 * mailbox. Before an operation touches the mailboxes it reports to step(), which counts it and
 * returns the scripted error, if any. Group reads and append queues work through the store that
 * made them, so that store must outlive them.
 */
#include "support/memory_store.h"

#include "imap_service/imap/imap_client.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <utility>

namespace vo::test {

// A mailbox that already exists keeps its messages and gets the new ones after them, while
// `selectable` is overwritten. In a new one UIDs start at 1, so two messages get 1 and 2 and the
// next one stored gets 3.
void MemoryAccount::add_mailbox(const std::string& name, const std::vector<std::string>& messages, bool selectable) {
  std::lock_guard lock(mutex);
  Mailbox& box = make_mailbox(name);
  box.selectable = selectable;
  for (const auto& raw : messages) box.messages.push_back({box.next_uid++, raw, {}});
}

// `nth` counts from 1 and from the account's beginning, so steps taken before this call count too.
// With a folder it counts only that folder's steps; with an empty one, those of every folder.
void MemoryAccount::fail_at(StoreStep step, int nth, Error error, std::string folder) {
  std::lock_guard lock(mutex);
  scripted_.push_back({step, nth, std::move(folder), std::move(error), {}});
}

void MemoryAccount::on_step(StoreStep step, int nth, std::function<void()> act) {
  std::lock_guard lock(mutex);
  scripted_.push_back({step, nth, {}, std::nullopt, std::move(act)});
}

std::vector<std::string> MemoryAccount::mailboxes() const {
  std::lock_guard lock(mutex);
  std::vector<std::string> names;
  for (const auto& box : mailboxes_) names.push_back(box.name);
  return names;
}

std::vector<StoredMessage> MemoryAccount::messages(const std::string& mailbox) const {
  std::lock_guard lock(mutex);
  for (const auto& box : mailboxes_)
    if (box.name == mailbox) return box.messages;
  return {};
}

int MemoryAccount::steps(StoreStep step) const {
  std::lock_guard lock(mutex);
  // The entry with the empty folder name holds the total over all folders.
  auto it = counts_.find({step, ""});
  return it == counts_.end() ? 0 : it->second;
}

// Appends to A, B and A again count 1, 2, 3 in total, and 1, 2 within A. An entry for the second
// append therefore strikes at B, while one for the second append in A strikes at the third. An act
// and an error scripted for the same step both take effect; of two errors, the later entry wins.
std::optional<Error> MemoryAccount::step(StoreStep kind, const std::string& folder) {
  std::function<void()> act;
  std::optional<Error> failure;
  {
    std::lock_guard lock(mutex);
    const int all = ++counts_[{kind, ""}];
    // A step without a folder has the total as its only count; counting it again here would raise
    // the same entry twice.
    const int in_folder = folder.empty() ? all : ++counts_[{kind, folder}];
    for (const auto& s : scripted_) {
      if (s.step != kind) continue;
      if (s.folder.empty() ? s.nth != all : (s.folder != folder || s.nth != in_folder)) continue;
      if (s.act) act = s.act;
      if (s.error) failure = s.error;
    }
  }
  // Outside the lock: the act may look at the account.
  if (act) act();
  return failure;
}

// The caller holds the mutex, both here and in make_mailbox(), and uses the result only while
// holding it.
MemoryAccount::Mailbox* MemoryAccount::find(const std::string& name) {
  for (auto& box : mailboxes_)
    if (box.name == name) return &box;
  return nullptr;
}

// An existing mailbox is returned unchanged, so asking for it again does not renumber it or drop
// its messages.
MemoryAccount::Mailbox& MemoryAccount::make_mailbox(const std::string& name) {
  if (Mailbox* box = find(name)) return *box;
  mailboxes_.push_back({name, true, 1, 1, {}});
  return mailboxes_.back();
}

namespace {

// UID and size are filled in whatever was asked for, and the size is that of the whole message
// even when only the header is returned.
FetchedMessage as_fetched(const StoredMessage& m, const FetchItems& items) {
  FetchedMessage f;
  f.uid = m.uid;
  f.size = static_cast<std::uint32_t>(m.raw.size());
  if (items.flags) f.flags = m.flags;
  if (items.header) {
    f.has_section = true;
    // The header ends before the blank line: "A: b", a blank line and "hi" give "A: b". Without a
    // blank line, find() returns npos and the whole text counts as header.
    f.data = m.raw.substr(0, m.raw.find("\r\n\r\n"));
  }
  // This comes after the header, so when both are asked for the whole message replaces it.
  if (items.body) {
    f.has_section = true;
    f.whole_message = true;
    f.data = m.raw;
  }
  return f;
}

class MemoryStore;

// Group by group: the views, the decisions, then the kept bodies, as the
// IMAP reader hands them back.
class MemoryGroupRead final : public GroupRead {
 public:
  MemoryGroupRead(MemoryStore& store, const std::vector<std::uint32_t>& uids, GroupPlan plan)
      : store_(store), uids_(uids), plan_(std::move(plan)) {}
  bool done() const override { return halted_ || renumbered_ || next_ >= uids_.size(); }
  bool halted() const override { return halted_; }
  bool renumbered() const override { return renumbered_; }
  Result<std::vector<GroupedMessage>> next() override;
  std::uint64_t held_high_water() const override { return 0; }

 private:
  MemoryStore& store_;
  // A reference to the caller's list, which must stay alive and unchanged until the read is done.
  const std::vector<std::uint32_t>& uids_;
  GroupPlan plan_;
  std::size_t next_ = 0;
  bool opened_ = false, halted_ = false, renumbered_ = false;
};

class MemoryQueue;

// One connection to an account. Its own state is the open mailbox with the UIDVALIDITY and next
// UID noted when it was examined; messages are read from the shared account at each call, so what
// other stores add shows up in a search.
class MemoryStore final : public MailStore {
 public:
  explicit MemoryStore(std::shared_ptr<MemoryAccount> account) : account_(std::move(account)) {}

  Result<std::optional<char>> hierarchy_delimiter() override {
    // This counts as a List step just as list_mailboxes() does, which matters when choosing `nth`
    // for a failure.
    if (auto failed = account_->step(StoreStep::List, "")) return *failed;
    return account_->delimiter();
  }

  Result<std::vector<ListedMailbox>> list_mailboxes() override {
    if (auto failed = account_->step(StoreStep::List, "")) return *failed;
    return account_->listed();
  }

  Result<void> examine(const std::string& folder) override {
    // Cleared first, so a failed examine leaves no mailbox open, not the one from before.
    open_ = std::nullopt;
    // step() takes the mutex itself, so it has to run before the lock below. What a scripted act
    // changes in the account is therefore already seen by this examine.
    if (auto failed = account_->step(StoreStep::Examine, folder)) return failed->at_scope(Scope::Folder);
    std::lock_guard lock(account_->mutex);
    const auto* box = account_->find(folder);
    if (box == nullptr || !box->selectable)
      return Error("No response: Mailbox doesn't exist: " + folder, Grade::No, Scope::Folder);
    open_ = folder;
    uid_validity_ = box->uid_validity;
    uid_next_ = box->next_uid;
    return success();
  }

  std::optional<std::uint32_t> uid_validity() const override {
    return open_ ? std::optional(uid_validity_) : std::nullopt;
  }
  std::optional<std::uint32_t> uid_next() const override { return open_ ? std::optional(uid_next_) : std::nullopt; }

  // Every message of the open mailbox: the criteria are the server's
  // business, and these tests ask for everything.
  Result<std::vector<std::uint32_t>> search(const SearchCriteria&) override {
    // The step is counted even when no mailbox is open; it then goes to the total only.
    if (auto failed = account_->step(StoreStep::Search, open_.value_or(""))) return *failed;
    if (!open_) return Error("Bad response: No mailbox selected", Grade::Bad, Scope::Unknown);
    std::vector<std::uint32_t> uids;
    for (const auto& m : account_->messages(*open_)) uids.push_back(m.uid);
    return uids;
  }

  bool can_examine_and_search(std::string_view, const SearchCriteria&) const override {
    return !account_->one_by_one;
  }

  Result<std::vector<Examined>> examine_and_search(const std::vector<std::pair<std::string, SearchCriteria>>& folders,
                                                   const std::optional<FetchItems>& /*views*/) override {
    std::vector<Examined> out;
    for (const auto& [folder, criteria] : folders) {
      // The values in braces are evaluated from left to right, so the UIDVALIDITY and next UID are
      // those of the folder just examined, or absent when it did not open. The error stands in the
      // place of the UIDs until a search fills it.
      Examined e{examine(folder), uid_validity(), uid_next(), Error("the folder did not open"), {}};
      // A failure limited to the folder is kept in its entry and the next folder follows; any
      // other ends the whole call. A failed search is only recorded in `uids`.
      if (!e.opened && e.opened.error().scope != Scope::Folder) return e.opened.error();
      if (e.opened) e.uids = search(criteria);
      out.push_back(std::move(e));
    }
    return out;
  }

  std::unique_ptr<GroupRead> read_groups(const std::vector<std::uint32_t>& uids, GroupPlan plan) override {
    return std::make_unique<MemoryGroupRead>(*this, uids, std::move(plan));
  }

  Result<void> create_quietly(const std::string& mailbox) override {
    // Only a failure of the whole account is returned. After any other scripted error the mailbox
    // is still made and the call succeeds, as it does when the mailbox already exists.
    if (auto failed = account_->step(StoreStep::Create, mailbox); failed && failed->scope == Scope::Account)
      return *failed;
    std::lock_guard lock(account_->mutex);
    account_->make_mailbox(mailbox);
    return success();
  }

  Result<void> append(const std::string& mailbox, const std::vector<std::string>& flags,
                      const std::optional<InternalDate>&, std::string_view raw, bool) override {
    // Unlike the queue, this creates nothing: a mailbox that does not exist is refused by store().
    if (auto failed = account_->step(StoreStep::Append, mailbox)) return failed->at_scope(Scope::Message);
    return store(mailbox, flags, raw);
  }

  std::unique_ptr<AppendQueue> pipeline(std::string mailbox, bool create) override;

  bool offers_literal_plus() const override { return true; }
  bool offers_multiappend() const override { return true; }
  bool offers_literal_minus() const override { return false; }

  Result<void> logout() override { return success(); }

  MemoryAccount& account() { return *account_; }
  const std::optional<std::string>& open_mailbox() const { return open_; }

  // Counts no step, so that each caller does so once per message and decides what a scripted
  // failure means.
  Result<void> store(const std::string& mailbox, const std::vector<std::string>& flags, std::string_view raw) {
    std::lock_guard lock(account_->mutex);
    auto* box = account_->find(mailbox);
    if (box == nullptr) return Error("No response: Mailbox doesn't exist: " + mailbox, Grade::No, Scope::Folder);
    box->messages.push_back({box->next_uid++, std::string(raw), flags});
    return success();
  }

 private:
  std::shared_ptr<MemoryAccount> account_;
  std::optional<std::string> open_;
  std::uint32_t uid_validity_ = 0, uid_next_ = 0;
};

Result<std::vector<GroupedMessage>> MemoryGroupRead::next() {
  // The folder is opened on the first call. If that fails, opened_ stays false and another call
  // tries again; a plan without a folder reads the mailbox the store already has open.
  if (!opened_ && plan_.open) {
    if (auto opened = store_.examine(*plan_.open); !opened) return opened.error();
    // With another UIDVALIDITY the listed UIDs may name different messages, so nothing is read and
    // done() turns true.
    if (plan_.uid_validity && store_.uid_validity() != plan_.uid_validity) {
      renumbered_ = true;
      return std::vector<GroupedMessage>{};
    }
  }
  opened_ = true;
  if (done()) return std::vector<GroupedMessage>{};
  const std::string folder = store_.open_mailbox().value_or("");
  // A copy, so the pointers from find() stay valid and plan_.keep runs without the account's mutex
  // held.
  const std::vector<StoredMessage> held = store_.account().messages(folder);
  const auto find = [&](std::uint32_t uid) -> const StoredMessage* {
    for (const auto& m : held)
      if (m.uid == uid) return &m;
    return nullptr;
  };
  // Five UIDs in groups of 2 end at 2, 4 and 5. A group size of 0 is taken as 1, since the read
  // would otherwise never advance.
  const std::size_t end = std::min(uids_.size(), next_ + std::max<std::size_t>(plan_.group_messages, 1));
  std::vector<GroupedMessage> piece;
  for (std::size_t i = next_; i < end; ++i) {
    // The kind stays Missing for a UID no longer in the mailbox, so each UID of the group still
    // has its entry in the result.
    GroupedMessage g{uids_[i], GroupedMessage::Kind::Missing, {}};
    if (const StoredMessage* m = find(uids_[i])) {
      // The decision sees only the items of plan_.view; the items of plan_.body are filled in for
      // kept messages alone. Without a `keep` function every message found is kept.
      const bool keep = !plan_.keep || plan_.keep(m->uid, as_fetched(*m, plan_.view));
      g.kind = keep ? GroupedMessage::Kind::Kept : GroupedMessage::Kind::Skipped;
      if (keep) g.message = as_fetched(*m, plan_.body);
    }
    piece.push_back(std::move(g));
  }
  // Asked after the decisions and before the fetch is counted. A refusal drops the group and ends
  // the read, with next_ still at that group's start.
  if (plan_.may_fetch_bodies && !plan_.may_fetch_bodies()) {
    halted_ = true;
    return std::vector<GroupedMessage>{};
  }
  // One step for the group, whatever its size and even if nothing in it was kept. On a failure
  // next_ does not move, so another call goes through the same group and its decisions again.
  if (auto failed = store_.account().step(StoreStep::Fetch, folder)) return *failed;
  next_ = end;
  return piece;
}

// Each command is answered as it is sent: a single message at once, a
// batch when it is closed, all of it or (a message of it refused) none. A
// refused message leaves the connection serving, any other failure breaks
// it. The mailbox is made, when asked for, with the first message.
class MemoryQueue final : public AppendQueue {
 public:
  MemoryQueue(MemoryStore& store, std::string mailbox, bool create)
      : store_(store), mailbox_(std::move(mailbox)), create_(create) {}

  Result<void> send(const std::vector<std::string>& flags, const std::optional<InternalDate>&, std::string_view raw,
                    bool, const std::function<void()>&) override {
    if (auto made = make_mailbox(); !made) return made;
    auto failed = store_.account().step(StoreStep::Append, mailbox_);
    // A failure wider than the message comes back from send() itself and queues no answer. A
    // refused message is queued as a failed answer, and send() still succeeds.
    if (failed && failed->scope != Scope::Message) return *failed;
    // The message is in the account from here on, before its answer is read.
    answers_.push_back({failed ? Result<void>(*failed) : store_.store(mailbox_, flags, raw), 1, raw.size()});
    bytes_ += raw.size();
    return success();
  }
  Result<void> add(const std::vector<std::string>& flags, const std::optional<InternalDate>&,
                   std::string_view raw) override {
    if (auto made = make_mailbox(); !made) return made;
    auto failed = store_.account().step(StoreStep::Append, mailbox_);
    if (failed && failed->scope != Scope::Message) return *failed;
    // Only the first refusal is kept, as the batch gets a single answer. The refused message is
    // still added, so the counts cover the whole batch.
    if (failed && !refused_) refused_ = failed;
    added_.push_back({flags, std::string(raw)});
    added_bytes_ += raw.size();
    return success();
  }
  Result<void> close_batch() override {
    // An empty batch queues no answer, so in_flight() does not count a command that was never
    // sent.
    if (added_.empty()) return success();
    // Batch, refusal and byte count are each taken and reset, so the next add() starts a fresh
    // batch.
    auto added = std::exchange(added_, {});
    auto refused = std::exchange(refused_, std::nullopt);
    Result<void> answer = success();
    if (refused)
      answer = *refused;
    else
      for (const auto& [flags, raw] : added)
        if (auto stored = store_.store(mailbox_, flags, raw); !stored) {
          answer = stored;
          break;
        }
    // The batch becomes one answer: messages of 300 and 200 bytes give 2 messages and 500 bytes.
    answers_.push_back({std::move(answer), added.size(), std::exchange(added_bytes_, 0)});
    bytes_ += answers_.back().bytes;
    return success();
  }
  std::size_t open_messages() const override { return added_.size(); }
  std::size_t open_bytes() const override { return added_bytes_; }

  // This is where refusals surface, in the order of sending. With nothing in flight it succeeds
  // and changes nothing.
  Result<void> read_oldest() override {
    if (answers_.empty()) return success();
    Answer oldest = std::move(answers_.front());
    answers_.pop_front();
    bytes_ -= oldest.bytes;
    return oldest.outcome;
  }
  std::size_t oldest_messages() const override { return answers_.empty() ? 0 : answers_.front().messages; }
  bool refusal_waiting() const override {
    return std::any_of(answers_.begin(), answers_.end(), [](const Answer& a) { return !a.outcome; });
  }
  bool oldest_stored() const override { return !answers_.empty() && answers_.front().outcome.ok(); }
  // Counts commands, not messages: a closed batch of two is one.
  std::size_t in_flight() const override { return answers_.size(); }
  std::size_t bytes_in_flight() const override { return bytes_; }

 private:
  struct Answer {
    Result<void> outcome;
    std::size_t messages = 0;
    std::size_t bytes = 0;
  };
  Result<void> make_mailbox() {
    // create_ is cleared before the outcome is known, so the creation is tried once, even if it
    // fails.
    return std::exchange(create_, false) ? store_.create_quietly(mailbox_) : success();
  }

  MemoryStore& store_;
  std::string mailbox_;
  bool create_;
  std::deque<Answer> answers_;
  // The sum over answers_. Bytes of a batch still open are in added_bytes_ and move here when it
  // closes.
  std::size_t bytes_ = 0;
  std::vector<std::pair<std::vector<std::string>, std::string>> added_;
  std::optional<Error> refused_;
  std::size_t added_bytes_ = 0;
};

std::unique_ptr<AppendQueue> MemoryStore::pipeline(std::string mailbox, bool create) {
  return std::make_unique<MemoryQueue>(*this, std::move(mailbox), create);
}

}  // namespace

std::vector<ListedMailbox> MemoryAccount::listed() const {
  std::lock_guard lock(mutex);
  std::vector<ListedMailbox> out;
  for (const auto& box : mailboxes_) out.push_back({box.name, delimiter_, box.selectable});
  return out;
}

StoreOpener MemoryAccount::opener(std::map<std::string, std::shared_ptr<MemoryAccount>> accounts) {
  // The map is copied into the opener but the accounts in it are shared, so a test sees in its own
  // MemoryAccount what the stores did. An unknown user name is turned away before any step is
  // counted.
  return [accounts = std::move(accounts)](const ImapClient& account,
                                          const ConnectLimits&) -> Result<std::unique_ptr<MailStore>> {
    auto it = accounts.find(account.username);
    if (it == accounts.end())
      return Error("Login failed: No response: Authentication failed.", Grade::SignIn, Scope::Account);
    if (auto failed = it->second->step(StoreStep::Open, "")) return *failed;
    return std::unique_ptr<MailStore>(std::make_unique<MemoryStore>(it->second));
  };
}

Error refused_in_folder(const std::string& text) { return Error(text, Grade::No, Scope::Folder); }
// The scope decides the effect on a queue: this one fails a single answer, or the batch it is in,
// while the errors above and below come straight back from send() or add().
Error refused_message(const std::string& text) { return Error(text, Grade::No, Scope::Message); }
Error connection_lost(const std::string& text) { return Error(text, Grade::Lost, Scope::Account); }

}  // namespace vo::test
