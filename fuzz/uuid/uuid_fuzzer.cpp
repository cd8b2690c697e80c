// UUID text from stored records, server replies and request paths.
#include <cstdlib>

#include "common/FuzzInput.h"
#include "support/Uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    const std::optional<Uuid> uuid = Uuid::parse(fuzz::asText(data, size));
    if (!uuid) return 0;
    if (size != 36) std::abort();
    if (Uuid::parse(uuid->upper()) != uuid || Uuid::parse(uuid->lower()) != uuid) std::abort();
    return 0;
}
