/*
 * Checks the built-in workflow hooks, first two of them alone and then the whole set inside a
 * registry. snapshotFor builds the snapshots that the single hooks are handed directly, while the
 * last fixture keeps one in a field that its registry reads through a callback. Audit records go
 * through the fixture's real log and are read back from it newest first, so tests that compare
 * their order advance the clock between events.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/workflow/BuiltInWorkflowHooks.h"
#include "app/workflow/SensitiveAppRoutingHook.h"
#include "app/workflow/WorkflowAuditHook.h"
#include "app/workflow/WorkflowHookRegistry.h"
#include "storage/StorageFixture.h"

namespace parlendo {
namespace {

using V = PipelineLogValue;

// The fixed values here are repeated in WorkflowAuditHookTest::snapshotFields, so a change to the
// format, mode, recording flag or default name must be made in both. A nullopt bundle stands for a
// host without a known id.
WorkflowSnapshot snapshotFor(std::optional<std::string> bundle, std::string name = "Editor") {
    return WorkflowSnapshot{.formatId = "email",
                            .recordingMode = "pushToTalk",
                            .isRecording = true,
                            .hostAppBundleId = std::move(bundle),
                            .hostAppName = std::move(name),
                            .timestamp = Date{800'000'000.0}};
}

// The id is matched without regard to case, and the decision's reason carries the whole id in
// lower case, not the prefix that matched. So com.AgileBits.OnePassword7 gives
// sensitiveTargetApp:com.agilebits.onepassword7, and com.bitwardenish.notes is reported in full
// too.
TEST(SensitiveAppRoutingHookTest, CopiesOnlyForHostsStartingWithAListedPrefix) {
    SensitiveAppRoutingHook hook;
    const auto copyOnly = [](std::string reason) {
        return WorkflowRouteDecision{WorkflowDeliveryAction::copyOnly, "sensitiveTargetApp:" + reason};
    };
    struct Case {
        std::optional<std::string> bundle;
        // nullopt means the hook makes no decision. That is not the same as deciding on paste,
        // which in a registry would replace the decision of an earlier hook.
        std::optional<WorkflowRouteDecision> expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {"com.apple.TextEdit", std::nullopt},
        {"com.AgileBits.OnePassword7", copyOnly("com.agilebits.onepassword7")},
        {"com.1password.1password", copyOnly("com.1password.1password")},
        {"com.lastpass.LastPass", copyOnly("com.lastpass.lastpass")},
        {"com.bitwarden.desktop", copyOnly("com.bitwarden.desktop")},
        {"com.apple.keychainaccess", copyOnly("com.apple.keychainaccess")},
        {"com.apple.systempreferences", copyOnly("com.apple.systempreferences")},
        {"com.bitwardenish.notes", copyOnly("com.bitwardenish.notes")},  // a plain prefix test
        {"org.example.com.lastpass", std::nullopt},                      // only at the start
        // Linux desktop ids and window classes of the same kinds of program.
        {"org.keepassxc.KeePassXC", copyOnly("org.keepassxc.keepassxc")},
        {"KeePassXC", copyOnly("keepassxc")},
        {"KeePass2", copyOnly("keepass2")},
        {"Bitwarden", copyOnly("bitwarden")},
        {"1Password", copyOnly("1password")},
        {"org.gnome.World.Secrets", copyOnly("org.gnome.world.secrets")},
        {"org.gnome.seahorse.Application", copyOnly("org.gnome.seahorse.application")},
        {"Seahorse", copyOnly("seahorse")},
        {"org.kde.kwalletmanager5", copyOnly("org.kde.kwalletmanager5")},
        {"kwalletmanager5", copyOnly("kwalletmanager5")},
        {"gnome-control-center", copyOnly("gnome-control-center")},
        {"Gnome-control-center", copyOnly("gnome-control-center")},
        {"org.gnome.Settings", copyOnly("org.gnome.settings")},
        {"systemsettings", copyOnly("systemsettings")},
        {"org.kde.systemsettings", copyOnly("org.kde.systemsettings")},
        {"xfce-settings-manager", copyOnly("xfce-settings-manager")},
        {"Xfce4-settings-manager", copyOnly("xfce4-settings-manager")},
        {"cinnamon-settings", copyOnly("cinnamon-settings")},
        {"org.gnome.TextEditor", std::nullopt},
        {"org.kde.kate", std::nullopt},
        {"firefox", std::nullopt},
        {"org.mozilla.keepass-notes", std::nullopt},  // a listed name inside, not at the start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hook.route("secret", snapshotFor(c.bundle)), c.expected) << c.bundle.value_or("(none)");
    }
}

class WorkflowAuditHookTest : public StorageTest {
  protected:
    // Each record names this program as its source, whatever the host program is; the host's id is
    // stored in the metadata under hostAppBundleId.
    static constexpr const char* kBundleId = "com.tessaro.parlendo";

    WorkflowAuditHook hook{log};

    // The metadata that all three kinds of event below share, taken from the snapshot. The bundle
    // is a plain string because a missing id is written as an empty string rather than left out.
    static PipelineLogMetadata snapshotFields(std::string bundle) {
        return {
            {"hookId", V::string("workflow.audit.log")}, {"formatId", V::string("email")},
            {"recordingMode", V::string("pushToTalk")},  {"isRecording", V::boolean(true)},
            {"hostAppName", V::string("Editor")},        {"hostAppBundleId", V::string(std::move(bundle))}};
    }
    // insert keeps the value already in base when a key occurs twice, so the event's own fields
    // need keys of their own. A committed event's format, for one, stands under eventFormatId
    // beside the snapshot's formatId.
    static PipelineLogMetadata with(PipelineLogMetadata base, const PipelineLogMetadata& more) {
        base.insert(more.begin(), more.end());
        return base;
    }
};

TEST_F(WorkflowAuditHookTest, WritesOneRecordPerEventWithoutTheText) {
    hook.handle(
        WorkflowEvent::textPasted(12, "pipeline", WorkflowDeliveryAction::copyOnly, "sensitiveTargetApp:x"),
        snapshotFor("com.example.Editor"));
    clock.advance(1.0);  // distinct seconds, so the read-back order is certain
    hook.handle(WorkflowEvent::transcriptionCommitted(12, "notes"), snapshotFor(std::nullopt));
    clock.advance(1.0);
    hook.handle(WorkflowEvent::commandExecuted("undo", 3), snapshotFor("com.example.Editor"));

    std::vector<PipelineLogEntry> entries = log.recentEntries(10);  // newest first
    ASSERT_EQ(entries.size(), 3u);
    // The record's own hostBundleId and formatId stay unset; both values are found in the metadata
    // instead.
    for (const PipelineLogEntry& entry : entries) {
        EXPECT_EQ(entry.event, "mac.workflow.event");
        EXPECT_EQ(entry.category, "workflow");
        EXPECT_EQ(entry.level, PipelineLogLevel::info);
        EXPECT_EQ(entry.source, kBundleId);
        EXPECT_EQ(entry.message, std::nullopt);
        EXPECT_EQ(entry.sessionId, std::nullopt);
        EXPECT_EQ(entry.relativeMs, std::nullopt);
        EXPECT_EQ(entry.hostBundleId, std::nullopt);
        EXPECT_EQ(entry.formatId, std::nullopt);
        EXPECT_EQ(entry.function, "handle(event:snapshot:)");
    }
    EXPECT_EQ(entries[2].metadata,
              with(snapshotFields("com.example.Editor"), {{"event", V::string("textPasted")},
                                                          {"chars", V::integer(12)},
                                                          {"trigger", V::string("pipeline")},
                                                          {"action", V::string("copyOnly")},
                                                          {"reason", V::string("sensitiveTargetApp:x")}}));
    // This event was handled with no host id, so the shared fields hold an empty one. Its format,
    // notes, differs from the snapshot's email, which shows that the two are kept apart.
    EXPECT_EQ(entries[1].metadata, with(snapshotFields(""), {{"event", V::string("transcriptionCommitted")},
                                                             {"chars", V::integer(12)},
                                                             {"eventFormatId", V::string("notes")}}));
    EXPECT_EQ(entries[0].metadata,
              with(snapshotFields("com.example.Editor"), {{"event", V::string("commandExecuted")},
                                                          {"command", V::string("undo")},
                                                          {"chars", V::integer(3)}}));
}

// The built-in hooks as the application state registers them, over real storage and log.
class BuiltInWorkflowHooksTest : public StorageTest {
  protected:
    // The hooks are registered in the order the factory returns them, and that is also the order
    // in which the registry runs them.
    void SetUp() override {
        for (auto& hook : makeBuiltInWorkflowHooks(storage, log, SnippetExpander("en_US", "UTC"))) {
            registry.registerWorkflowHook(std::move(hook));
        }
    }

    // The callback reads this afresh on each call, so a test switches the host program by
    // assigning to a field between runs. It is declared before the registry and so outlives it.
    WorkflowSnapshot current = snapshotFor("com.apple.TextEdit", "TextEdit");
    WorkflowHookRegistry registry{[this] { return current; }};
};

TEST_F(BuiltInWorkflowHooksTest, RunInTheirFixedOrder) {
    std::vector<std::string_view> ids;
    for (const auto& hook : registry.workflowHooks()) ids.push_back(hook->id());
    EXPECT_EQ(ids, (std::vector<std::string_view>{"workflow.app.snippets", "workflow.app.routing",
                                                  "workflow.whitespace.compaction", "workflow.audit.log"}));

    // Snippets first, then the spacing is cleaned around the snippet's line break, which stays.
    EXPECT_EQ(registry.runTransformHooks(" Sent from [[app]] ,[[br]] thanks  "), "Sent from TextEdit,\nthanks");
    // Text of nothing but whitespace ends up empty: here the line break goes too, unlike one that
    // stands between words.
    EXPECT_EQ(registry.runTransformHooks(" \n "), "");
    EXPECT_EQ(registry.runRoutingHooks("t"),
              (WorkflowRouteDecision{WorkflowDeliveryAction::paste, "default"}));
    current.hostAppBundleId = "com.1Password.1password";
    EXPECT_EQ(registry.runRoutingHooks("t"),
              (WorkflowRouteDecision{WorkflowDeliveryAction::copyOnly,
                                     "sensitiveTargetApp:com.1password.1password"}));
}

// The events reach the audit hook through the registry here, not by a direct call, and two events
// must give exactly two records.
TEST_F(BuiltInWorkflowHooksTest, ADeliveryAndItsCompletionLeaveTwoAuditRecords) {
    registry.emitWorkflowEvent(
        WorkflowEvent::textPasted(9, "pipeline", WorkflowDeliveryAction::paste, "default"));
    clock.advance(1.0);
    registry.emitWorkflowEvent(WorkflowEvent::transcriptionCommitted(9, "email"));

    std::vector<std::string> events;
    for (const PipelineLogEntry& entry : log.recentEntries(10)) {
        // Other records in the same log are passed over, so they cannot upset the comparison. at
        // throws if a workflow record lacks its event name.
        if (entry.event == "mac.workflow.event") events.push_back(entry.metadata.at("event").text());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"transcriptionCommitted", "textPasted"}));
}

}  // namespace
}  // namespace parlendo
