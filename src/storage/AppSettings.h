#pragma once

#include <functional>
#include <string>
#include <utility>

#include "formats/Structure.h"
#include "platform/UserDefaults.h"
#include "support/Published.h"

namespace parlendo {

// An older observable settings object over the standard user defaults: five preferences, each
// published to its subscribers when set and then written through to the defaults. Creation reads
// the stored values and writes nothing. Main thread only, like every Published value.
class AppSettings {
  public:
    // One preference: its value, a setter that publishes and then stores, and its subscriptions.
    template <typename T>
    class Property {
      public:
        const T& get() const { return value_.get(); }
        void set(T value) {
            value_.set(std::move(value));
            write_(value_.get());
        }
        [[nodiscard]] typename Published<T>::Subscription subscribe(typename Published<T>::Handler handler,
                                                                    bool emitCurrent = false) {
            return value_.subscribe(std::move(handler), emitCurrent);
        }

      private:
        friend class AppSettings;
        Property(T initial, std::function<void(const T&)> write)
            : value_(std::move(initial)), write_(std::move(write)) {}

        Published<T> value_;
        std::function<void(const T&)> write_;
    };

    static constexpr const char* kDefaultSection = "Interior";

    explicit AppSettings(UserDefaults& defaults);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    Property<bool>& hasCompletedOnboarding() { return hasCompletedOnboarding_; }
    Property<std::string>& defaultSection() { return defaultSection_; }
    Property<bool>& autoFormatEnabled() { return autoFormatEnabled_; }
    Property<bool>& hapticFeedbackEnabled() { return hapticFeedbackEnabled_; }
    Property<Structure>& defaultStructure() { return defaultStructure_; }

    // Sets the four first preferences back to their defaults, each through its setter; the
    // default structure keeps its value.
    void resetToDefaults();

  private:
    // A stored Boolean, or a number that is exactly 0 or 1; anything else counts as not stored.
    static bool exactBool(const UserDefaults& defaults, const char* key, bool fallback);

    UserDefaults& defaults_;
    Property<bool> hasCompletedOnboarding_;
    Property<std::string> defaultSection_;
    Property<bool> autoFormatEnabled_;
    Property<bool> hapticFeedbackEnabled_;
    Property<Structure> defaultStructure_;
};

}  // namespace parlendo
