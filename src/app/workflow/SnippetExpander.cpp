#include "app/workflow/SnippetExpander.h"

#include <array>
#include <memory>
#include <utility>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "support/ExpansionLimit.h"
#include "support/Text.h"

namespace parlendo {
namespace {

// A formatter is made per call: ICU formatters keep a mutable calendar and must not be shared
// between threads, and placeholders are rare enough that caching would buy nothing. A formatter
// starts in the user's time zone.
std::string format(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                   const std::string& localeId, const std::optional<std::string>& timeZoneId, Date date) {
    const icu::Locale locale(localeId.c_str());
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, locale));
    if (!formatter) return std::string();
    if (timeZoneId) {
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZoneId)));
    }
    icu::UnicodeString text;
    formatter->format(date.unixSeconds() * 1000.0, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// Every occurrence of needle in text, left to right and without overlaps, replaced; nothing as
// soon as the result would pass maxLength, before it grows any further.
std::optional<std::string> replacingOccurrences(std::string_view text, std::string_view needle,
                                                std::string_view replacement, std::size_t maxLength) {
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, copied)) {
        result.append(text, copied, at - copied);
        if (result.size() + replacement.size() > maxLength) return std::nullopt;
        result.append(replacement);
        copied = at + needle.size();
    }
    result.append(text, copied);
    if (result.size() > maxLength) return std::nullopt;
    return result;
}

}  // namespace

SnippetExpander::SnippetExpander() : localeId_(icu::Locale::getDefault().getName()) {}

SnippetExpander::SnippetExpander(std::string localeId, std::string timeZoneId)
    : localeId_(std::move(localeId)), timeZoneId_(std::move(timeZoneId)) {}

std::string SnippetExpander::formatDate(Date date) const {
    return format(icu::DateFormat::kMedium, icu::DateFormat::kNone, localeId_, timeZoneId_, date);
}

std::string SnippetExpander::formatTime(Date date) const {
    return format(icu::DateFormat::kNone, icu::DateFormat::kShort, localeId_, timeZoneId_, date);
}

// One left-to-right pass, so a value that itself contains a placeholder spelling (an
// application named "{{date}}") is left as it is.
std::string SnippetExpander::fillTemplate(std::string_view templateText,
                                          const WorkflowSnapshot& snapshot) const {
    // The value of the placeholder that starts the text, if one does; made only when used.
    const auto valueAt = [&](std::string_view rest) -> std::optional<std::pair<std::size_t, std::string>> {
        if (rest.starts_with(kDatePlaceholder)) {
            return {{kDatePlaceholder.size(), formatDate(snapshot.timestamp)}};
        }
        if (rest.starts_with(kTimePlaceholder)) {
            return {{kTimePlaceholder.size(), formatTime(snapshot.timestamp)}};
        }
        if (rest.starts_with(kAppNamePlaceholder)) {
            return {{kAppNamePlaceholder.size(), snapshot.hostAppName}};
        }
        if (rest.starts_with(kAppBundlePlaceholder)) {
            return {{kAppBundlePlaceholder.size(), snapshot.hostAppBundleId.value_or("")}};
        }
        if (rest.starts_with(kNewlinePlaceholder)) return {{kNewlinePlaceholder.size(), "\n"}};
        return std::nullopt;
    };

    std::string result;
    result.reserve(templateText.size());
    std::size_t copied = 0;
    std::size_t at = templateText.find("{{");
    while (at != std::string_view::npos) {
        if (auto value = valueAt(templateText.substr(at))) {
            result.append(templateText, copied, at - copied);
            result.append(value->second);
            copied = at + value->first;
            at = templateText.find("{{", copied);
        } else {
            at = templateText.find("{{", at + 1);
        }
    }
    result.append(templateText, copied);
    return result;
}

// Searches compare NFC forms, so that a precomposed letter and its decomposed spelling match as
// they do in the user's eyes; a text that no pack touches comes back byte for byte.
std::optional<std::string> SnippetExpander::expand(const std::vector<SnippetPack>& packs,
                                                   std::string_view text,
                                                   const WorkflowSnapshot& snapshot) const {
    std::optional<std::string> current;  // the NFC text, made when the first pack is tried
    const std::size_t maxLength = maxExpandedLength(text.size());
    bool replaced = false;
    for (const SnippetPack& stored : packs) {
        if (!stored.isEnabled) continue;
        const SnippetPack pack = stored.normalized();
        if (pack.trigger.empty() || pack.replacement.empty()) continue;
        if (!pack.matches(snapshot.hostAppBundleId)) continue;
        if (!current) current = text::nfc(text);
        const std::string trigger = text::nfc(pack.trigger);
        if (current->find(trigger) == std::string::npos) continue;
        std::optional<std::string> expanded = replacingOccurrences(
            *current, trigger, text::nfc(fillTemplate(pack.replacement, snapshot)), maxLength);
        if (!expanded) return std::nullopt;
        *current = std::move(*expanded);
        replaced = true;
    }
    return replaced ? std::move(*current) : std::string(text);
}

}  // namespace parlendo
