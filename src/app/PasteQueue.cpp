#include "app/PasteQueue.h"

#include <optional>
#include <utility>

#include "platform/Clipboard.h"
#include "platform/KeySynthesizer.h"
#include "support/Executor.h"

namespace parlendo {

PasteQueue::PasteQueue(MainExecutor& main, std::shared_ptr<Clipboard> clipboard,
                       std::shared_ptr<KeySynthesizer> keys)
    : main_(main), clipboard_(std::move(clipboard)), keys_(std::move(keys)) {}

std::shared_ptr<PasteQueue> PasteQueue::create(MainExecutor& main, std::shared_ptr<Clipboard> clipboard,
                                               std::shared_ptr<KeySynthesizer> keys) {
    return std::shared_ptr<PasteQueue>(new PasteQueue(main, std::move(clipboard), std::move(keys)));
}

PasteQueue::PasteResult PasteQueue::pasteIntoFrontApp(std::string text) {
    if (!settled_) {
        waiting_.push_back({std::move(text), true});
        return PasteResult::waiting;
    }
    return paste(text) ? PasteResult::posted : PasteResult::keysFailed;
}

void PasteQueue::copyToClipboard(std::string text) {
    if (!settled_) {
        waiting_.push_back({std::move(text), false});
        return;
    }
    clipboard_->setText(text);
}

bool PasteQueue::paste(const std::string& text) {
    std::optional<std::string> previous = clipboard_->text();
    clipboard_->setText(text);
    // Keys that never went out leave the text on the clipboard, where nobody waits for it.
    if (!keys_->postPaste()) return false;
    if (!clipboard_->textFetched()) {
        settled_ = false;
        main_.postAfter(kFetchPollInterval,
                        [self = shared_from_this()] { self->checkFetched(kFetchPollInterval); });
    }
    // Without a previous text the pasted one stays on the clipboard.
    if (previous) {
        main_.postAfter(kRestoreDelay,
                        [self = shared_from_this(), previous = std::move(*previous)]() mutable {
                            self->copyToClipboard(std::move(previous));
                        });
    }
    return true;
}

void PasteQueue::checkFetched(std::chrono::milliseconds waited) {
    if (!clipboard_->textFetched() && waited < kFetchWaitLimit) {
        main_.postAfter(kFetchPollInterval, [self = shared_from_this(), waited] {
            self->checkFetched(waited + kFetchPollInterval);
        });
        return;
    }
    settled_ = true;
    // A queued paste unsettles the queue again; what follows it waits for its fetch in turn.
    while (settled_ && !waiting_.empty()) {
        const Write write = std::move(waiting_.front());
        waiting_.pop_front();
        if (write.paste) {
            paste(write.text);
        } else {
            clipboard_->setText(write.text);
        }
    }
}

}  // namespace parlendo
