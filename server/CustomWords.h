#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parlendo::standin {

struct CustomWord {
    std::string original;
    std::string replacement;
};

// Replaces every whole-word occurrence of each original (ASCII letters compared without case),
// word by word in list order. A word boundary is any byte that is not an ASCII letter or digit
// and not part of a multi-byte character. Blank originals are skipped.
std::string applyCustomWords(std::string_view text, const std::vector<CustomWord>& words);

}  // namespace parlendo::standin
