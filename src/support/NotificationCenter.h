#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/Executor.h"

namespace parlendo {

// Named notifications without payload. post() may be called from any thread; each observer
// runs on the executor it registered with, which must outlive its registration.
class NotificationCenter {
  public:
    using Token = std::uint64_t;
    using Observer = std::function<void()>;

    Token addObserver(std::string name, Executor& executor, Observer observer);
    void removeObserver(Token token);
    void post(const std::string& name);

  private:
    struct Registration {
        std::string name;
        Executor* executor;
        Observer observer;
    };
    // Shared with posted jobs, which may run after the centre is gone.
    struct State {
        std::mutex mutex;
        std::map<Token, Registration> registrations;
        Token nextToken = 1;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace parlendo
