#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "account/AccountAPIClient.h"
#include "account/AccountBootstrapRefresher.h"
#include "diagnostics/PipelineLog.h"
#include "pipeline/AccountHistorySink.h"
#include "pipeline/AccountSettingsSink.h"
#include "storage/AccountBootstrapSnapshot.h"
#include "storage/PendingAccountHistoryMutation.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/Executor.h"
#include "support/TaskRunner.h"

namespace parlendo {

// Keeps the signed-in user's account and this installation in step: downloads and caches the
// account bootstrap (at most once per 300 s unless asked for at once), seeds an account that has
// no settings or custom words of its own with the local ones, uploads every saved clip through the
// persisted queue, and imports the local history once per user.
//
// Four activities (bootstrap refresh, settings upload, custom-words upload, history flush) each
// run as one task on a worker; starting an activity cancels only the previous task of the same
// kind, without waiting for it. A cancelled task goes on until its network call fails as a
// cancellation, and then ends silently; storage steps are not cancellation points.
//
// The launchers, the task fields and the two interfaces' operations belong to the main thread;
// work started from a worker (the seeds, the flush after a bootstrap) is handed to the main thread
// to be launched. All lasting state is in the account cache of SharedStorage.
class AccountSyncService final : public AccountBootstrapRefresher,
                                 public AccountHistorySink,
                                 public AccountSettingsSink,
                                 public std::enable_shared_from_this<AccountSyncService> {
  public:
    static constexpr double kMinimumRefreshInterval = 300.0;
    static constexpr std::size_t kCachedHistoryLimit = 200;
    // A clip the service refused is tried again at the next launches' first flushes, until it
    // has been refused this many times.
    static constexpr int kRefusalLimit = 3;
    // How often the flush writes down how far it got. A clip sent again after a crash costs one
    // request: the service stores a clip by its id.
    static constexpr double kProgressInterval = 1.0;
    // The least time between two writes of the progress, as a multiple of what the last one took.
    static constexpr double kProgressSpacing = 4.0;
    // The queue's part of the progress is written down sooner once this many changes were carried
    // out, so that what the flush keeps of them meanwhile stays small beside the queue, however
    // fast they go. The cached history waits for the timed record: what it gets from a flush is
    // bounded by its cap, and rewriting it costs far more than appending to the queue.
    static constexpr std::size_t kProgressBatch = 256;

    struct Dependencies {
        AccountAPIClient& client;
        SharedStorage& storage;
        PipelineLog& log;
        const Clock& clock;
        TaskRunner& tasks;
        MainExecutor& mainExecutor;
    };

    static std::shared_ptr<AccountSyncService> create(Dependencies dependencies);
    AccountSyncService(const AccountSyncService&) = delete;
    AccountSyncService& operator=(const AccountSyncService&) = delete;

    // Main thread. Fetches unless nobody is signed in or the last saved snapshot is less than
    // 300 s old (or from the future); a failure is stored as the last error and logged.
    void refreshBootstrapIfSignedIn(std::string reason) override;
    // Main thread. Runs the blocking form below on a worker and reports on the main thread.
    void refreshBootstrapNow(std::string reason, Completion done) override;
    // On a worker, never the main thread. Fetches and applies the bootstrap whatever its age and
    // returns it; throws ProxyError::unauthorized when nobody is signed in, else what the client
    // throws, with nothing stored or logged.
    AccountBootstrapSnapshot refreshBootstrapNow(std::string reason, std::stop_token stop = {});

    // Main thread. Queues the clip (signed in or not) and starts a flush, which sends it first.
    void queueHistoryUpsert(const TranscriptionEntry& entry, std::string_view reason);
    // The same in two steps. Any thread: the clip is queued durably before it returns.
    void enqueueHistoryUpsert(const TranscriptionEntry& entry);
    // Main thread: starts a flush that sends the queued clip first, then the queue oldest first.
    void uploadQueuedHistoryUpsert(const TranscriptionEntry& entry, std::string_view reason) override;

    // Main thread: sends the cached account settings with the picked default, if one waits. A
    // failed send leaves it waiting; it is sent again after the next bootstrap, or at the next
    // launch when that finds the bootstrap recent.
    void uploadPickedSettings(std::string_view reason) override;

    // The launchers; main thread.
    void syncCurrentSettingsIfSignedIn(std::string reason);
    void syncCurrentCustomWordsIfSignedIn(std::string reason);
    void flushPendingHistoryMutationsIfSignedIn(std::string reason);

    // Main thread: no activity task is running.
    bool isIdle() const;

  private:
    explicit AccountSyncService(Dependencies dependencies);

    // Cancels the field's task and starts the body as its successor.
    void launch(TaskHandle& field, std::function<void(AccountSyncService&, std::stop_token)> body);
    // Runs the launcher on the main thread (posted from a worker) while the service lives.
    void launchOnMain(std::function<void(AccountSyncService&)> launcher);

    // Task bodies and the steps they share; all on workers, none throws.
    void runRefresh(const std::string& reason, std::stop_token stop) noexcept;
    void applyBootstrapSnapshot(const AccountBootstrapSnapshot& snapshot, const std::string& reason) noexcept;
    // True when it starts an upload of the local settings.
    bool seedSettingsIfNeeded(const AccountBootstrapSnapshot& snapshot, const std::string& reason);
    void seedCustomWordsIfNeeded(const AccountBootstrapSnapshot& snapshot, const std::string& reason);
    void runSettingsUpload(const std::string& reason, std::stop_token stop) noexcept;
    void runPickedSettingsUpload(const std::string& reason, std::stop_token stop) noexcept;
    // Signed in, sends the settings read returns (nothing: nothing to send) and caches the answer.
    void sendSettings(const std::string& reason, std::stop_token stop, LogSite site,
                      const std::function<std::optional<AccountSettingsSnapshot>()>& read) noexcept;
    // From a worker: has the main thread send the picked default when one waits.
    void launchPickedSettingsUploadIfWaiting(const std::string& reason);
    void runCustomWordsUpload(const std::string& reason, std::stop_token stop) noexcept;
    void queueLocalHistoryImportIfNeeded(const AccountBootstrapSnapshot& snapshot, const std::string& reason);
    struct CacheStep;
    struct FlushProgress;
    // first: the id of a change to send before the others.
    void launchFlush(std::string reason, std::optional<std::string> first);
    void runFlush(const std::string& reason, const std::optional<std::string>& first,
                  std::stop_token stop) noexcept;
    // Once per launch, the clips refused at earlier launches go to the end of the queue.
    void requeueRefusedOnce(const std::string& reason);
    // One queued mutation: true to go on with the next, false to end the flush.
    bool flushOne(PendingAccountHistoryMutation head, const std::string& reason, std::stop_token stop,
                  FlushProgress& progress);
    bool handleFlushFailure(const PendingAccountHistoryMutation& head, const std::exception& error,
                            const std::string& reason, FlushProgress& progress);
    // Writes down the queue, the refusals and the cached history as far as the flush got, and
    // when the next record is due.
    void recordProgress(FlushProgress& progress, const std::string& reason);
    // The cached history and the last error, then the queue and the refusals.
    void writeProgress(FlushProgress& progress, const std::string& reason);
    void writeQueueProgress(FlushProgress& progress, const std::string& reason);
    // The cached history's updates for the uploads and deletions carried out, in their order.
    static void applyCacheSteps(std::vector<AccountHistoryEntrySnapshot>& cached,
                                std::vector<CacheStep>& steps);
    // Stores the failure as the last error and logs it at warning.
    void recordFailure(std::string_view event, const std::exception& error, PipelineLogFields metadata,
                       LogSite site);

    AccountAPIClient& client_;
    SharedStorage& storage_;
    PipelineLog& log_;
    const Clock& clock_;
    TaskRunner& tasks_;
    MainExecutor& main_;

    // Main thread only.
    TaskHandle refreshTask_;
    TaskHandle settingsSyncTask_;
    TaskHandle customWordsSyncTask_;
    TaskHandle historyFlushTask_;
    // Set by the first flush of this launch that finds somebody signed in.
    std::atomic<bool> refusalsRequeued_{false};
    // Held through an import from its check to its mark: a sign-in applies two bootstraps at
    // once, and the second must find the first's import done rather than queue every clip again.
    std::mutex importMutex_;
};

}  // namespace parlendo
