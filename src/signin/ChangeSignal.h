#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "support/Executor.h"

namespace parlendo {

// "Something observable changed", raised from any thread and delivered on the main executor to
// every handler whose subscription is still held.
class ChangeSignal {
  public:
    using Handler = std::function<void()>;
    using Subscription = std::shared_ptr<Handler>;

    explicit ChangeSignal(MainExecutor& main) : main_(main) {}

    [[nodiscard]] Subscription subscribe(Handler handler) {
        auto held = std::make_shared<Handler>(std::move(handler));
        std::lock_guard lock(mutex_);
        handlers_.push_back(held);
        return held;
    }

    void raise() {
        std::vector<std::weak_ptr<Handler>> handlers;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(handlers_, [](const auto& weak) { return weak.expired(); });
            handlers = handlers_;
        }
        for (auto& weak : handlers) {
            main_.post([weak] {
                if (auto handler = weak.lock()) (*handler)();
            });
        }
    }

  private:
    MainExecutor& main_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Handler>> handlers_;
};

}  // namespace parlendo
