#pragma once

#include <string_view>

namespace parlendo {

// Where a setting the user changed while signed in goes to become the account's setting.
class AccountSettingsSink {
  public:
    virtual ~AccountSettingsSink() = default;
    // Main thread: sends the default the user picked (SharedStorage::pickDefaultFormatId), which
    // waits in the account cache until the account service has taken it.
    virtual void uploadPickedSettings(std::string_view reason) = 0;
};

}  // namespace parlendo
