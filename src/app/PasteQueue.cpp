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

void PasteQueue::pasteIntoFrontApp(std::string text, OutcomeHandler outcome) {
    write({Write::Kind::paste, std::move(text), std::move(outcome), nullptr});
}

void PasteQueue::copyToClipboard(std::string text) {
    write({Write::Kind::copy, std::move(text), nullptr, nullptr});
}

void PasteQueue::write(Write write) {
    if (settled_) {
        perform(write);
    } else {
        waiting_.push_back(std::move(write));
    }
}

void PasteQueue::perform(Write& write) {
    switch (write.kind) {
        case Write::Kind::copy:
            clipboard_->setText(write.text);
            break;
        case Write::Kind::paste:
            paste(write.text, std::move(write.outcome));
            break;
        case Write::Kind::restore:
            // Over a text nobody fetched, the previous one would take the dictation away.
            if (*write.pasteFetched) clipboard_->setText(write.text);
            break;
    }
}

void PasteQueue::paste(const std::string& text, OutcomeHandler outcome) {
    std::optional<std::string> previous = clipboard_->text();
    const PasteShortcut shortcut = keys_->pasteShortcutForFocus();
    clipboard_->setText(text);
    if (shortcut.readsPrimarySelection) clipboard_->setPrimarySelection(text);
    // Keys that never went out leave the text on the clipboard, where nobody waits for it.
    if (!keys_->postPaste(shortcut.keys)) {
        outcome(PasteOutcome::keysFailed);
        return;
    }
    auto fetched = std::make_shared<bool>(clipboard_->textFetched());
    // Without a previous text the pasted one stays on the clipboard.
    if (previous) {
        main_.postAfter(
            kRestoreDelay, [self = shared_from_this(), previous = std::move(*previous), fetched]() mutable {
                self->write({Write::Kind::restore, std::move(previous), nullptr, std::move(fetched)});
            });
    }
    if (*fetched) {
        outcome(PasteOutcome::pasted);
        return;
    }
    settled_ = false;
    unsettledOutcome_ = std::move(outcome);
    unsettledFetched_ = std::move(fetched);
    main_.postAfter(kFetchPollInterval,
                    [self = shared_from_this()] { self->checkFetched(kFetchPollInterval); });
}

void PasteQueue::checkFetched(std::chrono::milliseconds waited) {
    const bool fetched = clipboard_->textFetched();
    if (!fetched && waited < kFetchWaitLimit) {
        main_.postAfter(kFetchPollInterval, [self = shared_from_this(), waited] {
            self->checkFetched(waited + kFetchPollInterval);
        });
        return;
    }
    *unsettledFetched_ = fetched;
    unsettledFetched_.reset();
    // Told while still unsettled, so that whatever the handler writes queues behind the writes
    // that were asked for before it.
    const OutcomeHandler outcome = std::exchange(unsettledOutcome_, nullptr);
    outcome(fetched ? PasteOutcome::pasted : PasteOutcome::notFetched);
    settled_ = true;
    // A queued paste unsettles the queue again; what follows it waits for its fetch in turn.
    while (settled_ && !waiting_.empty()) {
        Write next = std::move(waiting_.front());
        waiting_.pop_front();
        perform(next);
    }
}

}  // namespace parlendo
