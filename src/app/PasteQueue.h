#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace parlendo {

class Clipboard;
class KeySynthesizer;
class MainExecutor;

// The clipboard writes of text delivery, in the order they are asked for. Where the clipboard is
// served on request (X11), a paste target fetches the text some time after the keystroke; a write
// before that (the next delivery, a copy, the restore of the previous text) would make it paste
// the wrong text. So after a paste every later write waits until the pasted text has been fetched
// or the wait limit has passed. A paste nobody fetched in that time did not happen: its text
// stays on the clipboard for the user to paste by hand. Main thread only; scheduled work keeps
// the queue alive.
class PasteQueue final : public std::enable_shared_from_this<PasteQueue> {
  public:
    static constexpr std::chrono::milliseconds kRestoreDelay{200};
    // How long later writes wait for the paste target to fetch the pasted text.
    static constexpr std::chrono::milliseconds kFetchWaitLimit{2000};
    static constexpr std::chrono::milliseconds kFetchPollInterval{50};

    enum class PasteOutcome : std::uint8_t {
        pasted,      // the keys went out and the target fetched the text
        notFetched,  // the keys went out, but nobody fetched the text within the wait limit
        keysFailed,  // the keys could not be posted
    };
    using OutcomeHandler = std::function<void(PasteOutcome)>;

    static std::shared_ptr<PasteQueue> create(MainExecutor& main, std::shared_ptr<Clipboard> clipboard,
                                              std::shared_ptr<KeySynthesizer> keys);

    // Puts the (non-empty) text on the clipboard (and in the primary selection where the focused
    // target pastes that), posts the target's paste keys and, once the text was fetched, puts the
    // clipboard's previous text back, no sooner than the restore delay after the paste. outcome
    // runs on the main thread: at once when the keys fail or the text is handed over at once,
    // otherwise when the fetch is seen or the wait limit has passed.
    void pasteIntoFrontApp(std::string text, OutcomeHandler outcome);
    // Puts the text on the clipboard and nothing else.
    void copyToClipboard(std::string text);

  private:
    struct Write {
        enum class Kind : std::uint8_t { copy, paste, restore };
        Kind kind = Kind::copy;
        std::string text;
        OutcomeHandler outcome;                    // of a paste
        std::shared_ptr<const bool> pasteFetched;  // of a restore: whether its paste was fetched
    };

    PasteQueue(MainExecutor& main, std::shared_ptr<Clipboard> clipboard,
               std::shared_ptr<KeySynthesizer> keys);
    // Carries the write out now, or queues it while a paste waits for its fetch.
    void write(Write write);
    void perform(Write& write);
    void paste(const std::string& text, OutcomeHandler outcome);
    void checkFetched(std::chrono::milliseconds waited);

    MainExecutor& main_;
    const std::shared_ptr<Clipboard> clipboard_;
    const std::shared_ptr<KeySynthesizer> keys_;
    // From a paste until its text has been fetched or the wait limit has passed: that paste's
    // outcome handler and the flag its restore reads.
    bool settled_ = true;
    OutcomeHandler unsettledOutcome_;
    std::shared_ptr<bool> unsettledFetched_;
    std::deque<Write> waiting_;
};

}  // namespace parlendo
