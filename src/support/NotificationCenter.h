#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
    std::mutex mutex_;
    std::map<Token, Registration> registrations_;
    Token nextToken_ = 1;
};

}  // namespace parlendo
