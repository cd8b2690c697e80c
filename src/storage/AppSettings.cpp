/*
 * Ties five preferences to their keys in the user defaults. The constructor reads each stored
 * value once and gives each property a function that writes to the same key; from then on reads
 * come from memory and each set goes through to the defaults.
 */
#include "storage/AppSettings.h"

namespace parlendo {
namespace {

constexpr const char* kHasCompletedOnboardingKey = "hasCompletedOnboarding";
constexpr const char* kDefaultSectionKey = "defaultSection";
constexpr const char* kAutoFormatEnabledKey = "autoFormatEnabled";
constexpr const char* kHapticFeedbackEnabledKey = "hapticFeedbackEnabled";
constexpr const char* kDefaultStructureKey = "defaultStructure";

// Both a missing value and a raw value that names no structure end as text.
Structure storedStructure(const UserDefaults& defaults) {
    const std::string raw = defaults.stringValue(kDefaultStructureKey).value_or("text");
    return Structure::fromRawValue(raw).value_or(Structure::text);
}

}  // namespace

// The stored value's type is tried as Boolean, then integer, then double. So true, 1 and 1.0 all
// read as true, while 2, 0.5 or the string "1" give the fallback.
bool AppSettings::exactBool(const UserDefaults& defaults, const char* key, bool fallback) {
    const std::optional<PropertyValue> stored = defaults.object(key);
    if (!stored) return fallback;
    if (const bool* flag = stored->getIf<bool>()) return *flag;
    if (const std::int64_t* number = stored->getIf<std::int64_t>();
        number && (*number == 0 || *number == 1)) {
        return *number == 1;
    }
    if (const double* number = stored->getIf<double>(); number && (*number == 0.0 || *number == 1.0)) {
        return *number == 1.0;
    }
    return fallback;
}

// Initial values go straight into the properties, not through set, so reading them triggers no
// write. The write functions capture this, which ties them to this object's address and is why it
// cannot be copied.
AppSettings::AppSettings(UserDefaults& defaults)
    : defaults_(defaults),
      hasCompletedOnboarding_(
          defaults.boolValue(kHasCompletedOnboardingKey),
          [this](const bool& value) { defaults_.set(kHasCompletedOnboardingKey, value); }),
      defaultSection_(defaults.stringValue(kDefaultSectionKey).value_or(kDefaultSection),
                      [this](const std::string& value) { defaults_.set(kDefaultSectionKey, value); }),
      autoFormatEnabled_(exactBool(defaults, kAutoFormatEnabledKey, true),
                         [this](const bool& value) { defaults_.set(kAutoFormatEnabledKey, value); }),
      hapticFeedbackEnabled_(exactBool(defaults, kHapticFeedbackEnabledKey, true),
                             [this](const bool& value) { defaults_.set(kHapticFeedbackEnabledKey, value); }),
      defaultStructure_(storedStructure(defaults), [this](const Structure& value) {
          // Stored as the raw string, the form storedStructure reads back.
          defaults_.set(kDefaultStructureKey, std::string(value.rawValue()));
      }) {}

// Each set publishes and stores before the next begins, so a subscriber may see some preferences
// reset and others not yet.
void AppSettings::resetToDefaults() {
    hasCompletedOnboarding_.set(false);
    defaultSection_.set(kDefaultSection);
    autoFormatEnabled_.set(true);
    hapticFeedbackEnabled_.set(true);
}

}  // namespace parlendo
