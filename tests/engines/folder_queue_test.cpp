// The order in which folders copied side by side may start, and the
// duplicate rule's decisions made for them before the copy.
#include "transfer/folder_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

#include "transfer/keep_plan.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Folders of messages given by Message-ID ("" for none), with every view
// known as the count learns it.
class Folders {
 public:
  // UIDs run from 1 within each folder, so the UID lists expected below are positions in the given
  // list plus one. Every message gets the same size, which leaves the Message-ID as the only
  // difference between them.
  explicit Folders(std::vector<std::pair<std::string, std::vector<std::string>>> folders) {
    for (auto& [name, ids] : folders) {
      Folder& f = folders_.emplace_back();
      f.name = name;
      for (const auto& id : ids) {
        f.uids.push_back(static_cast<std::uint32_t>(f.uids.size() + 1));
        FetchedMessage view;
        // An empty id leaves only the blank line that ends the header, so messages without an id
        // have identical views.
        view.data = (id.empty() ? std::string() : "Message-ID: " + id + "\r\n") + "\r\n";
        f.known.sizes.push_back(100);
        f.known.views.push_back(std::move(view));
      }
    }
  }
  std::vector<KeepPlan::Folder> plan_input() const {
    std::vector<KeepPlan::Folder> out;
    // The entries point into folders_, so they are valid only while this object lives.
    for (const auto& f : folders_) out.push_back({f.name, &f.uids, &f.known});
    return out;
  }
  // The UIDs the keeper of folder `index` keeps.
  std::vector<std::uint32_t> kept(const KeepPlan::Keeper& keep, std::size_t index) const {
    std::vector<std::uint32_t> out;
    const Folder& f = folders_[index];
    // Asks once per message in UID order, because which copy of a repeated id is kept depends on
    // which comes first.
    for (std::size_t i = 0; i < f.uids.size(); ++i)
      if (keep(f.uids[i], f.known.views[i])) out.push_back(f.uids[i]);
    return out;
  }

 private:
  // uids, known.sizes and known.views run in parallel: index i is the same message in all three.
  struct Folder {
    std::string name;
    std::vector<std::uint32_t> uids;
    KnownViews known;
  };
  std::vector<Folder> folders_;
};

FilterSettings removing_duplicates() {
  FilterSettings o;
  o.remove_duplicates = true;
  return o;
}

TEST(KeepPlan, DecidesAsTheRulesWouldFolderAfterFolder) {
  const FilterSettings options = removing_duplicates();
  MessageRules rules(options);
  // A keeps its first <2> and drops UID 4. B loses <1> to A, and C loses <3> to B and <2> to A,
  // leaving only <4>. The messages without an id stay in both A and B.
  Folders folders({{"A", {"<1>", "<2>", "", "<2>"}}, {"B", {"<3>", "<1>", ""}}, {"C", {"<3>", "<4>", "<2>"}}});
  auto plan = KeepPlan::make(rules, folders.plan_input());
  ASSERT_TRUE(plan);
  EXPECT_EQ(folders.kept(plan->keeper(0), 0), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(folders.kept(plan->keeper(1), 1), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(folders.kept(plan->keeper(2), 2), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(plan->leans_on(0).empty());
  EXPECT_EQ(plan->leans_on(1), (std::vector<std::size_t>{0}));
  // C meets <3> from B before <2> from A, hence 1 ahead of 0.
  EXPECT_EQ(plan->leans_on(2), (std::vector<std::size_t>{1, 0}));

  // Nothing to plan without the rule, or without every view.
  const FilterSettings no_options;
  MessageRules no_rule(no_options);
  EXPECT_FALSE(KeepPlan::make(no_rule, folders.plan_input()));
  auto partly = folders.plan_input();
  // Sizes for B's three messages but no views.
  KnownViews sizes_only{{100, 100, 100}, {}};
  partly[1].known = &sizes_only;
  EXPECT_FALSE(KeepPlan::make(rules, partly));
}

TEST(FolderQueue, AFolderStartsOnceWhatItLeansOnHasOpened) {
  const FilterSettings options = removing_duplicates();
  MessageRules rules(options);
  Folders folders({{"A", {"<1>"}}, {"B", {"<1>", "<2>"}}, {"C", {"<9>"}}});
  auto plan = KeepPlan::make(rules, folders.plan_input());
  ASSERT_TRUE(plan);
  FolderQueue queue(3, &*plan);
  EXPECT_EQ(queue.next(), 0u);
  // next() blocks, so it needs its own thread. B shares <1> with A and has to wait; C shares
  // nothing, yet is not handed out in B's place.
  auto second = std::async(std::launch::async, [&] { return queue.next(); });
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout) << "B started before A opened";
  queue.opened(0);
  EXPECT_EQ(second.get(), 1u);
  EXPECT_EQ(queue.next(), 2u);
  EXPECT_EQ(queue.next(), std::nullopt);
}

TEST(FolderQueue, AFolderMadeAnewHoldsTheRestUntilItIsCopiedThenTheyAreDecidedAgain) {
  const FilterSettings options = removing_duplicates();
  MessageRules rules(options);
  // By the first plan C would keep nothing: <1> and <2> are in A and <3> is in B.
  Folders folders({{"A", {"<1>", "<2>"}}, {"B", {"<3>"}}, {"C", {"<1>", "<2>", "<3>"}}});
  auto plan = KeepPlan::make(rules, folders.plan_input());
  ASSERT_TRUE(plan);
  FolderQueue queue(3, &*plan);
  EXPECT_EQ(queue.next(), 0u);
  queue.opened(0);
  EXPECT_EQ(queue.next(), 1u);
  queue.opened(1);
  // A is made anew, its new mail holding <2> and <5> only.
  const KeepPlan::Keeper judge = queue.renumbered(0, {});
  // Both folders C leans on have been opened, so only the renumbering of A can hold it back.
  auto third = std::async(std::launch::async, [&] { return queue.next(); });
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout) << "C started on the old decisions";
  // The repeated <5> shows that the new keeper also drops duplicates inside the folder: UID 3
  // goes.
  Folders new_a({{"A", {"<2>", "<5>", "<5>"}}});
  EXPECT_EQ(new_a.kept(judge, 0), (std::vector<std::uint32_t>{1, 2}));
  // For a folder made anew, done() releases the waiters, as what A keeps is settled only once its
  // new mail has been judged.
  queue.done(0);
  EXPECT_EQ(third.get(), 2u);
  // <1> is no longer kept by A: C keeps it; <2> and <3> are still kept before.
  EXPECT_EQ(folders.kept(plan->keeper(2), 2), (std::vector<std::uint32_t>{1}));
}

TEST(FolderQueue, ACallOffEndsTheWaits) {
  const FilterSettings options = removing_duplicates();
  MessageRules rules(options);
  Folders folders({{"A", {"<1>"}}, {"B", {"<1>"}}});
  auto plan = KeepPlan::make(rules, folders.plan_input());
  ASSERT_TRUE(plan);
  FolderQueue queue(2, &*plan);
  EXPECT_EQ(queue.next(), 0u);
  // A is never opened, so B cannot start and only the call-off can end this wait. The result is
  // the same if call_off() runs before the thread reaches next().
  auto waiting = std::async(std::launch::async, [&] { return queue.next(); });
  queue.call_off();
  EXPECT_EQ(waiting.get(), std::nullopt);
  EXPECT_TRUE(queue.called_off());
}

}  // namespace
}  // namespace vo
