#include "support/NotificationCenter.h"

#include <utility>
#include <vector>

namespace parlendo {

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Executor& executor,
                                                          Observer observer) {
    std::lock_guard lock(state_->mutex);
    const Token token = state_->nextToken++;
    state_->registrations.emplace(token, Registration{std::move(name), &executor, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(state_->mutex);
    state_->registrations.erase(token);
}

void NotificationCenter::post(const std::string& name) {
    std::vector<std::pair<Token, Executor*>> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [token, registration] : state_->registrations) {
            if (registration.name == name) targets.emplace_back(token, registration.executor);
        }
    }
    // Posted outside the lock: an executor may run the job at once, and the observer may add or
    // remove observers.
    for (const auto& [token, executor] : targets) {
        executor->post([weakState = std::weak_ptr<State>(state_), token = token] {
            const auto state = weakState.lock();
            if (!state) return;
            Observer observer;
            {
                // Looked up again: an observer removed after the post is not called.
                std::lock_guard lock(state->mutex);
                const auto it = state->registrations.find(token);
                if (it == state->registrations.end()) return;
                observer = it->second.observer;
            }
            observer();
        });
    }
}

}  // namespace parlendo
