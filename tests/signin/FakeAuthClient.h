/*
 * Stands in for the sign-in service in tests of the account models, with no network. Operations
 * that would reach the service go through one private step, which records the call, waits if the
 * test holds that operation, and throws if a failure is scripted. Otherwise the operation returns
 * fixed or scripted values. One mutex guards the script and the call list, and it is released
 * before handlers or hooks run, since those may call back into the client.
 */
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "signin/AuthClient.h"
#include "signin/ClerkError.h"

namespace parlendo {

// A sign-in client whose answers a test scripts: each operation returns its scripted result or
// throws the scripted refusal; every call is recorded. Thread-safe: the models call it on workers.
class FakeAuthClient final : public AuthClient {
  public:
    explicit FakeAuthClient(MainExecutor& main) : changes_(main) {}

    void configure(const std::string& key, const ClerkOptions&) override {
        // Recorded directly rather than through step(), so holdNext() and failNext() have no
        // effect on it.
        record("configure " + key);
        configured_ = true;
    }
    bool isConfigured() const override { return configured_; }
    bool isLoaded() const override { return false; }
    std::optional<AuthUser> currentUser() const override {
        std::lock_guard lock(mutex_);
        return user_;
    }
    std::optional<AuthEnvironment> environment() const override {
        std::lock_guard lock(mutex_);
        return environment_;
    }
    ChangeSignal::Subscription observe(ChangeSignal::Handler handler) override {
        return changes_.subscribe(std::move(handler));
    }

    AuthEnvironment refreshEnvironment(std::stop_token) override {
        step("refreshEnvironment");
        // The stored environment stays as it was, so a fetch that succeeds here still leaves
        // environment() empty until the test calls setEnvironment().
        return AuthEnvironment{};
    }
    void refreshClient(std::stop_token) override {
        step("refreshClient");
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock but called outside it: a hook that calls setUser() would
            // otherwise lock the same mutex twice. A scripted failure throws in step() before the
            // hook is reached.
            hook = onRefreshClient;
        }
        if (hook) hook();
    }
    SignInAttempt startEmailCodeSignIn(const std::string& email, std::stop_token) override {
        step("startEmailCodeSignIn " + email);
        return {.id = "sia_1", .status = "needs_first_factor", .firstFactorStrategy = "email_code"};
    }
    SignInAttempt attemptFirstFactor(const SignInAttempt& attempt, const std::string& code,
                                     std::stop_token) override {
        step("attemptFirstFactor " + attempt.id + " " + code);
        // step() locks and releases the mutex itself, so this lock must come after it; taken
        // before, it would deadlock.
        std::lock_guard lock(mutex_);
        return {.id = attempt.id, .status = statusAfterCode};
    }
    SignUpAttempt createSignUp(const std::string& email, std::stop_token) override {
        step("createSignUp " + email);
        return {.id = "sua_1", .status = "missing_requirements", .emailAddress = email};
    }
    SignUpAttempt prepareEmailVerification(const SignUpAttempt& attempt, std::stop_token) override {
        step("prepareEmailVerification " + attempt.id);
        return attempt;
    }
    SignUpAttempt attemptEmailVerification(const SignUpAttempt& attempt, const std::string& code,
                                           std::stop_token) override {
        step("attemptEmailVerification " + attempt.id + " " + code);
        std::lock_guard lock(mutex_);
        return {.id = attempt.id, .status = statusAfterCode};
    }
    SignInOrUp signInWithProvider(OAuthProvider provider, std::stop_token) override {
        step(std::string("signInWithProvider ") + std::string(strategyName(provider)));
        std::lock_guard lock(mutex_);
        return providerResult;
    }
    void signOut(std::stop_token) override {
        step("signOut");
        // Reached only when step() did not throw, so a refused sign-out leaves the user in place.
        // The change is visible through currentUser() at once, on whichever thread made the call.
        setUser(std::nullopt);
    }

    // Scripting, from the test thread.
    void setUser(std::optional<AuthUser> user) {
        {
            std::lock_guard lock(mutex_);
            user_ = std::move(user);
        }
        // Raised after the lock is gone, so that a handler may read currentUser() without blocking
        // on it.
        changes_.raise();
    }
    void setEnvironment(std::optional<AuthEnvironment> environment) {
        // Unlike setUser(), this raises no change: a test that needs the new environment must read
        // it again.
        std::lock_guard lock(mutex_);
        environment_ = std::move(environment);
    }
    // The next call to the named operation ("signOut", "createSignUp", ...) throws this text.
    void failNext(const std::string& operation, std::string message) {
        std::lock_guard lock(mutex_);
        // One failure is kept per operation; a second call before it is used replaces the text.
        failures_[operation] = std::move(message);
    }
    // The next call to the named operation waits until releaseHeld(), so a test can look at the
    // sheet while the call runs.
    void holdNext(const std::string& operation) {
        std::lock_guard lock(mutex_);
        // A single name is held at a time, so holding another operation lets the first one go at
        // its next wake-up. Calls of the held name keep waiting until the release.
        held_ = operation;
    }
    void releaseHeld() {
        {
            std::lock_guard lock(mutex_);
            held_.reset();
        }
        released_.notify_all();
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Counts by prefix, so a test chooses how exact to be: "attemptFirstFactor" counts every code
    // tried, "attemptFirstFactor sia_1 424242" only that one.
    int count(std::string_view prefix) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                              [&](const std::string& c) { return c.starts_with(prefix); }));
    }

    std::string statusAfterCode = "complete";
    SignInOrUp providerResult = SignInAttempt{.id = "sia_2", .status = "complete"};
    std::function<void()> onRefreshClient;

  private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    void step(const std::string& call) {
        // Recorded before the wait and the failure, so held and refused calls are counted too.
        record(call);
        // The operation is the text before the first space: "attemptFirstFactor sia_1 424242"
        // gives "attemptFirstFactor". Without a space, as in "signOut", find() returns npos and
        // substr() takes the whole text.
        const std::string operation = call.substr(0, call.find(' '));
        std::unique_lock lock(mutex_);
        // The wait gives up the mutex, so the test can still read and script the client meanwhile.
        // With nothing held, the empty optional differs from any name and the call passes straight
        // through.
        released_.wait(lock, [&] { return held_ != operation; });
        const auto failure = failures_.find(operation);
        if (failure == failures_.end()) return;
        const std::string message = failure->second;
        // Erased before the throw, so the failure strikes once and a retry succeeds.
        failures_.erase(failure);
        throw ClerkAPIError(422, message, std::nullopt);
    }

    ChangeSignal changes_;
    mutable std::mutex mutex_;
    bool configured_ = false;
    std::optional<AuthUser> user_;
    std::optional<AuthEnvironment> environment_;
    std::map<std::string, std::string> failures_;
    std::optional<std::string> held_;
    std::condition_variable released_;
    std::vector<std::string> calls_;
};

}  // namespace parlendo
