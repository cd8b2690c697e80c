/*
 * Sets up the storage and serves the settings that are single values: realtime flags, diagnostics,
 * keyboard prompts and onboarding. Construction settles the container folder, moves the account
 * cache into its own domain and then hands openFiles() to an executor or a thread. The settings
 * methods take mutex_ and go to defaults_ at each call. Helpers ending in Locked expect the caller
 * to hold mutex_; as a std::mutex cannot be locked twice by one thread, code that holds it must
 * call those and not the public methods.
 */
#include "storage/SharedStorage.h"

#include <limits>

#include "platform/FileSystem.h"

namespace parlendo {
namespace {

constexpr std::string_view kRealtimeEnabledKey = "experimentalRealtimeV2Enabled";
constexpr std::string_view kRealtimeStrictKey = "experimentalRealtimeV2StrictMode";
constexpr std::string_view kRealtimePromotedKey = "experimentalRealtimeV2Promoted";
constexpr std::string_view kLoggingEnabledKey = "diagnosticsLoggingEnabled";
constexpr std::string_view kMinLogLevelKey = "diagnosticsMinLogLevel";
constexpr std::string_view kIncludeTextKey = "diagnosticsIncludeTextInLogs";
constexpr std::string_view kAdaptiveSecondPassKey = "transcriptionAdaptiveSecondPassEnabled";
constexpr std::string_view kTranscriptionCountKey = "keyboardAwareness.mainAppTranscriptionCount";
constexpr std::string_view kDismissedCardKey = "keyboardAwareness.hasDismissedCard";
constexpr std::string_view kSeenModalKey = "keyboardAwareness.hasSeenModal";
constexpr std::string_view kActedOnPromptKey = "keyboardAwareness.hasActedOnPrompt";
constexpr std::string_view kKeyboardEverUsedKey = "keyboardAwareness.keyboardEverUsed";
constexpr std::string_view kCompletedOnboardingKey = "hasCompletedOnboarding";
constexpr std::string_view kOnboardingStepKey = "onboardingCurrentStep";
constexpr std::string_view kEnabledKeyboardKey = "hasEnabledKeyboard";

// Names looked up in experimentalFlags of the cached account settings, not keys of the user
// defaults.
constexpr std::string_view kAccountRealtimeEnabledFlag = "dictation_v2_enabled";
constexpr std::string_view kAccountRealtimeStrictFlag = "dictation_v2_strict_mode";

// Absent only when there is no base folder: the path is answered even if the folder could not be
// created.
std::optional<std::filesystem::path> makeContainer(const std::optional<std::filesystem::path>& base) {
    if (!base) return std::nullopt;
    std::filesystem::path container = *base / SharedStorage::kContainerName;
    // A failure shows later, as the history operations' own errors.
    fs::createPrivateDirectories(container);
    return container;
}

}  // namespace

SharedStorage::SharedStorage(UserDefaults& defaults, std::optional<std::filesystem::path> applicationSupport,
                             NotificationCenter& notifications, const Clock& clock, PipelineLog& log,
                             UserDefaults* accountCache, std::chrono::milliseconds historySaveDelay,
                             std::chrono::milliseconds historyRetryDelay, Executor* opener)
    : defaults_(defaults),
      cache_(accountCache != nullptr ? *accountCache : defaults),
      containerURL_(makeContainer(applicationSupport)),
      notifications_(notifications),
      clock_(clock),
      log_(log),
      historySaveDelay_(historySaveDelay),
      historyRetryDelay_(historyRetryDelay) {
    if (containerURL_) {
        // No writer thread runs yet, so a temporary found here cannot belong to a save of this
        // object.
        fs::removeStaleTemporaries(*containerURL_ / kHistoryFileName);
        journal_.emplace(*containerURL_ / kHistoryJournalFileName);
    }
    // The move takes no lock, so it has to end before another thread is given this object.
    moveAccountCacheOutOfSettings();
    // Comes last, when all members are constructed, because openFiles() may start on the other
    // thread at once.
    if (opener != nullptr) {
        opener->post([this] { openFiles(); });
    } else {
        opener_ = std::thread([this] { openFiles(); });
    }
}

// Handles one key at a time as copy, synchronise, remove, so that stopping at any point leaves the
// value in at least one domain.
void SharedStorage::moveAccountCacheOutOfSettings() {
    // Without a domain of its own, cache_ is the settings object itself. The loop would then find
    // each value already in the cache, synchronise, and remove the only copy.
    if (&cache_ == &defaults_) return;
    for (std::string_view key : kAccountCacheKeys) {
        std::optional<PropertyValue> stored = defaults_.object(key);
        if (!stored) continue;
        // A value already in the cache was put there by an earlier move that ended before it
        // could remove the original.
        if (!cache_.object(key)) cache_.set(key, std::move(*stored));
        // When the cache cannot be saved the original stays in the settings, and the next
        // construction tries that key again.
        if (cache_.synchronize()) defaults_.remove(key);
    }
}

std::optional<std::filesystem::path> SharedStorage::historyFileURL() const {
    if (!containerURL_) return std::nullopt;
    return *containerURL_ / kHistoryFileName;
}

// Missing data and data that does not parse give the same empty answer, so a caller cannot tell
// them apart.
std::optional<json::Json> SharedStorage::readJson(const UserDefaults& domain, std::string_view key) {
    const std::optional<Bytes> data = domain.dataValue(key);
    if (!data) return std::nullopt;
    try {
        return json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// False has two meanings: the value could not be encoded and the old one is untouched, or it was
// set in the domain but synchronize() failed.
bool SharedStorage::storeJson(UserDefaults& domain, std::string_view key, const json::Json& value) {
    const std::optional<std::string> text = json::encode(value);
    if (!text) return false;
    domain.set(key, Bytes(text->begin(), text->end()));
    return domain.synchronize();
}

bool SharedStorage::boolDefaultingToTrue(std::string_view key) const {
    // Presence is tested first because a missing key must read as true, while a stored false must
    // stay false.
    return !defaults_.object(key).has_value() || defaults_.boolValue(key);
}

// Realtime experiment flags.

bool SharedStorage::localRealtimeV2Enabled() {
    std::lock_guard lock(mutex_);
    return localRealtimeV2EnabledLocked();
}

bool SharedStorage::localRealtimeV2EnabledLocked() {
    return boolDefaultingToTrue(kRealtimeEnabledKey);
}

// Empty means that the account has no say: no current settings, or no such flag in them. A flag
// stored as false is an answer and is returned as such.
std::optional<bool> SharedStorage::accountFlagLocked(std::string_view flag) {
    const std::optional<AccountSettingsSnapshot> settings = currentAccountSettingsLocked();
    if (!settings) return std::nullopt;
    auto found = settings->experimentalFlags.find(std::string(flag));
    if (found == settings->experimentalFlags.end()) return std::nullopt;
    return found->second;
}

bool SharedStorage::isRealtimeV2Enabled() {
    std::lock_guard lock(mutex_);
    // The account's flag wins in both directions: with false there and true stored locally, the
    // answer is false. Only an absent flag lets the local value through.
    return accountFlagLocked(kAccountRealtimeEnabledFlag).value_or(localRealtimeV2EnabledLocked());
}

bool SharedStorage::isRealtimeV2StrictMode() {
    std::lock_guard lock(mutex_);
    // The condition tests whether the flag is present, not its value, so an account's false is
    // returned here instead of falling through to the local setting.
    if (std::optional<bool> flag = accountFlagLocked(kAccountRealtimeStrictFlag)) return *flag;
    return defaults_.boolValue(kRealtimeStrictKey);
}

// Changes the local value only; isRealtimeV2Enabled() keeps answering the account's flag where
// there is one.
void SharedStorage::setLocalRealtimeV2Enabled(bool enabled) {
    std::lock_guard lock(mutex_);
    defaults_.set(kRealtimeEnabledKey, enabled);
}

void SharedStorage::setLocalRealtimeV2StrictMode(bool strict) {
    std::lock_guard lock(mutex_);
    defaults_.set(kRealtimeStrictKey, strict);
}

void SharedStorage::promoteRealtimeV2IfNeeded() {
    std::lock_guard lock(mutex_);
    if (defaults_.boolValue(kRealtimePromotedKey)) return;
    // The flag is set before the marker. If only this first value were kept, the next call would
    // simply promote again; the other way round, the promotion could be lost.
    defaults_.set(kRealtimeEnabledKey, true);
    defaults_.set(kRealtimePromotedKey, true);
}

// Diagnostics settings.

bool SharedStorage::isDiagnosticsLoggingEnabled() {
    std::lock_guard lock(mutex_);
    return boolDefaultingToTrue(kLoggingEnabledKey);
}

PipelineLogLevel SharedStorage::diagnosticsMinLogLevel() {
    std::lock_guard lock(mutex_);
    const std::optional<std::string> name = defaults_.stringValue(kMinLogLevelKey);
    if (!name) return PipelineLogLevel::info;
    // A stored name that is no known level falls back to info, just as a missing one does.
    return pipelineLogLevelFromRawValue(*name).value_or(PipelineLogLevel::info);
}

bool SharedStorage::diagnosticsIncludeTextInLogs() {
    std::lock_guard lock(mutex_);
    // Read without the default of true that logging itself gets, since this setting lets text into
    // the logs.
    return defaults_.boolValue(kIncludeTextKey);
}

void SharedStorage::setDiagnosticsLoggingEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    defaults_.set(kLoggingEnabledKey, enabled);
}

void SharedStorage::setDiagnosticsMinLogLevel(PipelineLogLevel level) {
    std::lock_guard lock(mutex_);
    defaults_.set(kMinLogLevelKey, std::string(rawValue(level)));
}

void SharedStorage::setDiagnosticsIncludeTextInLogs(bool include) {
    std::lock_guard lock(mutex_);
    defaults_.set(kIncludeTextKey, include);
}

bool SharedStorage::isAdaptiveSecondPassEnabled() {
    std::lock_guard lock(mutex_);
    return boolDefaultingToTrue(kAdaptiveSecondPassKey);
}

void SharedStorage::setAdaptiveSecondPassEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    defaults_.set(kAdaptiveSecondPassKey, enabled);
}

// Keyboard awareness.

std::int64_t SharedStorage::mainAppTranscriptionCount() {
    std::lock_guard lock(mutex_);
    return defaults_.integerValue(kTranscriptionCountKey);
}

void SharedStorage::incrementMainAppTranscriptionCount() {
    std::lock_guard lock(mutex_);
    // Read and written under one lock, so that two calls at the same time count as two.
    const std::int64_t count = defaults_.integerValue(kTranscriptionCountKey);
    // Saturates instead of overflowing.
    if (count < std::numeric_limits<std::int64_t>::max()) defaults_.set(kTranscriptionCountKey, count + 1);
}

bool SharedStorage::hasDismissedKeyboardCard() {
    std::lock_guard lock(mutex_);
    return defaults_.boolValue(kDismissedCardKey);
}

void SharedStorage::setHasDismissedKeyboardCard(bool value) {
    std::lock_guard lock(mutex_);
    defaults_.set(kDismissedCardKey, value);
}

bool SharedStorage::hasSeenKeyboardModal() {
    std::lock_guard lock(mutex_);
    return defaults_.boolValue(kSeenModalKey);
}

void SharedStorage::setHasSeenKeyboardModal(bool value) {
    std::lock_guard lock(mutex_);
    defaults_.set(kSeenModalKey, value);
}

bool SharedStorage::hasActedOnKeyboardPrompt() {
    std::lock_guard lock(mutex_);
    return defaults_.boolValue(kActedOnPromptKey);
}

void SharedStorage::setHasActedOnKeyboardPrompt(bool value) {
    std::lock_guard lock(mutex_);
    defaults_.set(kActedOnPromptKey, value);
}

bool SharedStorage::keyboardEverUsed() {
    std::lock_guard lock(mutex_);
    return defaults_.boolValue(kKeyboardEverUsedKey);
}

void SharedStorage::setKeyboardEverUsed(bool value) {
    std::lock_guard lock(mutex_);
    defaults_.set(kKeyboardEverUsedKey, value);
}

bool SharedStorage::shouldShowKeyboardAwareness() {
    std::lock_guard lock(mutex_);
    return shouldShowKeyboardAwarenessLocked();
}

// Any one of the three flags is enough to stop the prompts. The Locked form exists so that
// keyboardAwarenessLevel() can ask while it holds mutex_.
bool SharedStorage::shouldShowKeyboardAwarenessLocked() {
    return !defaults_.boolValue(kKeyboardEverUsedKey) && !defaults_.boolValue(kActedOnPromptKey) &&
           !defaults_.boolValue(kSeenModalKey);
}

SharedStorage::KeyboardAwarenessLevel SharedStorage::keyboardAwarenessLevel() {
    std::lock_guard lock(mutex_);
    if (!shouldShowKeyboardAwarenessLocked()) return KeyboardAwarenessLevel::none;
    const std::int64_t count = defaults_.integerValue(kTranscriptionCountKey);
    // Tested before the card, because a count above 2 is also above 0. A count of 3 gives the
    // modal if the card was dismissed and the inline card if not; 1 or 2 gives the inline card
    // either way, and 0 gives none.
    if (count > 2 && defaults_.boolValue(kDismissedCardKey)) return KeyboardAwarenessLevel::modal;
    if (count > 0) return KeyboardAwarenessLevel::inlineCard;
    return KeyboardAwarenessLevel::none;
}

// Onboarding.

bool SharedStorage::hasCompletedOnboarding() {
    std::lock_guard lock(mutex_);
    return defaults_.boolValue(kCompletedOnboardingKey);
}

// Independent of the stored step: completing the onboarding does not clear it,
// clearOnboardingCurrentStep() does.
void SharedStorage::setHasCompletedOnboarding(bool value) {
    std::lock_guard lock(mutex_);
    defaults_.set(kCompletedOnboardingKey, value);
}

std::int64_t SharedStorage::onboardingCurrentStep() {
    std::lock_guard lock(mutex_);
    return defaults_.integerValue(kOnboardingStepKey);
}

// The step is stored as given, without a range check, so a reader has to cope with any number.
void SharedStorage::setOnboardingCurrentStep(std::int64_t step) {
    std::lock_guard lock(mutex_);
    defaults_.set(kOnboardingStepKey, step);
}

// Removes the key instead of storing a number, so no step is left in the settings.
void SharedStorage::clearOnboardingCurrentStep() {
    std::lock_guard lock(mutex_);
    defaults_.remove(kOnboardingStepKey);
}

bool SharedStorage::hasEnabledKeyboard() {
    std::lock_guard lock(mutex_);
    return defaults_.boolValue(kEnabledKeyboardKey);
}

// Kept apart from keyboardEverUsed: shouldShowKeyboardAwareness() does not look at this flag, so
// setting it does not end the prompts.
void SharedStorage::setHasEnabledKeyboard(bool value) {
    std::lock_guard lock(mutex_);
    defaults_.set(kEnabledKeyboardKey, value);
}

}  // namespace parlendo
