#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "diagnostics/PipelineLog.h"
#include "diagnostics/PipelineLogLevel.h"
#include "formats/FormatDefinition.h"
#include "formats/SnippetPack.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "storage/AccountBootstrapSnapshot.h"
#include "storage/HistoryJournal.h"
#include "storage/HistorySaveSchedule.h"
#include "storage/PendingAccountHistoryMutation.h"
#include "storage/PendingHistoryQueue.h"
#include "storage/SharedAuthState.h"
#include "storage/TranscriptionEntry.h"
#include "storage/WordReplacement.h"
#include "support/Clock.h"
#include "support/Executor.h"
#include "support/Json.h"
#include "support/NotificationCenter.h"
#include "support/Uuid.h"

namespace parlendo {

// The one owner of what the program keeps between launches (apart from the diagnostics log and
// the keychain item): every setting, flag and cache in the standard user defaults, and the clip
// history file in the container folder <Application Support>/Parlendo (the temporary files of its
// saves that were interrupted are removed when the object is made).
//
// Thread-safe: one mutex serialises the operations, so each runs whole (a read-modify-write
// included) before the next starts; it is held across the defaults and history-file reads, and
// released before anything else is called (the log, the notification centre). Settings are not
// cached: every read goes to the defaults, so a value written elsewhere is seen at once. The clip
// history is kept in memory and saved by a writer thread of the storage (see the history
// operations below).
//
// Settings reads never fail: missing, ill-typed or undecodable values give the default, and a
// value that cannot be encoded is not stored. Only the history file operations throw.
class SharedStorage {
  public:
    static constexpr std::string_view kContainerName = "Parlendo";
    static constexpr std::string_view kHistoryFileName = "transcription_history.json";
    // The account upload queue's journal, beside the clip history.
    static constexpr std::string_view kUploadQueueFileName = "account_upload_queue.jsonl";
    static constexpr std::size_t kHistoryLimit = 1000;
    // How long after a change the history is saved, with whatever else changed meanwhile. Saving a
    // thousand clips takes milliseconds of processor time, which would otherwise compete with the
    // delivery of the dictation that was just added.
    static constexpr std::chrono::milliseconds kHistorySaveDelay{150};
    // How long after a failed save it is tried again, when no change comes sooner.
    static constexpr std::chrono::milliseconds kHistoryRetryDelay{5000};
    static constexpr std::string_view kHistoryJournalFileName = "transcription_history.journal";
    // Posted when the history can no longer be saved, and when it can again.
    static constexpr std::string_view kHistorySaveStatusDidChange = "SharedStorageHistorySaveStatusDidChange";
    // Posted once the changes an earlier run left in the journal have been read: from then on
    // loadHistoryAtOnce answers the whole history.
    static constexpr std::string_view kHistoryDidOpen = "SharedStorageHistoryDidOpen";
    // Posted after every save or clear of the sign-in state, once the storage is free again.
    static constexpr std::string_view kAuthStateDidChange = "SharedAuthStateDidChange";

    enum class KeyboardAwarenessLevel { none, inlineCard, modal };

    // Moved into the account cache's own domain; they hold no setting.
    static constexpr std::string_view kAccountCacheKeys[] = {
        "accountBootstrapSnapshot",        "accountBootstrapSnapshotUserId",
        "accountBootstrapLastRefresh",     "accountBootstrapLastError",
        "pendingAccountHistoryMutations",  "pendingAccountHistoryMutations.undecodable",
        "rejectedAccountHistoryMutations", "rejectedAccountHistoryMutations.unreadable"};

    // A queued change the service refused, and the status it answered (0: it cannot be sent).
    struct HistoryRefusal {
        PendingAccountHistoryMutation mutation;
        long status = 0;
    };
    // What a stretch of the upload flush did, recorded in one write.
    struct HistoryFlushProgress {
        std::vector<PendingAccountHistoryMutation> done;  // carried out
        std::vector<HistoryRefusal> refused;

        bool empty() const { return done.empty() && refused.empty(); }
    };

    // applicationSupport: the base folder under which the container "Parlendo" is created (0700;
    // a failure is ignored, the history operations then report their own errors). Absent means
    // there is no such folder: history reads see no file and writes throw.
    // accountCache: a domain of its own for the account cache and the upload queue, so that the
    // settings file stays small and a setting costs the same whatever the cache holds; without
    // one they live in the settings. Values an earlier version kept in the settings are moved
    // there (never dropped: a key is removed from the settings only once the cache has saved it).
    // opener: where the journal and the upload queue are read, once; a thread of the storage's own
    // when null. One given must have run that job before the storage goes.
    SharedStorage(UserDefaults& defaults, std::optional<std::filesystem::path> applicationSupport,
                  NotificationCenter& notifications, const Clock& clock, PipelineLog& log,
                  UserDefaults* accountCache = nullptr,
                  std::chrono::milliseconds historySaveDelay = kHistorySaveDelay,
                  std::chrono::milliseconds historyRetryDelay = kHistoryRetryDelay, Executor* opener = nullptr);
    // Saves what the history still has to save before it returns.
    ~SharedStorage();
    SharedStorage(const SharedStorage&) = delete;
    SharedStorage& operator=(const SharedStorage&) = delete;

    const std::optional<std::filesystem::path>& containerURL() const { return containerURL_; }
    // The clip history file. Only the storage reads and writes it.
    std::optional<std::filesystem::path> historyFileURL() const;

    // Realtime experiment flags. The account's "dictation_v2_enabled" / "dictation_v2_strict_mode"
    // take precedence where the signed-in user's cached settings hold them.
    bool localRealtimeV2Enabled();
    bool isRealtimeV2Enabled();
    bool isRealtimeV2StrictMode();
    void setLocalRealtimeV2Enabled(bool enabled);
    void setLocalRealtimeV2StrictMode(bool strict);
    // Turns the flag on once per installation; a later opt-out is kept.
    void promoteRealtimeV2IfNeeded();

    // Diagnostics settings.
    bool isDiagnosticsLoggingEnabled();
    PipelineLogLevel diagnosticsMinLogLevel();
    bool diagnosticsIncludeTextInLogs();
    void setDiagnosticsLoggingEnabled(bool enabled);
    void setDiagnosticsMinLogLevel(PipelineLogLevel level);
    void setDiagnosticsIncludeTextInLogs(bool include);
    bool isAdaptiveSecondPassEnabled();
    void setAdaptiveSecondPassEnabled(bool enabled);

    // Formats. The local values migrate the legacy "defaultTone" / "appToneRules" on first read.
    std::string localDefaultFormatId();
    std::string effectiveDefaultFormatId();
    void setDefaultFormatId(std::string_view formatId);
    // The default the user picks: stored locally, and while a user is signed in also the cached
    // account's default at once, marked as waiting for the account service until it has taken
    // that pick (every copy of the account cached meanwhile carries it). True when it waits.
    bool pickDefaultFormatId(std::string_view formatId);
    // The picked default that still waits for the signed-in user's account service.
    std::optional<std::string> pendingAccountDefaultFormatId();
    // Caches the settings the service answered to an update that sent sentFormatId as the
    // default; a pick that waits for exactly that value waits no longer.
    void recordAccountSettingsUpdate(std::string_view sentFormatId, const AccountSettingsSnapshot& settings,
                                     Date refreshedAt);
    std::map<std::string, std::string> localAppFormatRules();
    std::map<std::string, std::string> effectiveAppFormatRules();
    void setAppFormatRule(std::string_view bundlePrefix, std::string_view formatId);
    void removeAppFormatRule(std::string_view bundlePrefix);
    // The format for an application: the longest matching prefix among the effective rules, then
    // among the built-in application defaults, then the effective default format. Prefixes are
    // compared byte for byte (bundle identifiers are ASCII), so letter case matters.
    std::string formatId(std::optional<std::string_view> bundleId);
    std::vector<FormatDefinition> loadCustomFormats();
    void saveCustomFormats(const std::vector<FormatDefinition>& formats);
    std::vector<FormatDefinition> allFormats();
    FormatDefinition formatDefinition(std::string_view id);

    // Keyboard awareness.
    std::int64_t mainAppTranscriptionCount();
    void incrementMainAppTranscriptionCount();
    bool hasDismissedKeyboardCard();
    void setHasDismissedKeyboardCard(bool value);
    bool hasSeenKeyboardModal();
    void setHasSeenKeyboardModal(bool value);
    bool hasActedOnKeyboardPrompt();
    void setHasActedOnKeyboardPrompt(bool value);
    bool keyboardEverUsed();
    void setKeyboardEverUsed(bool value);
    bool shouldShowKeyboardAwareness();
    KeyboardAwarenessLevel keyboardAwarenessLevel();

    // Onboarding.
    bool hasCompletedOnboarding();
    void setHasCompletedOnboarding(bool value);
    std::int64_t onboardingCurrentStep();
    void setOnboardingCurrentStep(std::int64_t step);
    void clearOnboardingCurrentStep();
    bool hasEnabledKeyboard();
    void setHasEnabledKeyboard(bool value);

    // Snippet packs: stored packs normalised, the unusable ones dropped, the defaults when none is
    // left (or nothing usable is stored). The save answers false when the packs could not be
    // encoded (invalid UTF-8) and nothing was stored.
    std::vector<SnippetPack> loadSnippetPacks();
    bool saveSnippetPacks(const std::vector<SnippetPack>& packs);

    // Sign-in state. An undecodable stored record is removed at the next load.
    SharedAuthState loadAuthState();
    void saveAuthState(bool isEnabled, std::optional<std::string_view> userId);
    void clearAuthState(bool keepEnabled);
    bool hasSignedInUser();  // a stored user identifier, whatever isEnabled says
    bool isAuthEnabled();
    bool isAccessAllowed();  // false only for an enabled record without a user

    // Custom words. The effective list is the local one when it has entries, else the signed-in
    // user's cached account words.
    std::vector<WordReplacement> loadLocalCustomWords();
    void saveCustomWords(const std::vector<WordReplacement>& words);
    std::vector<WordReplacement> effectiveCustomWords();
    // Case-insensitive whole-word replacement with the effective list, entry after entry.
    std::string applyCustomWords(std::string_view text);
    void addCustomWord(std::string_view original, std::string_view replacement);
    void updateCustomWord(const Uuid& id, std::string_view original, std::string_view replacement);
    void removeCustomWord(const Uuid& id);

    // Clip history file: newest first, at most kHistoryLimit clips. The list is read once and kept;
    // it is read again only when the file changed since the storage last read or wrote it. A change
    // applies to the list at once and is appended to a journal beside the file before the
    // operation returns, so that it outlives a crash of the process the moment after; the file is
    // replaced atomically, with whatever else changed meanwhile, by the writer thread a moment later
    // (kHistorySaveDelay), which then drops the journal. The first read of a storage puts the
    // changes a journal still holds on the file. A save puts the pending changes on the file as it
    // is then: a change made to it from outside is kept. A save that fails keeps the changes, is
    // logged ("storage.history.saveFailed") and tried again at the next change, after
    // kHistoryRetryDelay, and at a flush and the storage's end. The operations throw StorageError
    // or DecodingError: reading, moving aside, an unencodable clip and a missing container.
    std::vector<TranscriptionEntry> loadHistory();
    // What loadHistory answers, without waiting for the journal of an earlier run to be read (it
    // can be large): until then, the file as last saved (empty when it cannot be read now) and
    // complete false; kHistoryDidOpen tells when the whole history can be had.
    struct LoadedHistory {
        std::vector<TranscriptionEntry> entries;
        bool complete = true;
    };
    LoadedHistory loadHistoryAtOnce();
    // Never fails because of the file: one that cannot be decoded is moved aside (never deleted;
    // the three newest such copies are kept) and the file written in its place holds every clip
    // the storage holds with every pending change; one that cannot be read now is read again at the
    // save. Answers whether the clip reached the disk; when not, it is kept and saved once the disk
    // allows. With queueUpload the clip's upload is queued too (see enqueueHistoryUpsert), in such
    // a way that no end of the process keeps the clip without it: it is queued also when the clip
    // cannot be added.
    bool addHistoryEntry(const TranscriptionEntry& entry, bool queueUpload = false);
    void deleteHistoryEntry(const Uuid& id);
    void updateHistoryEntry(const TranscriptionEntry& entry);
    // The local clips, then the account's clips not already present; sorted and cut to the limit.
    std::vector<TranscriptionEntry> mergeAccountHistory();
    // Waits until the changes made so far are saved, then removes the file.
    void clearHistory();
    // Waits until the changes made so far are saved, or a save tried after the call has failed.
    void flushHistory();
    // Why the history cannot be saved, for the user; nothing while saves succeed. Posted as
    // kHistorySaveStatusDidChange whenever it changes.
    std::optional<std::string> historySaveProblem();
    // Where the latest damaged history file was kept, for the user to be told once: answered by
    // the first call after it was moved aside (which posts kHistorySaveStatusDidChange), then
    // nothing until the next.
    std::optional<std::filesystem::path> takeHistoryDamagedCopy();
    static constexpr std::size_t kDamagedHistoryCopiesKept = 3;

    // Account cache. A saved snapshot keeps the first kHistoryLimit history entries, as many as
    // the clip list can show.
    void saveBootstrapSnapshot(const AccountBootstrapSnapshot& snapshot);
    std::optional<AccountBootstrapSnapshot> loadBootstrapSnapshot();
    std::optional<Date> bootstrapLastRefresh();
    void setBootstrapLastError(std::optional<std::string_view> message);
    std::optional<std::string> bootstrapLastError();
    void clearAccountCaches();
    // The upload queue, oldest first, in its journal in the container (see PendingHistoryQueue;
    // in memory only without a container). A change is in the file before the call that queues it
    // returns. The file is read by a thread of the storage's own, so that however long it is it
    // holds up no start; the queue's operations wait for it. The queue an earlier version kept in the account cache is moved into the journal
    // when the storage is made; a change there or in the journal that does not decode is skipped,
    // never the whole queue, and what held it is kept aside (and logged).
    std::vector<PendingAccountHistoryMutation> loadPendingHistoryMutations();
    void savePendingHistoryMutations(const std::vector<PendingAccountHistoryMutation>& mutations);
    void enqueueHistoryUpsert(const TranscriptionEntry& entry);
    // As enqueueHistoryUpsert for each entry in turn, in one read and one write of the queue.
    void enqueueHistoryUpserts(const std::vector<TranscriptionEntry>& entries);
    void enqueueHistoryDelete(const Uuid& id);
    bool hasCompletedHistoryImport(std::string_view userId);
    void markHistoryImportCompleted(std::string_view userId);
    // Views of the signed-in user's cached account; empty unless the cached snapshot belongs to
    // the user identifier of the sign-in state (compared exactly).
    std::optional<AccountSettingsSnapshot> currentAccountSettings();
    std::vector<WordReplacement> accountCustomWords();
    std::vector<TranscriptionEntry> accountHistoryEntries();

    // Account synchronisation steps, each one read-modify-write under the storage's lock, so that
    // a change made meanwhile by another call (an upsert queued during an upload) survives.
    // Takes the carried-out and the refused mutations out of the queue in one write, each matched
    // by id and queuedAt together: a newer change of the same entry, queued while the old one was
    // being sent, stays. A refused
    // one is parked in the list of refused mutations (oldest first) with the number of times it
    // was refused; a carried-out one leaves that list. Answers each refused mutation's count.
    std::vector<int> recordHistoryFlushProgress(const HistoryFlushProgress& progress);
    // Puts the parked mutations refused fewer than refusalLimit times back at the end of the
    // queue, oldest first, unless the queue holds a change of the same entry; answers how many.
    std::size_t requeueRefusedHistoryMutations(int refusalLimit);
    // The parked mutations, oldest first, whether or not they wait in the queue again.
    std::vector<PendingAccountHistoryMutation> loadRejectedHistoryMutations();
    // For walking the queue without copying it: the number of the newest change queued so far,
    // and the oldest queued change numbered above `after` and at most `upTo`, with its number. A
    // change queued again gets a new number.
    PendingHistoryQueue::Sequence lastPendingHistorySequence();
    std::optional<std::pair<PendingHistoryQueue::Sequence, PendingAccountHistoryMutation>>
    nextPendingHistoryMutation(PendingHistoryQueue::Sequence after, PendingHistoryQueue::Sequence upTo);
    // The change queued for the entry id, if any, with its number.
    std::optional<std::pair<PendingHistoryQueue::Sequence, PendingAccountHistoryMutation>>
    pendingHistoryMutation(const std::string& id);
    // Applies the change to the stored snapshot and saves it as saveBootstrapSnapshot does; false
    // (nothing stored) when there is no readable snapshot.
    bool updateBootstrapSnapshot(const std::function<void(AccountBootstrapSnapshot&)>& change);

  private:
    // Stored JSON values (data): nothing when missing or not decodable as JSON.
    std::optional<json::Json> readJson(std::string_view key) const { return readJson(defaults_, key); }
    static std::optional<json::Json> readJson(const UserDefaults& domain, std::string_view key);
    // Stores the encoded value and answers whether it reached the disk; a value that cannot be
    // encoded stores nothing and answers false.
    bool storeJson(std::string_view key, const json::Json& value) { return storeJson(defaults_, key, value); }
    static bool storeJson(UserDefaults& domain, std::string_view key, const json::Json& value);
    bool boolDefaultingToTrue(std::string_view key) const;

    bool localRealtimeV2EnabledLocked();
    std::optional<bool> accountFlagLocked(std::string_view flag);
    std::string localDefaultFormatIdLocked();
    std::string effectiveDefaultFormatIdLocked();
    std::map<std::string, std::string> localAppFormatRulesLocked();
    std::map<std::string, std::string> effectiveAppFormatRulesLocked();
    void storeAppFormatRulesLocked(const std::map<std::string, std::string>& rules);
    std::vector<FormatDefinition> loadCustomFormatsLocked();
    bool shouldShowKeyboardAwarenessLocked();

    SharedAuthState loadAuthStateLocked();
    void saveAuthStateLocked(bool isEnabled, std::optional<std::string_view> userId);

    std::vector<WordReplacement> loadLocalCustomWordsLocked();
    void saveCustomWordsLocked(const std::vector<WordReplacement>& words);
    std::vector<WordReplacement> effectiveCustomWordsLocked();

    std::filesystem::path historyFileLocked() const;  // throws noContainer
    std::vector<TranscriptionEntry> readHistoryLocked();
    // The history list: the file (read again when it changed) with the pending changes on it.
    const std::vector<TranscriptionEntry>& historyLocked();
    // Makes the list from the file's clips: the journal of an earlier run is taken at the first
    // call, and the pending changes are put on them.
    void setHistoryLocked(std::vector<TranscriptionEntry> entries);
    // After the file could not be read for a change: the list the storage holds, or the journal's
    // changes alone, stands for it; a save reads the file again unless it was moved aside.
    void keepHeldHistoryLocked(bool movedAside);
    void noteHistoryMovedAsideLocked(const std::filesystem::path& copy);
    // Reads the journal and the upload queue, on the opener thread.
    void openFiles() noexcept;
    // Waits (releasing the lock meanwhile) until the opener has read the journal, the queue.
    void waitForJournalLocked();
    PendingHistoryQueue& uploadQueueLocked();
    // The uploads of the clips the journal added that the queue may lack.
    void queueJournalUploadsLocked(const std::vector<TranscriptionEntry>& entries);
    void wakeHistoryWriterLocked();
    // What appending a change to the journal did, for the caller to report once unlocked.
    struct JournalOutcome {
        bool journaled = false;
        std::optional<std::string> failure;
        bool statusChanged = false;
    };
    // Applies a change to the list, appends it to the journal and has the writer save it.
    JournalOutcome changeHistoryLocked(HistoryChange change);
    // Call without the lock held; answers whether the journal holds the change.
    bool reportJournalOutcome(const JournalOutcome& outcome, const char* function);
    void logHistoryMovedAside(const std::filesystem::path& movedTo, const char* function);
    // The writer thread: saves the pending changes whenever there are some.
    void runHistoryWriter();
    // One save of the pending changes; the lock is released around the file's I/O.
    void saveHistoryOnce(std::unique_lock<std::mutex>& lock);
    // Records how the latest write went; answers whether what the user is told changed.
    bool recordHistorySaveLocked(const std::optional<std::string>& problem);
    void postHistorySaveStatus();
    // Has the writer save at once, and waits until nothing is left to save or a save tried after
    // the call has failed.
    void waitForHistorySavesLocked(std::unique_lock<std::mutex>& lock);
    // Sets movedAside when it had to move an undecodable file out of the way.
    JournalOutcome addHistoryEntryLocked(const TranscriptionEntry& entry, bool upload,
                                         std::optional<std::filesystem::path>& movedAside);

    std::optional<AccountBootstrapSnapshot> loadBootstrapSnapshotLocked();
    void saveBootstrapSnapshotLocked(const AccountBootstrapSnapshot& snapshot);
    // Only the snapshot itself, the waiting pick applied; false when it cannot be encoded.
    bool writeBootstrapSnapshotLocked(const AccountBootstrapSnapshot& snapshot);
    std::optional<AccountBootstrapSnapshot> currentUserSnapshotLocked();
    std::optional<AccountSettingsSnapshot> currentAccountSettingsLocked();
    std::optional<std::string> pendingAccountDefaultFormatIdLocked(std::string_view userId);
    std::vector<WordReplacement> accountCustomWordsLocked();
    std::vector<TranscriptionEntry> accountHistoryEntriesLocked();
    // Moves the queue an earlier version kept in the account cache into the journal; answers what
    // to log (where what did not decode went).
    std::vector<std::string> moveQueueIntoItsJournalLocked();
    bool moveUndecodableQueueAside();
    void logQueueMovedAside(std::string movedTo, LogSite site);
    // An upsert of the entry, identified by its UUID in lower case.
    static PendingAccountHistoryMutation upsertMutation(const TranscriptionEntry& entry, Date queuedAt);
    PropertyDictionary historyImportCompletionsLocked();
    void moveAccountCacheOutOfSettings();
    // The stored list of refused mutations, as JSON elements; an unreadable value is kept aside.
    std::vector<json::Json> refusedHistoryListLocked();

    UserDefaults& defaults_;
    UserDefaults& cache_;  // the account cache's domain; defaults_ when it has none of its own
    const std::optional<std::filesystem::path> containerURL_;
    NotificationCenter& notifications_;
    const Clock& clock_;
    PipelineLog& log_;
    const std::chrono::milliseconds historySaveDelay_;
    const std::chrono::milliseconds historyRetryDelay_;
    std::mutex mutex_;
    // Told when the opener has read a file; waited on with mutex_ itself, held by a lock of any kind.
    std::condition_variable_any filesOpened_;
    // Under mutex_; null until the opener has read it.
    std::unique_ptr<PendingHistoryQueue> uploadQueue_;
    struct Opening {
        bool journalRead = false;
        std::vector<HistoryChange> journal;  // until the first history read takes it
        bool queueOpened = false;
        // Clips added while the queue was still being read, whose uploads the opener queues.
        std::vector<TranscriptionEntry> uploadsWaiting;
    } opening_;  // under mutex_

    // The clip history, under mutex_.
    struct History {
        // The file as last read or written with the pending changes on it; absent until read. The
        // writer holds a second reference while it saves, so a change then is made on a copy.
        std::shared_ptr<std::vector<TranscriptionEntry>> entries;
        fs::Stamp stamp;                     // the file as entries last matched it
        std::vector<HistoryChange> pending;  // changes the file does not hold yet, oldest first
        bool journalRead = false;            // what an earlier run left in the journal is pending
        bool unsynced = false;               // the journal holds appends not yet flushed to the disk
        HistorySaveSchedule schedule;
        std::optional<std::string> problem;  // why the latest write failed
        std::optional<std::filesystem::path> damagedCopy;  // not yet told
    } history_;
    std::optional<HistoryJournal> journal_;
    std::condition_variable historyChanged_;
    std::thread historyWriter_;  // started with the first change
    std::thread opener_;         // last: it uses everything above
};

}  // namespace parlendo
