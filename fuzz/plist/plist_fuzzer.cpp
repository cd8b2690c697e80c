// Property lists: the defaults files and Info.plist, XML or binary, as found on disk.
#include <cstdlib>

#include "common/FuzzInput.h"
#include "platform/linux/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    const std::optional<PropertyValue> value = plist::parse(fuzz::asText(data, size));
    if (!value) return 0;
    // What was read is written and read back as the format keeps it.
    const std::optional<PropertyValue> again = plist::parse(plist::toXml(*value));
    if (!again || *again != plist::storable(*value)) std::abort();
    return 0;
}
