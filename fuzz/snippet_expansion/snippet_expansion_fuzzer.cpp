// Snippet packs expanded in any delivered text. Fields: the text, the host's bundle identifier,
// then two packs of trigger, template and bundle prefix (the pack's context comes from the first
// byte of its trigger field). Two packs beside the built-in ones keep an input's output small.
#include <cstdlib>
#include <optional>

#include "app/workflow/SnippetExpander.h"
#include "common/FuzzInput.h"
#include "support/Text.h"

namespace {

using namespace parlendo;

SnippetPack pack(std::string_view trigger, std::string_view replacement, std::string_view prefix) {
    SnippetPack made;
    const std::uint8_t choice = trigger.empty() ? 0 : static_cast<std::uint8_t>(trigger.front());
    made.id = Uuid::random();
    made.name = "fuzzed";
    made.trigger = std::string(trigger);
    made.replacement = std::string(replacement);
    made.context = SnippetContext::allCases()[choice % SnippetContext::allCases().size()];
    made.appBundlePrefix = std::string(prefix);
    return made.normalized();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SnippetExpander expander("en_US", "Europe/Berlin");
    const std::vector<std::string_view> parts = fuzz::fields(fuzz::asText(data, size), 8);
    std::vector<SnippetPack> packs = SnippetPack::defaultPacks();
    packs.push_back(pack(parts[2], parts[3], parts[4]));
    packs.push_back(pack(parts[5], parts[6], parts[7]));

    WorkflowSnapshot snapshot;
    snapshot.formatId = "email";
    snapshot.recordingMode = "toggle";
    snapshot.hostAppBundleId = std::string(parts[1]);
    snapshot.hostAppName = "Host";
    snapshot.timestamp = Date{757382400.0};
    // Nothing when the lists would grow the text past its bound.
    const std::optional<std::string> result = expander.expand(packs, parts[0], snapshot);
    // Valid text in gives valid text out.
    bool valid = true;
    for (std::string_view part : parts) valid = valid && text::isValidUtf8(part);
    if (valid && result && !text::isValidUtf8(*result)) std::abort();
    return 0;
}
