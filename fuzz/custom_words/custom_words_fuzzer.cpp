// Custom words applied to any text: the words come from the user and from the account service.
// Fields: the text, then two pairs of original and replacement. Two words keep an input's
// output small; longer chains only repeat what two show.
#include <cstdlib>
#include <optional>

#include "common/FuzzInput.h"
#include "storage/WordReplacement.h"
#include "support/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    const std::vector<std::string_view> parts = fuzz::fields(fuzz::asText(data, size), 5);
    const std::vector<WordReplacement> words = {WordReplacement(Uuid(), parts[1], parts[2]),
                                                WordReplacement(Uuid(), parts[3], parts[4])};
    // Nothing when the lists would grow the text past its bound.
    const std::optional<std::string> result = applyWordReplacements(parts[0], words);
    // Valid text in gives valid text out.
    bool valid = true;
    for (std::string_view part : parts) valid = valid && text::isValidUtf8(part);
    if (valid && result && !text::isValidUtf8(*result)) std::abort();
    return 0;
}
