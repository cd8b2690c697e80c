#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workflow/WorkflowSnapshot.h"
#include "formats/SnippetPack.h"
#include "support/Date.h"

namespace parlendo {

// Expands snippet packs in a delivered text. Placeholders in a pack's template are filled from
// the delivery's snapshot: "{{date}}" (abbreviated date), "{{time}}" (hours and minutes),
// "{{appName}}", "{{appBundle}}" (empty without a host) and "{{newline}}"; other braces stay.
// Immutable and safe to share between threads.
class SnippetExpander {
  public:
    static constexpr std::string_view kDatePlaceholder = "{{date}}";
    static constexpr std::string_view kTimePlaceholder = "{{time}}";
    static constexpr std::string_view kAppNamePlaceholder = "{{appName}}";
    static constexpr std::string_view kAppBundlePlaceholder = "{{appBundle}}";
    static constexpr std::string_view kNewlinePlaceholder = "{{newline}}";

    // Dates and times in the user's locale and time zone. The zone is looked up when a date is
    // formatted: reading ICU's zone data costs the idle program about half a megabyte, and most
    // runs format no date.
    SnippetExpander();
    // An ICU locale id ("en_US") and an Olson time zone id ("Europe/Berlin"); an unknown zone
    // is read as UTC.
    SnippetExpander(std::string localeId, std::string timeZoneId);

    // Applies the enabled, normalised packs in list order, each on the text the packs before it
    // left: a pack whose trigger occurs (case-sensitive; canonically equivalent sequences match)
    // and whose context matches the host has every occurrence replaced by its filled template.
    // Returns the text unchanged when no pack applies, and nothing when the packs would grow it
    // past maxExpandedLength (packs whose templates feed each other's triggers); expanding stops
    // there.
    std::optional<std::string> expand(const std::vector<SnippetPack>& packs, std::string_view text,
                                      const WorkflowSnapshot& snapshot) const;

    // The template with every placeholder replaced by its value for the snapshot.
    std::string fillTemplate(std::string_view templateText, const WorkflowSnapshot& snapshot) const;

    std::string formatDate(Date date) const;
    std::string formatTime(Date date) const;

  private:
    std::string localeId_;
    std::optional<std::string> timeZoneId_;  // none: the user's zone
};

}  // namespace parlendo
