/*
 * Refreshes the account bootstrap and hands the follow-up work to the right thread. A main-thread
 * launcher starts a worker task, which checks the sign-in, fetches the snapshot and passes it to
 * applyBootstrapSnapshot; that saves it, seeds the account, queues the history import and then
 * asks for a flush. Task fields belong to the main thread, so what a worker wants launched goes
 * back through launchOnMain. The timed and the immediate refresh share the apply step but treat
 * failures differently: the first records them, the second gives them to its caller.
 */
#include "account/AccountSyncService.h"

#include "services/ProxyError.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "sync";

PipelineLogValue text(std::string_view value) {
    return PipelineLogValue::string(std::string(value));
}

PipelineLogValue count(std::size_t value) {
    return PipelineLogValue::integer(static_cast<std::int64_t>(value));
}

}  // namespace

// The constructor is private, so make_shared could not reach it. A shared_ptr must own the service
// from the start, because launch calls shared_from_this, which throws without one.
std::shared_ptr<AccountSyncService> AccountSyncService::create(Dependencies dependencies) {
    return std::shared_ptr<AccountSyncService>(new AccountSyncService(dependencies));
}

AccountSyncService::AccountSyncService(Dependencies dependencies)
    : client_(dependencies.client),
      storage_(dependencies.storage),
      log_(dependencies.log),
      clock_(dependencies.clock),
      tasks_(dependencies.tasks),
      main_(dependencies.mainExecutor) {}

void AccountSyncService::launch(TaskHandle& field,
                                std::function<void(AccountSyncService&, std::stop_token)> body) {
    // An empty field means that nothing of this kind was started yet.
    if (field) field.cancel();
    // The task holds the service, so it may finish after the service's owner has let go.
    field = tasks_.start([self = shared_from_this(), body = std::move(body)](std::stop_token stop) {
        body(*self, std::move(stop));
    });
}

// Holds the service only weakly, unlike launch: a launcher still queued when the last owner lets
// go is dropped instead of keeping the service alive.
void AccountSyncService::launchOnMain(std::function<void(AccountSyncService&)> launcher) {
    main_.post([weak = weak_from_this(), launcher = std::move(launcher)] {
        if (const auto self = weak.lock()) launcher(*self);
    });
}

// An empty field counts as idle. The task of refreshBootstrapNow is kept in no field, so it is not
// counted here.
bool AccountSyncService::isIdle() const {
    for (const TaskHandle* task :
         {&refreshTask_, &settingsSyncTask_, &customWordsSyncTask_, &historyFlushTask_}) {
        if (*task && !task->isFinished()) return false;
    }
    return true;
}

void AccountSyncService::refreshBootstrapIfSignedIn(std::string reason) {
    launch(refreshTask_, [reason = std::move(reason)](AccountSyncService& self, std::stop_token stop) {
        self.runRefresh(reason, std::move(stop));
    });
}

void AccountSyncService::runRefresh(const std::string& reason, std::stop_token stop) noexcept {
    try {
        if (!storage_.loadAuthState().isSignedIn()) return;
        if (const std::optional<Date> last = storage_.bootstrapLastRefresh()) {
            // A time in the future gives a negative age and so also skips.
            const double age = clock_.now().secondsSinceReference - last->secondsSinceReference;
            // With a last refresh at 1000 s, a call at 1250 s has age 250 and skips, while one at
            // 1300 s has age 300 and fetches.
            if (age < kMinimumRefreshInterval) {
                // Without a fetch applyBootstrapSnapshot does not run, so a waiting pick gets its
                // retry here.
                launchPickedSettingsUploadIfWaiting(reason);
                return;
            }
        }
        const AccountBootstrapSnapshot snapshot = client_.fetchBootstrap(std::move(stop));
        applyBootstrapSnapshot(snapshot, reason);
    } catch (const std::exception& error) {
        // A newer refresh cancels this one; that is no failure, so the stored last error stays as
        // it was.
        if (isCancellation(error)) return;
        recordFailure("account.bootstrap.failed", error, {{"reason", text(reason)}},
                      LogSite("refreshBootstrapIfSignedIn(reason:)"));
    }
}

void AccountSyncService::refreshBootstrapNow(std::string reason, Completion done) {
    tasks_.start([self = shared_from_this(), reason = std::move(reason),
                  done = std::move(done)](std::stop_token stop) {
        std::exception_ptr failure;
        try {
            // The stop_token argument selects the blocking overload. Its result can be dropped, as
            // the snapshot has been applied by then.
            self->refreshBootstrapNow(reason, std::move(stop));
        } catch (...) {
            failure = std::current_exception();
        }
        // Success and failure both pass through here; failure is null on success, and an empty
        // done is allowed.
        self->main_.post([done, failure] {
            if (done) done(failure);
        });
    });
}

AccountBootstrapSnapshot AccountSyncService::refreshBootstrapNow(std::string reason, std::stop_token stop) {
    if (!storage_.loadAuthState().isSignedIn()) {
        throw ProxyError::unauthorized(std::string(AccountAPIClient::kNotSignedInMessage));
    }
    AccountBootstrapSnapshot snapshot = client_.fetchBootstrap(std::move(stop));
    // Does not throw, so the caller gets the fetched snapshot even when a step of applying it
    // failed.
    applyBootstrapSnapshot(snapshot, reason);
    return snapshot;
}

void AccountSyncService::applyBootstrapSnapshot(const AccountBootstrapSnapshot& snapshot,
                                                const std::string& reason) noexcept {
    const LogSite site("applyBootstrapSnapshot(_:reason:)");
    try {
        // Saved before anything is launched, because the upload of a picked default starts from
        // the cached settings.
        storage_.saveBootstrapSnapshot(snapshot);
        log_.info("account.bootstrap.refreshed", kCategory, std::nullopt,
                  {{"reason", text(reason)},
                   {"userId", text(snapshot.userId)},
                   {"historyCount", count(snapshot.history.size())},
                   {"customWordsCount", count(snapshot.customWords.size())}},
                  site);
        // A seed sends the local default, which is the picked one when one waits.
        if (!seedSettingsIfNeeded(snapshot, reason)) launchPickedSettingsUploadIfWaiting(reason);
        seedCustomWordsIfNeeded(snapshot, reason);
        // Awaited, so that what it queues is in the queue before the flush reads it.
        queueLocalHistoryImportIfNeeded(snapshot, reason);
    } catch (const std::exception&) {
        // Storage steps report no failures; only an allocation can fail here. The flush still runs.
    }
    launchOnMain([reason = "bootstrap_" + reason](AccountSyncService& self) {
        self.flushPendingHistoryMutationsIfSignedIn(reason);
    });
}

void AccountSyncService::launchPickedSettingsUploadIfWaiting(const std::string& reason) {
    if (!storage_.pendingAccountDefaultFormatId()) return;
    // The concatenation gives the posted launcher its own string, as the caller's may be gone when
    // it runs. A reason "launch" becomes "retry_launch".
    launchOnMain([reason = "retry_" + reason](AccountSyncService& self) { self.uploadPickedSettings(reason); });
}

void AccountSyncService::recordFailure(std::string_view event, const std::exception& error,
                                       PipelineLogFields metadata, LogSite site) {
    storage_.setBootstrapLastError(error.what());
    log_.log(event, PipelineLogLevel::warning, kCategory, std::nullopt, error.what(), metadata, site);
}

}  // namespace parlendo
