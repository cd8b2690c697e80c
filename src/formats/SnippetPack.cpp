/*
 * Holds the snippet packs' clean-up, host matching, built-in set and JSON form. Matching
 * lower-cases the host's bundle identifier but takes the pack's prefix as stored, so it relies on
 * normalized() having lower-cased that prefix beforehand. The built-in packs get random ids when
 * they are first requested and are then kept for the rest of the process.
 */
#include "formats/SnippetPack.h"

#include <utility>

#include "support/Text.h"

namespace parlendo {
namespace {

// Plain substring search, sensitive to letter case, so the needles must be lower case to fit the
// lower-cased identifier matches() passes in.
bool containsAny(std::string_view haystack, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles) {
        if (haystack.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

// Each call draws a new random id, so the same pack made twice would compare unequal.
SnippetPack makeDefault(std::string name, std::string trigger, std::string replacement,
                        SnippetContext context) {
    return SnippetPack{
        .id = Uuid::random(),
        .name = std::move(name),
        .trigger = std::move(trigger),
        .replacement = std::move(replacement),
        .context = context,
        .appBundlePrefix = "",
        .isEnabled = true,
    };
}

}  // namespace

// Works on a copy and leaves this pack unchanged; id, context and isEnabled carry over as they
// are.
SnippetPack SnippetPack::normalized() const {
    SnippetPack copy = *this;
    copy.name = text::trimWhitespaceAndNewlines(name);
    copy.trigger = text::trimWhitespaceAndNewlines(trigger);
    copy.replacement = text::trimWhitespaceAndNewlines(replacement);
    copy.appBundlePrefix = text::lowercased(text::trimWhitespaceAndNewlines(appBundlePrefix));
    return copy;
}

// Judges the host only: isEnabled plays no part in the result.
bool SnippetPack::matches(std::optional<std::string_view> bundleIdentifier) const {
    // Byte-wise tests on the lower-cased identifier: bundle identifiers are ASCII in practice.
    const std::string bundle = bundleIdentifier ? text::lowercased(*bundleIdentifier) : std::string();
    // A missing identifier has become an empty string by now. It contains none of the needles and
    // starts with no non-empty prefix, so only the "all" context accepts it.
    switch (context.value()) {
        case SnippetContext::all:
            return true;
        case SnippetContext::email:
            // A needle may sit anywhere: "com.apple.mobilemail" matches through "mail".
            return containsAny(bundle, {"mail", "outlook", "gmail"});
        case SnippetContext::messages:
            return containsAny(bundle, {"message", "slack", "discord"});
        case SnippetContext::social:
            return containsAny(bundle, {"twitter", "instagram", "x.com"});
        case SnippetContext::appBundle:
            // Every string starts with the empty prefix, so without the first test a pack with no
            // prefix would apply to every host. The prefix "com.apple." accepts
            // "com.apple.mobilenotes".
            return !appBundlePrefix.empty() && std::string_view(bundle).starts_with(appBundlePrefix);
    }
    return false;
}

// The static keeps the random ids stable between calls; building the list anew each time would
// give the packs new identities. A later process draws different ids.
const std::vector<SnippetPack>& SnippetPack::defaultPacks() {
    static const std::vector<SnippetPack> packs{
        makeDefault("Date Stamp", "[[date]]", "{{date}}", SnippetContext::all),
        makeDefault("Time Stamp", "[[time]]", "{{time}}", SnippetContext::all),
        makeDefault("App Name", "[[app]]", "{{appName}}", SnippetContext::all),
        makeDefault("Line Break", "[[br]]", "{{newline}}", SnippetContext::all),
        makeDefault("Email Greeting", "[[greeting]]", "Hi {{appName}} team,", SnippetContext::email),
        makeDefault("Email Signoff", "[[signoff]]", "Best,", SnippetContext::email),
        makeDefault("Quick Thanks", "[[thanks]]", "Thanks!", SnippetContext::messages),
        makeDefault("Message Outro", "[[later]]", "Talk soon.", SnippetContext::messages),
        makeDefault("Social CTA", "[[cta]]", "What do you think?", SnippetContext::social),
    };
    return packs;
}

// The id is written in its upper() form and the context as its raw value, which fromJson() looks
// up again.
json::Json SnippetPack::toJson() const {
    json::Json object = json::Json::object();
    object["id"] = id.upper();
    object["name"] = name;
    object["trigger"] = trigger;
    object["replacement"] = replacement;
    object["context"] = context.toJson();
    object["appBundlePrefix"] = appBundlePrefix;
    object["isEnabled"] = isEnabled;
    return object;
}

// Decoding is all or nothing: a context text that names no case throws as well, so no partly
// filled pack is returned.
SnippetPack SnippetPack::fromJson(const json::Json& value) {
    if (!value.is_object()) throw DecodingError("SnippetPack: expected an object");
    return SnippetPack{
        .id = json::requireUuid(value, "id"),
        .name = json::requireString(value, "name"),
        .trigger = json::requireString(value, "trigger"),
        .replacement = json::requireString(value, "replacement"),
        .context = SnippetContext::fromJson(json::member(value, "context")),
        .appBundlePrefix = json::requireString(value, "appBundlePrefix"),
        .isEnabled = json::requireBool(value, "isEnabled"),
    };
}

}  // namespace parlendo
