// The secrets file used where no Secret Service answers, as found on disk.
#include <cstdlib>

#include "common/FuzzInput.h"
#include "common/ScratchFile.h"
#include "platform/linux/FileSecretStore.h"
#include "support/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    static const SystemClock clock;
    const std::filesystem::path file = fuzz::scratchFolder() / "secrets.json";
    fuzz::writeAlone(file, fuzz::asText(data, size));
    FileSecretStore store(file, clock);
    Bytes found;
    (void)store.copy("com.tessaro.mac", "device", found);
    // Whatever the file held, a new item is kept and reads back.
    const Bytes secret = {0x00, 0xFF, 0x41};
    const SecretStore::Status removed = store.remove("com.tessaro.mac", "fuzz");
    if (removed != SecretStore::kSuccess && removed != SecretStore::kItemNotFound) std::abort();
    if (store.add("com.tessaro.mac", "fuzz", secret) != SecretStore::kSuccess) std::abort();
    if (store.copy("com.tessaro.mac", "fuzz", found) != SecretStore::kSuccess || found != secret)
        std::abort();
    return 0;
}
