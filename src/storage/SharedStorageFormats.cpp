/*
 * Finds the format for a dictated text and keeps the settings behind that choice: the default
 * format, rules by bundle prefix, custom formats and snippet packs. Local values live in
 * defaults_, and the effective lookups prefer the account's settings where there are some. Older
 * tone settings are translated into format ids when first needed and stored under the newer keys.
 * A default picked while signed in also waits in cache_ until recordAccountSettingsUpdate is told
 * that this very id was sent. The Locked methods expect mutex_ to be held.
 */
#include "formats/FormatCatalog.h"
#include "storage/SharedStorage.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kDefaultFormatIdKey = "defaultFormatId";
constexpr std::string_view kLegacyDefaultToneKey = "defaultTone";
constexpr std::string_view kAppFormatRulesKey = "appFormatRules";
constexpr std::string_view kLegacyAppToneRulesKey = "appToneRules";
constexpr std::string_view kCustomFormatsKey = "customFormats";
constexpr std::string_view kSnippetPacksKey = "snippetPacks.v1";
// In the account cache's domain: {"userId": ..., "defaultFormatId": ...}, the default the user
// picked while signed in, until the account service has taken it.
constexpr std::string_view kPendingPickKey = "pendingAccountDefaultFormatId";

// A stored dictionary counts only when every value is text.
std::optional<std::map<std::string, std::string>> textDictionary(
    const std::optional<PropertyDictionary>& stored) {
    // Absent is kept apart from empty: an empty stored dictionary is a valid set of rules and
    // stops localAppFormatRulesLocked from turning to the legacy ones.
    if (!stored) return std::nullopt;
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : *stored) {
        const std::string* text = value.getIf<std::string>();
        if (text == nullptr) return std::nullopt;
        result.emplace(key, *text);
    }
    return result;
}

// The value of the longest key that is a prefix of bundleId. Bundle identifiers are ASCII, so
// a byte comparison serves.
std::optional<std::string> longestPrefixMatch(const std::map<std::string, std::string>& rules,
                                              std::string_view bundleId) {
    const std::pair<const std::string, std::string>* best = nullptr;
    for (const auto& rule : rules) {
        // With rules for "com.example" and "com.example.mail", the id "com.example.mail.helper"
        // takes the second. The comparison knows no dots, so "com.exam" would match as well, and
        // an empty prefix matches any id but loses to every longer match.
        if (bundleId.starts_with(rule.first) && (best == nullptr || rule.first.size() > best->first.size())) {
            best = &rule;
        }
    }
    if (best == nullptr) return std::nullopt;
    // Copied out because best points into rules, which may be a temporary of the caller.
    return best->second;
}

// Normalised packs with a trigger and a replacement, or the defaults when none is left.
std::vector<SnippetPack> usablePacks(const std::vector<SnippetPack>& packs) {
    std::vector<SnippetPack> kept;
    for (const SnippetPack& pack : packs) {
        SnippetPack normalized = pack.normalized();
        if (!normalized.trigger.empty() && !normalized.replacement.empty())
            kept.push_back(std::move(normalized));
    }
    if (kept.empty()) return SnippetPack::defaultPacks();
    return kept;
}

}  // namespace

std::string SharedStorage::localDefaultFormatId() {
    std::lock_guard lock(mutex_);
    return localDefaultFormatIdLocked();
}

// Tries the current key, then the legacy tone, then the catalogue's default. A translated tone is
// stored under the current key, so later calls end at the first step; the catalogue's default is
// returned without being stored.
std::string SharedStorage::localDefaultFormatIdLocked() {
    if (std::optional<std::string> stored = defaults_.stringValue(kDefaultFormatIdKey)) return *stored;
    const std::optional<std::string> tone = defaults_.stringValue(kLegacyDefaultToneKey);
    if (!tone) return std::string(FormatCatalog::kDefaultFormatId);
    std::string migrated = TranscriptionEntry::legacyFormatId(*tone);
    defaults_.set(kDefaultFormatIdKey, migrated);
    return migrated;
}

std::string SharedStorage::effectiveDefaultFormatId() {
    std::lock_guard lock(mutex_);
    return effectiveDefaultFormatIdLocked();
}

std::string SharedStorage::effectiveDefaultFormatIdLocked() {
    const std::optional<AccountSettingsSnapshot> settings = currentAccountSettingsLocked();
    // The account's identifier is used as stored; only a blank one falls back.
    if (settings && !text::trimWhitespaceAndNewlines(settings->defaultFormatId).empty()) {
        return settings->defaultFormatId;
    }
    return localDefaultFormatIdLocked();
}

// Sets the local default only. Account settings with an identifier that is not blank still win in
// effectiveDefaultFormatId; pickDefaultFormatId is the method that also records the choice for the
// account.
void SharedStorage::setDefaultFormatId(std::string_view formatId) {
    std::lock_guard lock(mutex_);
    defaults_.set(kDefaultFormatIdKey, std::string(formatId));
}

// Returns true when the pick was also recorded for the signed-in user, and false when it was only
// stored locally.
bool SharedStorage::pickDefaultFormatId(std::string_view formatId) {
    std::lock_guard lock(mutex_);
    defaults_.set(kDefaultFormatIdKey, std::string(formatId));
    const SharedAuthState auth = loadAuthStateLocked();
    if (!auth.hasUserId()) return false;
    // The user's id goes with the pick so that it is not taken for another user's after a change
    // of account. The steps below do not put the format into the snapshot themselves, so this
    // record has to be in place before them.
    cache_.set(kPendingPickKey, PropertyDictionary{{"userId", PropertyValue(*auth.userId)},
                                                   {"defaultFormatId", PropertyValue(std::string(formatId))}});
    // The cached copy carries the pick from now on; its refresh time and last error stay.
    if (std::optional<AccountBootstrapSnapshot> snapshot = currentUserSnapshotLocked()) {
        writeBootstrapSnapshotLocked(*snapshot);
    }
    return true;
}

std::optional<std::string> SharedStorage::pendingAccountDefaultFormatId() {
    std::lock_guard lock(mutex_);
    const SharedAuthState auth = loadAuthStateLocked();
    if (!auth.hasUserId()) return std::nullopt;
    return pendingAccountDefaultFormatIdLocked(*auth.userId);
}

// Gives the pick only if both members are text and the user matches. Another user's pick is left
// where it is and reads as none.
std::optional<std::string> SharedStorage::pendingAccountDefaultFormatIdLocked(std::string_view userId) {
    const std::optional<PropertyDictionary> pending = cache_.dictionaryValue(kPendingPickKey);
    if (!pending) return std::nullopt;
    const auto user = pending->find("userId");
    // This constant must keep the same text as the literal member name that pickDefaultFormatId
    // writes, or a stored pick would no longer be found.
    const auto formatId = pending->find(std::string(kDefaultFormatIdKey));
    if (user == pending->end() || formatId == pending->end()) return std::nullopt;
    const std::string* userText = user->second.getIf<std::string>();
    const std::string* formatText = formatId->second.getIf<std::string>();
    if (userText == nullptr || formatText == nullptr || *userText != userId) return std::nullopt;
    return *formatText;
}

void SharedStorage::recordAccountSettingsUpdate(std::string_view sentFormatId,
                                                const AccountSettingsSnapshot& settings, Date refreshedAt) {
    std::lock_guard lock(mutex_);
    std::optional<AccountBootstrapSnapshot> snapshot = loadBootstrapSnapshotLocked();
    // Without a cached snapshot nothing is recorded, and a pending pick stays as well.
    if (!snapshot) return;
    // If A was sent and the user picked B before the answer came, the pending B differs from A and
    // is kept. Only a pick equal to the one sent is settled; when none is pending, the empty
    // optional equals no text and nothing is removed.
    if (pendingAccountDefaultFormatIdLocked(snapshot->userId) == sentFormatId) cache_.remove(kPendingPickKey);
    snapshot->settings = settings;
    snapshot->refreshedAt = refreshedAt;
    saveBootstrapSnapshotLocked(*snapshot);
}

std::map<std::string, std::string> SharedStorage::localAppFormatRules() {
    std::lock_guard lock(mutex_);
    return localAppFormatRulesLocked();
}

std::map<std::string, std::string> SharedStorage::localAppFormatRulesLocked() {
    if (auto rules = textDictionary(defaults_.dictionaryValue(kAppFormatRulesKey))) return *rules;
    auto legacy = textDictionary(defaults_.dictionaryValue(kLegacyAppToneRulesKey));
    if (!legacy) return {};
    // The bundle prefixes stay as they are and only the tones are translated. The result is stored
    // under the current key, so the next call finds it there and skips this step.
    for (auto& [prefix, tone] : *legacy) tone = TranscriptionEntry::legacyFormatId(tone);
    storeAppFormatRulesLocked(*legacy);
    return *legacy;
}

std::map<std::string, std::string> SharedStorage::effectiveAppFormatRules() {
    std::lock_guard lock(mutex_);
    return effectiveAppFormatRulesLocked();
}

std::map<std::string, std::string> SharedStorage::effectiveAppFormatRulesLocked() {
    // The account's rules replace the local ones whole, even when empty.
    if (std::optional<AccountSettingsSnapshot> settings = currentAccountSettingsLocked()) {
        return settings->appFormatRules;
    }
    return localAppFormatRulesLocked();
}

void SharedStorage::storeAppFormatRulesLocked(const std::map<std::string, std::string>& rules) {
    PropertyDictionary stored;
    for (const auto& [prefix, formatId] : rules) stored.emplace(prefix, formatId);
    defaults_.set(kAppFormatRulesKey, std::move(stored));
}

// Starts from the effective rules, so while account settings are present the stored local copy
// becomes the account's rules plus this one. A rule already stored for the same prefix is
// overwritten.
void SharedStorage::setAppFormatRule(std::string_view bundlePrefix, std::string_view formatId) {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> rules = effectiveAppFormatRulesLocked();
    rules[std::string(bundlePrefix)] = std::string(formatId);
    storeAppFormatRulesLocked(rules);
}

// Removes the rule stored under exactly this prefix. Apps it covered can then match a shorter
// rule, a built-in one or the default.
void SharedStorage::removeAppFormatRule(std::string_view bundlePrefix) {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> rules = effectiveAppFormatRulesLocked();
    rules.erase(std::string(bundlePrefix));
    storeAppFormatRulesLocked(rules);
}

// Stored rules are searched before the built-in ones, whatever the prefix lengths: a rule for
// "com.example" wins over a built-in entry for "com.example.mail". The default applies when
// neither matches or no bundle id is given. One hold of mutex_ covers all the steps, so they see
// the same settings.
std::string SharedStorage::formatId(std::optional<std::string_view> bundleId) {
    std::lock_guard lock(mutex_);
    if (!bundleId) return effectiveDefaultFormatIdLocked();
    if (auto rule = longestPrefixMatch(effectiveAppFormatRulesLocked(), *bundleId)) return *rule;
    if (auto builtIn = longestPrefixMatch(FormatCatalog::appDefaults(), *bundleId)) return *builtIn;
    return effectiveDefaultFormatIdLocked();
}

std::vector<FormatDefinition> SharedStorage::loadCustomFormats() {
    std::lock_guard lock(mutex_);
    return loadCustomFormatsLocked();
}

// One element that cannot be decoded empties the whole result, and allFormats and formatDefinition
// then work as if there were no custom formats. The stored data is not touched.
std::vector<FormatDefinition> SharedStorage::loadCustomFormatsLocked() {
    const std::optional<json::Json> stored = readJson(kCustomFormatsKey);
    if (!stored || !stored->is_array()) return {};
    std::vector<FormatDefinition> formats;
    try {
        for (const json::Json& element : *stored) formats.push_back(FormatDefinition::fromJson(element));
    } catch (const DecodingError&) {
        return {};
    }
    return formats;
}

void SharedStorage::saveCustomFormats(const std::vector<FormatDefinition>& formats) {
    std::lock_guard lock(mutex_);
    json::Json array = json::Json::array();
    for (const FormatDefinition& format : formats) array.push_back(format.toJson());
    storeJson(kCustomFormatsKey, array);
}

std::vector<FormatDefinition> SharedStorage::allFormats() {
    std::lock_guard lock(mutex_);
    return FormatCatalog::merging(loadCustomFormatsLocked());
}

FormatDefinition SharedStorage::formatDefinition(std::string_view id) {
    std::lock_guard lock(mutex_);
    return FormatCatalog::definition(id, FormatCatalog::merging(loadCustomFormatsLocked()));
}

// Missing, malformed or undecodable packs all read as the default ones, and the defaults are not
// written back.
std::vector<SnippetPack> SharedStorage::loadSnippetPacks() {
    std::lock_guard lock(mutex_);
    const std::optional<json::Json> stored = readJson(kSnippetPacksKey);
    if (!stored || !stored->is_array()) return SnippetPack::defaultPacks();
    std::vector<SnippetPack> packs;
    try {
        for (const json::Json& element : *stored) packs.push_back(SnippetPack::fromJson(element));
    } catch (const DecodingError&) {
        return SnippetPack::defaultPacks();
    }
    return usablePacks(packs);
}

bool SharedStorage::saveSnippetPacks(const std::vector<SnippetPack>& packs) {
    std::lock_guard lock(mutex_);
    json::Json array = json::Json::array();
    // Filtered before saving as well as after loading, so a list without a usable pack is stored
    // as the default packs and the normalised form is what gets written.
    for (const SnippetPack& pack : usablePacks(packs)) array.push_back(pack.toJson());
    return storeJson(kSnippetPacksKey, array);
}

}  // namespace parlendo
