// Copying the local settings and custom words up to an account that has none of its own.
#include "account/AccountSyncService.h"
#include "services/ProxyError.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "sync";
constexpr std::string_view kRealtimeFlag = "dictation_v2_enabled";
// An account with this default format, no rules and no flags counts as having no settings of its
// own.
constexpr std::string_view kPristineFormatId = "text";

// The local settings as the account would hold them (no update time).
AccountSettingsSnapshot readLocalSettings(SharedStorage& storage) {
    // The flag map gets its one entry even when the switch is off, as false, so it is never empty.
    return AccountSettingsSnapshot{
        .defaultFormatId = storage.localDefaultFormatId(),
        .appFormatRules = storage.localAppFormatRules(),
        .experimentalFlags = {{std::string(kRealtimeFlag), storage.localRealtimeV2Enabled()}},
        .updatedAt = std::nullopt,
    };
}

}  // namespace

// Returns true when an upload has been scheduled, not when it has succeeded. An account with the
// default "text" and no rules or flags is seeded. One with the same default and a single flag,
// even a false one, is left alone, since the upload would send the local settings in place of what
// it holds.
bool AccountSyncService::seedSettingsIfNeeded(const AccountBootstrapSnapshot& snapshot,
                                              const std::string& reason) {
    const AccountSettingsSnapshot local = readLocalSettings(storage_);
    // The flag map always holds the realtime switch, so the local side is always worth sending.
    const bool worthSending = local.defaultFormatId != kPristineFormatId || !local.appFormatRules.empty() ||
                              !local.experimentalFlags.empty();
    const AccountSettingsSnapshot& server = snapshot.settings;
    const bool pristine = server.defaultFormatId == kPristineFormatId && server.appFormatRules.empty() &&
                          server.experimentalFlags.empty();
    if (!pristine || !worthSending) return false;
    // The task owns its reason, since the caller's string may be gone by the time it runs. A
    // reason "launch" is logged as "seed_launch", which tells a seed from an ordinary upload.
    launchOnMain([reason = "seed_" + reason](AccountSyncService& self) {
        self.syncCurrentSettingsIfSignedIn(reason);
    });
    return true;
}

// One word on the account is enough to prevent the seed: the upload replaces the whole list, so it
// would drop the words already there. With no local words there is nothing to copy.
void AccountSyncService::seedCustomWordsIfNeeded(const AccountBootstrapSnapshot& snapshot,
                                                 const std::string& reason) {
    if (!snapshot.customWords.empty()) return;
    if (storage_.loadLocalCustomWords().empty()) return;
    launchOnMain([reason = "seed_" + reason](AccountSyncService& self) {
        self.syncCurrentCustomWordsIfSignedIn(reason);
    });
}

void AccountSyncService::syncCurrentSettingsIfSignedIn(std::string reason) {
    // Uses the same task slot as uploadPickedSettings, as both send the account's settings; the
    // custom words have a slot of their own.
    launch(settingsSyncTask_, [reason = std::move(reason)](AccountSyncService& self, std::stop_token stop) {
        self.runSettingsUpload(reason, std::move(stop));
    });
}

void AccountSyncService::syncCurrentCustomWordsIfSignedIn(std::string reason) {
    launch(customWordsSyncTask_,
           [reason = std::move(reason)](AccountSyncService& self, std::stop_token stop) {
               self.runCustomWordsUpload(reason, std::move(stop));
           });
}

void AccountSyncService::runSettingsUpload(const std::string& reason, std::stop_token stop) noexcept {
    // Read now rather than at the seed: a change made in between is what gets sent. The local
    // default is the picked one, if one waits.
    sendSettings(reason, std::move(stop), LogSite("syncCurrentSettingsIfSignedIn(reason:)"),
                 [this] { return std::optional(readLocalSettings(storage_)); });
}

void AccountSyncService::uploadPickedSettings(std::string_view reason) {
    launch(settingsSyncTask_, [reason = std::string(reason)](AccountSyncService& self, std::stop_token stop) {
        self.runPickedSettingsUpload(reason, std::move(stop));
    });
}

// Sends the account's cached settings with only the default format changed, where
// runSettingsUpload sends the local ones. With a cached default "text" and two rules, a picked
// "email" goes out as "email" with the same two rules and the cached flags.
void AccountSyncService::runPickedSettingsUpload(const std::string& reason, std::stop_token stop) noexcept {
    sendSettings(reason, std::move(stop), LogSite("uploadPickedSettings(reason:)"),
                 [this]() -> std::optional<AccountSettingsSnapshot> {
                     const std::optional<std::string> picked = storage_.pendingAccountDefaultFormatId();
                     if (!picked) return std::nullopt;
                     // The account's other settings go back as cached; without a cached account
                     // there is nothing to send them with, and the next bootstrap starts this again.
                     std::optional<AccountBootstrapSnapshot> cached = storage_.loadBootstrapSnapshot();
                     // The cache may belong to another user than the one now signed in, whose
                     // account must not receive those settings.
                     if (!cached || cached->userId != storage_.loadAuthState().userId) return std::nullopt;
                     cached->settings.defaultFormatId = *picked;
                     return std::move(cached->settings);
                 });
}

// The shared path of both settings uploads; they differ in what read supplies and in the log site.
// read is called after the sign-in check and inside the try block, so a failure while reading is
// recorded like a failed request instead of leaving this noexcept function.
void AccountSyncService::sendSettings(const std::string& reason, std::stop_token stop, LogSite site,
                                      const std::function<std::optional<AccountSettingsSnapshot>()>& read) noexcept {
    try {
        if (!storage_.loadAuthState().isSignedIn()) return;
        const std::optional<AccountSettingsSnapshot> sent = read();
        if (!sent) return;
        AccountSettingsSnapshot settings = client_.updateSettings(sent->defaultFormatId, sent->appFormatRules,
                                                                  sent->experimentalFlags, std::move(stop));
        // Reached only after a decoded success reply, so a failed upload leaves the stored
        // settings as they were. The format that was sent is passed beside the reply, as the two
        // need not be equal.
        storage_.recordAccountSettingsUpdate(sent->defaultFormatId, settings, clock_.now());
        log_.info("account.settings.synced", kCategory, std::nullopt,
                  {{"reason", PipelineLogValue::string(reason)},
                   {"defaultFormatId", PipelineLogValue::string(settings.defaultFormatId)}},
                  site);
    } catch (const std::exception& error) {
        // A stopped upload is not a failure: it ends without a log entry or a recorded error.
        if (isCancellation(error)) return;
        recordFailure("account.settings.syncFailed", error, {{"reason", PipelineLogValue::string(reason)}},
                      site);
    }
}

// Sends the complete local list each time. Unlike the seed, it does not skip an empty list, which
// goes out as a replacement with no words.
void AccountSyncService::runCustomWordsUpload(const std::string& reason, std::stop_token stop) noexcept {
    const LogSite site("syncCurrentCustomWordsIfSignedIn(reason:)");
    try {
        if (!storage_.loadAuthState().isSignedIn()) return;
        std::vector<AccountCustomWordSnapshot> words;
        for (const WordReplacement& word : storage_.loadLocalCustomWords()) {
            words.push_back(AccountCustomWordSnapshot{
                .id = word.id.lower(), .original = word.original, .replacement = word.replacement});
        }
        std::vector<AccountCustomWordSnapshot> stored = client_.replaceCustomWords(words, std::move(stop));
        // Counted before the update below moves the list away, after which its size could no
        // longer be relied on for the log.
        const std::size_t count = stored.size();
        // The cached account takes the list from the reply rather than the one sent, so it matches
        // what the service holds. The local words are not changed.
        storage_.updateBootstrapSnapshot([&](AccountBootstrapSnapshot& cached) {
            cached.customWords = std::move(stored);
            cached.refreshedAt = clock_.now();
        });
        log_.info("account.customWords.synced", kCategory, std::nullopt,
                  {{"reason", PipelineLogValue::string(reason)},
                   {"count", PipelineLogValue::integer(static_cast<std::int64_t>(count))}},
                  site);
    } catch (const std::exception& error) {
        if (isCancellation(error)) return;
        recordFailure("account.customWords.syncFailed", error, {{"reason", PipelineLogValue::string(reason)}},
                      site);
    }
}

}  // namespace parlendo
