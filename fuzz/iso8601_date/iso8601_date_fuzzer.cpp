// ISO-8601 dates as the server and stored records write them.
#include <cmath>
#include <cstdlib>

#include "common/FuzzInput.h"
#include "support/Date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    const std::string_view text = fuzz::asText(data, size);
    const std::optional<Date> strict = parseIso8601(text, false);
    const std::optional<Date> lenient = parseIso8601(text, true);
    // Whatever the strict form reads, the form with fractions reads the same way.
    if (strict && lenient != strict) std::abort();
    if (!lenient) return 0;
    if (!std::isfinite(lenient->secondsSinceReference)) std::abort();
    // The whole-second text of a date reads back as that date without its fraction, where the
    // offset did not move it out of the four-digit years.
    const std::string wholeText = iso8601WholeSeconds(*lenient);
    if (wholeText.size() != 20 || wholeText.front() == '-') return 0;
    const std::optional<Date> whole = parseIso8601(wholeText);
    if (!whole || whole->secondsSinceReference != std::floor(lenient->secondsSinceReference)) std::abort();
    return 0;
}
