#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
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
// or the wait limit has passed. Main thread only; scheduled work keeps the queue alive.
class PasteQueue final : public std::enable_shared_from_this<PasteQueue> {
  public:
    static constexpr std::chrono::milliseconds kRestoreDelay{200};
    // How long later writes wait for the paste target to fetch the pasted text.
    static constexpr std::chrono::milliseconds kFetchWaitLimit{2000};
    static constexpr std::chrono::milliseconds kFetchPollInterval{50};

    enum class PasteResult : std::uint8_t {
        posted,      // the text is on the clipboard and the keys went out
        keysFailed,  // the text is on the clipboard, the keys could not be posted
        waiting,     // queued behind an earlier paste whose text has not been fetched yet
    };

    static std::shared_ptr<PasteQueue> create(MainExecutor& main, std::shared_ptr<Clipboard> clipboard,
                                              std::shared_ptr<KeySynthesizer> keys);

    // Puts the (non-empty) text on the clipboard, posts the paste keys and, when the clipboard held
    // text before, puts that back after the restore delay.
    PasteResult pasteIntoFrontApp(std::string text);
    // Puts the text on the clipboard and nothing else.
    void copyToClipboard(std::string text);

  private:
    struct Write {
        std::string text;
        bool paste = false;
    };

    PasteQueue(MainExecutor& main, std::shared_ptr<Clipboard> clipboard,
               std::shared_ptr<KeySynthesizer> keys);
    // False when the keys could not be posted.
    bool paste(const std::string& text);
    void checkFetched(std::chrono::milliseconds waited);

    MainExecutor& main_;
    const std::shared_ptr<Clipboard> clipboard_;
    const std::shared_ptr<KeySynthesizer> keys_;
    // False from a paste until its text has been fetched or the wait limit has passed.
    bool settled_ = true;
    std::deque<Write> waiting_;
};

}  // namespace parlendo
