// The mailrun core on its own: queue order, the id window, waking consumers,
// interrupt and resume bookkeeping, the registry's idle sweep under a controlled
// clock, the group roster and every text the module writes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "common/clock.hpp"
#include "mailrun/inbox.hpp"
#include "mailrun/message_id.hpp"
#include "mailrun/registry.hpp"
#include "mailrun/roster.hpp"
#include "mailrun/texts.hpp"

using namespace corvane::mailrun;
using corvane::ManualClock;

namespace {

struct TestTraits {
  using Message = std::string;
  using MessageId = std::string;
  using IdHash = std::hash<std::string>;
  using IdEq = std::equal_to<std::string>;
  using Waiter = int;
  using Value = int;  // a decision, or a resume point's interrupt count
};
using TestInbox = Inbox<TestTraits>;

struct InboxTest : ::testing::Test {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0);
  TestInbox inbox{"agent/a", clock};

  std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (auto m = inbox.pop()) out.push_back(*m);
    return out;
  }
};

// --- queue order -------------------------------------------------------------------

struct OrderCase {
  const char* name;
  std::vector<std::pair<std::string, int>> pushes;  // (message, rank)
  std::vector<std::string> expected;
};

class QueueOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(QueueOrder, PopsByRankThenArrival) {
  auto clock = std::make_shared<ManualClock>();
  TestInbox inbox("agent/a", clock);
  for (const auto& [message, rank] : GetParam().pushes) inbox.push(message, rank, message);
  std::vector<std::string> got;
  while (auto m = inbox.pop()) got.push_back(*m);
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueOrder,
    ::testing::Values(OrderCase{"low_normal_urgent_normal",
                                {{"a", kRankLow}, {"b", kRankNormal}, {"c", kRankUrgent}, {"d", kRankNormal}},
                                {"c", "b", "d", "a"}},
                      OrderCase{"unknown_priority_goes_last_in_push_order",
                                {{"x", kRankOther}, {"a", kRankLow}, {"y", kRankOther}, {"u", kRankUrgent}},
                                {"u", "a", "x", "y"}},
                      OrderCase{"one_rank_is_first_in_first_out",
                                {{"1", kRankNormal}, {"2", kRankNormal}, {"3", kRankNormal}},
                                {"1", "2", "3"}},
                      OrderCase{"urgent_overtakes_waiting_agent_output",
                                {{"tool", kRankLow}, {"reply", kRankNormal}, {"user", kRankUrgent}},
                                {"user", "reply", "tool"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PriorityRank, ByValueTextOnly) {
  EXPECT_EQ(rank_of_value("urgent"), 0);
  EXPECT_EQ(rank_of_value("normal"), 1);
  EXPECT_EQ(rank_of_value("low"), 2);
  EXPECT_EQ(rank_of_value("URGENT"), 99);  // a member's name is no value
  EXPECT_EQ(rank_of_value(""), 99);
}

TEST_F(InboxTest, PeekShowsTheFirstAndKeepsIt) {
  EXPECT_EQ(inbox.peek(), nullptr);
  inbox.push("a", kRankLow, "a");
  inbox.push("b", kRankUrgent, "b");
  ASSERT_NE(inbox.peek(), nullptr);
  EXPECT_EQ(*inbox.peek(), "b");
  EXPECT_EQ(inbox.pending_count(), 2u);
}

TEST_F(InboxTest, PopAllAnswersQueueOrderAndEmpties) {
  EXPECT_TRUE(inbox.pop_all().empty());
  inbox.push("a", kRankLow, "a");
  inbox.push("b", kRankNormal, "b");
  EXPECT_EQ(inbox.pop_all(), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(inbox.has_pending());
  EXPECT_FALSE(inbox.pop().has_value());
}

// --- de-duplication ----------------------------------------------------------------

TEST_F(InboxTest, RepeatedIdIsDroppedAndChangesNothing) {
  EXPECT_EQ(inbox.add_waiter(7), 1u);
  auto first = inbox.push("id1", kRankNormal, "first");
  EXPECT_TRUE(first.accepted);
  EXPECT_EQ(first.woken, std::vector<int>{7});
  inbox.add_waiter(8);
  auto again = inbox.push("id1", kRankUrgent, "again");
  EXPECT_FALSE(again.accepted);
  EXPECT_EQ(again.length, 1u);
  EXPECT_TRUE(again.woken.empty());
  EXPECT_EQ(inbox.waiter_count(), 1u);  // still waiting: nothing new arrived
  EXPECT_EQ(inbox.window().size(), 1u);
  // Taking the message out does not take its id out of the window.
  EXPECT_EQ(drain(), std::vector<std::string>{"first"});
  EXPECT_FALSE(inbox.push("id1", kRankNormal, "third").accepted);
}

TEST(DedupWindowTest, TrimsTheOlderHalfWhenFull) {
  DedupWindow<std::string> window;
  for (int i = 0; i < 1000; ++i) window.record("id" + std::to_string(i));
  EXPECT_EQ(window.size(), 1000u);
  window.record("new");
  EXPECT_EQ(window.size(), 501u);
  EXPECT_FALSE(window.contains("id0"));
  EXPECT_FALSE(window.contains("id499"));
  EXPECT_TRUE(window.contains("id500"));
  EXPECT_TRUE(window.contains("new"));
  // A forgotten id is accepted again.
  window.record("id0");
  EXPECT_TRUE(window.contains("id0"));
  EXPECT_EQ(window.size(), 502u);
}

TEST(DedupWindowTest, RecordingAKnownIdKeepsItsPlace) {
  DedupWindow<std::string> window(4);
  for (const char* id : {"a", "b", "c", "d"}) window.record(id);
  window.record("a");  // not refreshed: still the oldest
  window.record("e");  // full: forgets "a" and "b"
  EXPECT_FALSE(window.contains("a"));
  EXPECT_FALSE(window.contains("b"));
  EXPECT_TRUE(window.contains("c"));
  EXPECT_EQ(window.ids().front(), "c");
  EXPECT_EQ(window.ids().back(), "e");
}

// --- waiting consumers ---------------------------------------------------------------

TEST_F(InboxTest, AcceptedPushWakesEveryWaiterOnce) {
  inbox.add_waiter(1);
  inbox.add_waiter(2);
  const auto gone = inbox.add_waiter(3);
  inbox.remove_waiter(gone);  // timed out before the message came
  auto result = inbox.push("m", kRankLow, "m");
  EXPECT_EQ(result.woken, (std::vector<int>{1, 2}));
  EXPECT_EQ(inbox.waiter_count(), 0u);
  EXPECT_TRUE(inbox.push("n", kRankLow, "n").woken.empty());
  inbox.remove_waiter(gone);  // removing twice is harmless
}

// --- interrupt and resume point -----------------------------------------------------------

TEST_F(InboxTest, InterruptFlagKeepsTheLastDecision) {
  EXPECT_FALSE(inbox.has_interrupt());
  inbox.set_interrupt(1);
  inbox.set_interrupt(2);
  EXPECT_TRUE(inbox.has_interrupt());
  EXPECT_EQ(inbox.interrupt_decision(), 2);
  inbox.clear_interrupt();
  EXPECT_FALSE(inbox.has_interrupt());
  EXPECT_FALSE(inbox.interrupt_decision().has_value());
}

TEST_F(InboxTest, ResumePointIsReplacedAndClearedApartFromMessages) {
  inbox.push("m", kRankLow, "m");
  inbox.save_resume_point(1);
  inbox.save_resume_point(2);
  EXPECT_EQ(inbox.resume_point(), 2);
  inbox.clear_resume_point();
  EXPECT_FALSE(inbox.resume_point().has_value());
  EXPECT_EQ(inbox.pending_count(), 1u);
  EXPECT_FALSE(inbox.interrupt_flag());
}

class CanInterrupt : public ::testing::TestWithParam<std::pair<std::optional<int>, bool>> {};

TEST_P(CanInterrupt, WhileTheCountIsBelowTheLimit) {
  auto clock = std::make_shared<ManualClock>();
  TestInbox inbox("agent/a", clock);
  const auto [count, expected] = GetParam();
  if (count) inbox.save_resume_point(*count);
  EXPECT_EQ(inbox.can_interrupt([](int c) { return c < TestInbox::kMaxInterruptCount; }), expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, CanInterrupt,
                         ::testing::Values(std::pair{std::optional<int>{}, true},
                                           std::pair{std::optional<int>{0}, true},
                                           std::pair{std::optional<int>{2}, true},
                                           std::pair{std::optional<int>{3}, false},
                                           std::pair{std::optional<int>{7}, false}));

// --- access stamps and the idle sweep ---------------------------------------------------

TEST_F(InboxTest, EveryOperationCountsAsAnAccess) {
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"push", [&] { inbox.push("p", kRankLow, "p"); }},
      {"peek", [&] { inbox.peek(); }},
      {"pop", [&] { inbox.pop(); }},
      {"pop_all", [&] { inbox.pop_all(); }},
      {"has_pending", [&] { inbox.has_pending(); }},
      {"add_waiter", [&] { inbox.remove_waiter(inbox.add_waiter(1)); }},
      {"has_interrupt", [&] { inbox.has_interrupt(); }},
      {"resume_point", [&] { inbox.resume_point(); }},
  };
  for (const auto& [name, operation] : operations) {
    clock->advance(10);
    operation();
    EXPECT_EQ(inbox.last_access(), clock->now()) << name;
  }
}

struct RegistryTest : ::testing::Test {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50'000.0);
  Registry<TestInbox> registry{clock};
};

TEST_F(RegistryTest, GetMakesOnceAndStampsEveryTime) {
  EXPECT_FALSE(registry.has("a"));
  EXPECT_EQ(registry.size(), 0u);  // has() makes nothing
  auto first = registry.get("a");
  clock->advance(5);
  auto second = registry.get("a");
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->last_access(), 50'005.0);
  EXPECT_TRUE(registry.remove("a"));
  EXPECT_FALSE(registry.remove("a"));
  auto fresh = registry.get("a");
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh->pending_count(), 0u);
}

TEST_F(RegistryTest, AllListsPathsInFirstUseOrder) {
  for (const char* path : {"c", "a", "b"}) registry.get(path);
  registry.get("c");
  registry.remove("a");
  registry.get("a");
  std::vector<std::string> paths;
  for (const auto& [path, queue] : registry.all()) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"c", "b", "a"}));
}

struct SweepCase {
  const char* name;
  double idle_for;  // seconds since the queue's last access
  double limit;
  bool removed;
};

class Sweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Sweep, RemovesOnlyQueuesIdleLongerThanTheLimit) {
  auto clock = std::make_shared<ManualClock>(100'000.0);
  Registry<TestInbox> registry(clock);
  registry.get("idle");
  clock->advance(GetParam().idle_for);
  EXPECT_EQ(registry.sweep(GetParam().limit), GetParam().removed ? 1u : 0u);
  EXPECT_EQ(registry.has("idle"), !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(Limits, Sweep,
                         ::testing::Values(SweepCase{"exactly_the_limit_stays", 3600, 3600, false},
                                           SweepCase{"half_a_second_more_goes", 3600.5, 3600, true},
                                           SweepCase{"fresh_queue_stays", 0, 3600, false},
                                           SweepCase{"negative_limit_takes_every_idle_queue", 0, -1, true},
                                           SweepCase{"clock_set_forward_past_the_limit", 7200, 3600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, SweepNeverDropsAQueueHoldingMessages) {
  registry.get("busy")->push("m", kRankLow, "m");
  registry.get("empty");
  clock->advance(10'000);
  EXPECT_EQ(registry.sweep(3600), 1u);
  EXPECT_TRUE(registry.has("busy"));
  EXPECT_FALSE(registry.has("empty"));
  // Once its messages have been taken, the queue may go like any other.
  auto busy = registry.get("busy");
  busy->pop();
  clock->advance(10'000);
  EXPECT_EQ(registry.sweep(-1), 1u);
  EXPECT_FALSE(registry.has("busy"));
}

TEST_F(RegistryTest, SweepKeepsAQueueItsConsumerUses) {
  // The consumer fetched its queue once and keeps reading it directly.
  auto mine = registry.get("consumer");
  registry.get("forgotten");
  for (int i = 0; i < 5; ++i) {
    clock->advance(1000);
    mine->pop();
  }
  EXPECT_EQ(registry.sweep(3600), 1u);
  EXPECT_TRUE(registry.has("consumer"));
  EXPECT_FALSE(registry.has("forgotten"));
}

TEST_F(RegistryTest, SweepKeepsAQueueWithAWaitingConsumer) {
  auto queue = registry.get("waiting");
  const auto token = queue->add_waiter(1);
  clock->advance(10'000);
  EXPECT_EQ(registry.sweep(3600), 0u);
  queue->remove_waiter(token);
  clock->advance(10'000);
  EXPECT_EQ(registry.sweep(3600), 1u);
}

// --- group roster ---------------------------------------------------------------------------

std::vector<std::string> paths_of(const std::vector<Member>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.path);
  return out;
}

TEST(Roster, RegistrationOrderNamesAndFinishedAgents) {
  GroupRoster roster;
  EXPECT_EQ(roster.register_member("a", "Alice"), "Alice");
  EXPECT_EQ(roster.register_member("b", ""), "b");  // no name: the path stands for it
  roster.register_member("c", "Carol");
  EXPECT_EQ(roster.register_member("a", "Ann"), "Ann");  // renamed in place
  EXPECT_EQ(paths_of(roster.active()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(roster.members()[0].name, "Ann");

  roster.mark_finished("b");
  roster.mark_finished("ghost");  // not a member yet: stays out once registered
  roster.register_member("ghost", "G");
  EXPECT_EQ(paths_of(roster.active()), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(roster.is_finished("ghost"));
  EXPECT_EQ(roster.display_name("b"), "b");
  EXPECT_EQ(roster.display_name("c"), "Carol");
  EXPECT_EQ(roster.display_name("stranger"), "stranger");

  roster.clear();
  EXPECT_TRUE(roster.active().empty());
  EXPECT_FALSE(roster.is_finished("b"));
}

// --- texts -------------------------------------------------------------------------------

struct BroadcastCase {
  const char* type;
  Priority priority;
  const char* text;
};

class AgentBroadcastText : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(AgentBroadcastText, PriorityAndTextByType) {
  const auto made = texts::agent_broadcast(GetParam().type, "Bob", "done");
  EXPECT_EQ(made.priority, GetParam().priority);
  EXPECT_EQ(made.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Types, AgentBroadcastText,
                         ::testing::Values(BroadcastCase{"final_response", Priority::normal,
                                                         "[Group chat] Bob replied: done"},
                                           BroadcastCase{"tool_result", Priority::low,
                                                         "[Group chat] Bob ExecuteToolinvocation\xEF\xBC\x9A"
                                                         "done"},
                                           BroadcastCase{"text_delta", Priority::low,
                                                         "[Group chat] Bob\xEF\xBC\x9A"
                                                         "done"},
                                           BroadcastCase{"Final_Response", Priority::low,
                                                         "[Group chat] Bob\xEF\xBC\x9A"
                                                         "done"}));

TEST(Texts, UserBroadcast) {
  EXPECT_EQ(texts::user_broadcast("User", "hi"), "[Group chatnew message] User\xEF\xBC\x9Ahi");
  EXPECT_EQ(texts::user_broadcast("", "hi"), "[Group chatnew message] \xEF\xBC\x9Ahi");
}

TEST(Texts, LogLinesCutLongTextsAtEightyCodePoints) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += "\xE4\xB8\xAD";  // 中
  const std::string head = std::string(corvane::utf8::prefix(content, 80));
  EXPECT_EQ(corvane::utf8::length(head), 80u);
  EXPECT_EQ(texts::agent_broadcast_sent("A", 2, "final_response", content),
            "[Group chatbus] Broadcast A message to 2 members (type=final_response, content=" + head + "...)");
  EXPECT_EQ(texts::agent_broadcast_sent("A", 1, "x", "short"),
            "[Group chatbus] Broadcast A message to 1 members (type=x, content=short...)");
  EXPECT_EQ(texts::user_broadcast_sent(3, content),
            "[Group chatbus] BroadcastUsermessage to 3 members: " + head + "...");
  EXPECT_EQ(texts::resume_point_saved("ag", "s1", content),
            "[Resume point] ag Save resume point: session=s1, summary=" + head + "...");
  EXPECT_EQ(texts::resume_point_saved("ag", "s1", ""), "[Resume point] ag Save resume point: session=s1, summary=...");
}

TEST(Texts, QueueRegistryAndBusLines) {
  EXPECT_EQ(texts::message_received("ag", "MessageType.USER_MESSAGE", "MessagePriority.URGENT",
                                    texts::sender_shown("", "id7"), 3),
            "[Message queue] ag received new message: type=MessageType.USER_MESSAGE, "
            "priority=MessagePriority.URGENT, from=id7, QueueLength=3");
  EXPECT_EQ(texts::sender_shown("Name", "id7"), "Name");
  EXPECT_EQ(texts::sender_shown("", ""), "");
  EXPECT_EQ(texts::duplicate_ignored("ag", "abc"), "[MessageQueue] ag ignoring duplicate message: abc");
  EXPECT_EQ(texts::interrupt_set("ag", "InterruptDecision.PAUSE_AND_RESPOND"),
            "[MessageQueue] ag set interrupt: InterruptDecision.PAUSE_AND_RESPOND");
  EXPECT_EQ(texts::idle_queues_cleaned(2), "MessageQueueManager: cleaned 2 idle queues");
  EXPECT_EQ(texts::bus_created("g"), "[GroupChatBus] Created group message bus: group_id=g");
  EXPECT_EQ(texts::member_registered("p", "p"), "[GroupChatBus] Registered member: p (p)");
  EXPECT_EQ(texts::bus_cleaned("g"), "[GroupChatBus] Cleaned up group message bus: group_id=g");
}

// --- message ids ---------------------------------------------------------------------------

TEST(MessageId, TwelveLowerCaseHexDigitsNeverRepeated) {
  std::set<std::string> seen;
  for (int i = 0; i < 10'000; ++i) {
    const std::string id = new_message_id();
    ASSERT_EQ(id.size(), 12u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 10'000u);
}

}  // namespace
