/*
 * Exercises the hook registry with scripted hooks in place of real ones: registration, the chain
 * of transforms, the choice of route, event delivery and a hook that throws. The fixture's
 * callback numbers each snapshot through its timestamp, and ScriptedHook stores each one it is
 * handed, so equal snapshots in two hooks show that they shared a single one. Hooks are held by
 * shared pointer, which lets a test script them after they were registered.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workflow/WorkflowHookRegistry.h"

namespace parlendo {
namespace {

// A hook whose answers the test scripts; it records every snapshot it is handed.
class ScriptedHook final : public WorkflowHook {
  public:
    explicit ScriptedHook(std::string id) : id_(std::move(id)) {}

    std::string_view id() const noexcept override { return id_; }
    // With no onTransform set, the text passes through unchanged. The input is recorded first, so
    // it is kept even if the script throws.
    std::string transform(std::string_view text, const WorkflowSnapshot& snapshot) override {
        seen.push_back(snapshot);
        received.emplace_back(text);
        return onTransform ? onTransform(std::string(text)) : std::string(text);
    }
    // The snapshot is stored before the throw, so seen also counts failed calls. When throws is
    // set, it wins over a decision that is set as well.
    std::optional<WorkflowRouteDecision> route(std::string_view, const WorkflowSnapshot& snapshot) override {
        seen.push_back(snapshot);
        if (throws) throw std::runtime_error("route failed");
        return decision;
    }
    void handle(const WorkflowEvent& event, const WorkflowSnapshot& snapshot) override {
        seen.push_back(snapshot);
        events.push_back(event);
    }

    std::function<std::string(std::string)> onTransform;
    std::optional<WorkflowRouteDecision> decision;
    bool throws = false;
    // Filled by transform, route and handle alike, so its size counts the calls of all three.
    std::vector<WorkflowSnapshot> seen;
    std::vector<std::string> received;
    std::vector<WorkflowEvent> events;

  private:
    std::string id_;
};

class WorkflowHookRegistryTest : public ::testing::Test {
  protected:
    // Every snapshot differs from the one before, so a test can tell them apart.
    WorkflowHookRegistry registry{[this] {
        // The first snapshot gets timestamp 1, the second 2, and so on.
        ++snapshotsTaken;
        return WorkflowSnapshot{.formatId = "text",
                                .recordingMode = "toggle",
                                .isRecording = false,
                                .hostAppBundleId = "com.example.editor",
                                .hostAppName = "Editor",
                                .timestamp = Date{static_cast<double>(snapshotsTaken)}};
    }};
    // Initialised after the registry, so the callback may run only once the fixture is complete,
    // not from the registry's constructor.
    int snapshotsTaken = 0;

    // Returns the new hook even when the registry ignores it as a duplicate, so a returned hook is
    // not proof that it was registered.
    std::shared_ptr<ScriptedHook> add(std::string id) {
        auto hook = std::make_shared<ScriptedHook>(std::move(id));
        registry.registerWorkflowHook(hook);
        return hook;
    }
};

TEST_F(WorkflowHookRegistryTest, WithoutHooksEachRunnerStillTakesOneSnapshot) {
    EXPECT_EQ(registry.runTransformHooks("  as said  "), "  as said  ");
    EXPECT_EQ(registry.runRoutingHooks("as said"),
              (WorkflowRouteDecision{WorkflowDeliveryAction::paste, "default"}));
    registry.emitWorkflowEvent(WorkflowEvent::transcriptionCommitted(7, "text"));
    EXPECT_EQ(snapshotsTaken, 3);

    // An empty text is returned before any snapshot is taken.
    EXPECT_EQ(registry.runTransformHooks(""), "");
    EXPECT_EQ(snapshotsTaken, 3);
}

TEST_F(WorkflowHookRegistryTest, DuplicateIdsAreIgnoredAndTheFirstHookStays) {
    const auto snippets = add("workflow.app.snippets");
    const auto routing = add("workflow.app.routing");
    // Scripted after registration: had the registry kept this hook, the routing below would yield
    // copyOnly instead of paste.
    add("workflow.app.routing")->decision = WorkflowRouteDecision{WorkflowDeliveryAction::copyOnly, "x"};
    registry.registerWorkflowHook(nullptr);

    ASSERT_EQ(registry.workflowHooks().size(), 2u);
    EXPECT_EQ(registry.workflowHooks()[0], snippets);
    EXPECT_EQ(registry.workflowHooks()[1], routing);
    EXPECT_EQ(registry.runRoutingHooks("t").action, WorkflowDeliveryAction::paste);
}

TEST_F(WorkflowHookRegistryTest, TransformsChainInRegistrationOrderWithOneSnapshot) {
    const auto first = add("first");
    const auto emptier = add("emptier");
    const auto last = add("last");
    first->onTransform = [](std::string text) { return text + " one"; };
    emptier->onTransform = [](std::string) { return std::string(); };
    last->onTransform = [](std::string text) { return text + "two"; };

    // The text goes from "zero" to "zero one", then to an empty text, then to "two". Only a text
    // that is empty at the start skips the hooks; one that becomes empty midway is passed on.
    EXPECT_EQ(registry.runTransformHooks("zero"), "two");
    EXPECT_EQ(first->received, std::vector<std::string>{"zero"});
    EXPECT_EQ(emptier->received, std::vector<std::string>{"zero one"});
    EXPECT_EQ(last->received, std::vector<std::string>{""});  // an empty result does not stop the loop

    EXPECT_EQ(snapshotsTaken, 1);
    EXPECT_EQ(first->seen, last->seen);
}

TEST_F(WorkflowHookRegistryTest, TheLastHookThatDecidesWins) {
    const auto sensitive = add("a");
    const auto silent = add("b");
    const auto later = add("c");
    sensitive->decision = WorkflowRouteDecision{WorkflowDeliveryAction::copyOnly, "sensitiveTargetApp:com.x"};

    // No decision from the hooks after it leaves an earlier one in force...
    EXPECT_EQ(registry.runRoutingHooks("t"), sensitive->decision);
    // ...and a later decision replaces it whole, action and reason.
    later->decision = WorkflowRouteDecision{WorkflowDeliveryAction::paste, "override"};
    EXPECT_EQ(registry.runRoutingHooks("t"), later->decision);

    EXPECT_EQ(snapshotsTaken, 2);
    EXPECT_EQ(silent->seen.size(), 2u);
    // Both hold the snapshot of the second run, with timestamp 2, although one hook decided and
    // the other did not.
    EXPECT_EQ(silent->seen.back(), later->seen.back());
}

TEST_F(WorkflowHookRegistryTest, EventsReachEveryHookInOrder) {
    const auto first = add("first");
    const auto second = add("second");
    const WorkflowEvent event =
        WorkflowEvent::textPasted(5, "pipeline", WorkflowDeliveryAction::paste, "default");
    registry.emitWorkflowEvent(event);
    EXPECT_EQ(first->events, std::vector<WorkflowEvent>{event});
    EXPECT_EQ(second->events, std::vector<WorkflowEvent>{event});
    EXPECT_EQ(first->seen, second->seen);
}

TEST_F(WorkflowHookRegistryTest, AThrowingHookCountsAsUndecidedAndLaterHooksStillRun) {
    const auto decided = add("decided");
    const auto failing = add("failing");
    const auto after = add("after");
    decided->decision = WorkflowRouteDecision{WorkflowDeliveryAction::copyOnly, "kept"};
    // The throw comes before this could be returned, so the earlier decision, "kept", must stand.
    failing->decision = WorkflowRouteDecision{WorkflowDeliveryAction::paste, "lost"};
    failing->throws = true;

    EXPECT_EQ(registry.runRoutingHooks("t"), decided->decision);
    // One call shows that the loop went on past the exception.
    EXPECT_EQ(after->seen.size(), 1u);
}

}  // namespace
}  // namespace parlendo
