/*
 * Keeps secrets in memory by service and account, and can be told to fail. add, copy and remove
 * take the mutex, ask takeFailureLocked for a planned failure, and touch the items only when there
 * is none. The setItem, item and itemCount calls bypass that plan, so a test can arrange and
 * inspect contents while failures are set.
 */
#include "platform/fake/InMemorySecretStore.h"

namespace parlendo {

SecretStore::Status InMemorySecretStore::add(std::string_view service, std::string_view account,
                                             const Bytes& secret) {
    const std::lock_guard lock(mutex_);
    if (const auto failed = takeFailureLocked(Operation::add)) return *failed;
    // try_emplace leaves an existing secret unchanged when it reports a duplicate.
    return items_.try_emplace(keyOf(service, account), secret).second ? kSuccess : kDuplicateItem;
}

SecretStore::Status InMemorySecretStore::copy(std::string_view service, std::string_view account,
                                              Bytes& out) {
    const std::lock_guard lock(mutex_);
    if (const auto failed = takeFailureLocked(Operation::copy)) return *failed;
    const auto it = items_.find(keyOf(service, account));
    if (it == items_.end()) return kItemNotFound;
    // out is written only on success; a failure leaves the caller's bytes as they were.
    out = it->second;
    return kSuccess;
}

SecretStore::Status InMemorySecretStore::remove(std::string_view service, std::string_view account) {
    const std::lock_guard lock(mutex_);
    if (const auto failed = takeFailureLocked(Operation::remove)) return *failed;
    return items_.erase(keyOf(service, account)) > 0 ? kSuccess : kItemNotFound;
}

// Replaces any earlier plan; zero calls clears it. Without only, the plan applies to every
// operation.
void InMemorySecretStore::failCalls(Status status, int calls, std::optional<Operation> only) {
    const std::lock_guard lock(mutex_);
    failure_ = calls == 0 ? std::nullopt : std::optional<Failure>(Failure{status, calls, only});
}

void InMemorySecretStore::stopFailing() {
    const std::lock_guard lock(mutex_);
    failure_.reset();
}

void InMemorySecretStore::setItem(std::string_view service, std::string_view account, Bytes secret) {
    const std::lock_guard lock(mutex_);
    items_.insert_or_assign(keyOf(service, account), std::move(secret));
}

std::optional<Bytes> InMemorySecretStore::item(std::string_view service, std::string_view account) const {
    const std::lock_guard lock(mutex_);
    const auto it = items_.find(keyOf(service, account));
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::size_t InMemorySecretStore::itemCount() const {
    const std::lock_guard lock(mutex_);
    return items_.size();
}

// The caller must hold mutex_. With two calls planned for add, a copy passes without using one up,
// two adds fail, and the third add works normally.
std::optional<SecretStore::Status> InMemorySecretStore::takeFailureLocked(Operation operation) {
    if (!failure_ || (failure_->only && *failure_->only != operation)) return std::nullopt;
    // Copied first, because reset() destroys the failure it is read from.
    const Status status = failure_->status;
    if (failure_->calls != kEveryCall && --failure_->calls == 0) failure_.reset();
    return status;
}

}  // namespace parlendo
