#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "storage/AccountBootstrapSnapshot.h"
#include "storage/AccountCustomWordSnapshot.h"
#include "storage/AccountHistoryEntrySnapshot.h"
#include "storage/AccountSettingsSnapshot.h"
#include "support/Date.h"

// The JSON bodies exchanged with the account service. Replies are read strictly: a required member
// that is missing, null or of the wrong type, an optional member of the wrong type, or a date that
// is not ISO-8601 fails the whole body with DecodingError; unknown members are ignored. Dates
// travel as ISO-8601 text: sent in UTC with whole seconds, read with or without a fraction.
namespace parlendo::accountwire {

// The reply to GET /v1/account/bootstrap; refreshedAt is when it was received.
AccountBootstrapSnapshot decodeBootstrap(std::string_view body, Date refreshedAt);
// The reply to PUT /v1/account/settings: absent or null maps read as empty.
AccountSettingsSnapshot decodeSettings(std::string_view body);
// The reply to PUT /v1/account/custom-words: its "words", in order.
std::vector<AccountCustomWordSnapshot> decodeCustomWords(std::string_view body);
// The reply to POST /v1/account/history.
AccountHistoryEntrySnapshot decodeHistoryEntry(std::string_view body);

// Request bodies; each throws EncodingError when a text is not valid UTF-8.
std::string encodeSettingsUpdate(std::string_view defaultFormatId,
                                 const std::map<std::string, std::string>& appFormatRules,
                                 const std::map<std::string, bool>& experimentalFlags);
std::string encodeCustomWordsUpdate(const std::vector<AccountCustomWordSnapshot>& words);
// "formatName" and "hostApp" are left out when absent; the fraction of "timestamp" is dropped.
std::string encodeHistoryEntryCreate(const AccountHistoryEntrySnapshot& entry);

}  // namespace parlendo::accountwire
