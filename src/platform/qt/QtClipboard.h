#pragma once

#include <functional>
#include <memory>

#include "platform/Clipboard.h"

namespace parlendo {

// The clipboard through Qt (QGuiApplication must exist; main thread only). Under X11 this process
// owns the CLIPBOARD selection after setText and serves its text only when another client asks;
// textFetched() reports such a request for the data (not just the list of formats), of the
// clipboard or the primary selection, from the program that has the keyboard focus, or from anyone
// when no program has it; while this program has the focus it answers true, as Qt reads its own
// clipboard without a request.
class QtClipboard final : public Clipboard {
  public:
    // Reads the text while another client owns the clipboard; without one, Qt reads it.
    using ForeignText = std::function<std::optional<std::string>()>;
    explicit QtClipboard(ForeignText foreignText = {});
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    // May block while another client that owns the clipboard is slow to answer.
    std::optional<std::string> text() override;
    void setText(const std::string& text) override;
    void setPrimarySelection(const std::string& text) override;
    bool textFetched() override;

  private:
    class RequestWatch;
    std::unique_ptr<RequestWatch> watch_;  // null where the text is handed over at once
    ForeignText foreignText_;
};

}  // namespace parlendo
