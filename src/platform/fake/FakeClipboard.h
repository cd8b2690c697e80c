#pragma once

#include <optional>
#include <string>

#include "platform/Clipboard.h"

namespace parlendo {

// A clipboard in memory that, like X11's, hands text over only when another application asks.
class FakeClipboard final : public Clipboard {
  public:
    std::optional<std::string> text() override { return text_; }
    void setText(const std::string& text) override {
        text_ = text;
        fetched_ = !servedOnRequest_;
        ++writeCount_;
    }
    void setPrimarySelection(const std::string& text) override { primary_ = text; }
    bool textFetched() override { return fetched_; }
    const std::optional<std::string>& primarySelection() const { return primary_; }

    // Another application reads the clipboard, as a paste target does.
    std::optional<std::string> fetch() {
        fetched_ = true;
        return text_;
    }
    // Content put there by another application: text, or (absent) something that is not text.
    void putExternal(std::optional<std::string> text) {
        text_ = std::move(text);
        fetched_ = true;
    }
    // With false, text counts as fetched as soon as it is set.
    void setServedOnRequest(bool servedOnRequest) { servedOnRequest_ = servedOnRequest; }
    int writeCount() const { return writeCount_; }

  private:
    std::optional<std::string> text_;
    std::optional<std::string> primary_;
    bool fetched_ = true;
    bool servedOnRequest_ = true;
    int writeCount_ = 0;
};

}  // namespace parlendo
