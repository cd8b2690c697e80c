// The account service's reply bodies: the bootstrap, settings, custom words and a history entry.
#include <cstdlib>

#include "account/AccountWireFormat.h"
#include "common/FuzzInput.h"
#include "support/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    const std::string_view body = fuzz::asText(data, size);
    try {
        // What was read is stored: it must encode again.
        const AccountBootstrapSnapshot snapshot = accountwire::decodeBootstrap(body, Date{0.0});
        if (AccountBootstrapSnapshot::fromJson(snapshot.toJson()) != snapshot) std::abort();
    } catch (const DecodingError&) {
    }
    try {
        accountwire::decodeSettings(body);
    } catch (const DecodingError&) {
    }
    try {
        accountwire::decodeCustomWords(body);
    } catch (const DecodingError&) {
    }
    try {
        accountwire::decodeHistoryEntry(body);
    } catch (const DecodingError&) {
    }
    return 0;
}
