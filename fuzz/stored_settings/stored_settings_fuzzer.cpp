// The settings records kept as JSON in the defaults: custom words, snippet packs, custom formats
// and the sign-in state. Every read here is one that never fails.
#include "common/StorageHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    static fuzz::StorageHarness harness;
    SharedStorage& storage = harness.storage;
    harness.storeRecords({"customWords", "snippetPacks.v1", "customFormats", "authState"},
                         fuzz::asText(data, size));

    (void)storage.loadLocalCustomWords();
    (void)storage.loadSnippetPacks();
    (void)storage.loadCustomFormats();
    (void)storage.allFormats();
    (void)storage.formatId("com.tessaro.parlendo");
    (void)storage.loadAuthState();
    (void)storage.isAccessAllowed();
    (void)storage.hasSignedInUser();
    return 0;
}
