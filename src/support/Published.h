#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace parlendo {

// An observable value owned by the main thread. Subscribers are told after the value is stored,
// on every set (also of an equal value), so they may read the owner's state inside the handler.
template <typename T>
class Published {
public:
    using Handler = std::function<void(const T&)>;

    // Ends its subscription when destroyed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept {
            reset();
            handlers_ = std::move(other.handlers_);
            id_ = other.id_;
            return *this;
        }
        ~Subscription() { reset(); }
        void reset() {
            if (auto handlers = handlers_.lock()) handlers->erase(id_);
            handlers_.reset();
        }

    private:
        friend class Published;
        Subscription(std::weak_ptr<std::map<std::uint64_t, Handler>> handlers, std::uint64_t id)
            : handlers_(std::move(handlers)), id_(id) {}
        std::weak_ptr<std::map<std::uint64_t, Handler>> handlers_;
        std::uint64_t id_ = 0;
    };

    explicit Published(T initial = T{}) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        // Copy, so a handler may subscribe or unsubscribe while being told.
        auto handlers = *handlers_;
        for (auto& [id, handler] : handlers) {
            if (handlers_->count(id)) handler(value_);
        }
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // With emitCurrent the handler is called at once with the current value.
    [[nodiscard]] Subscription subscribe(Handler handler, bool emitCurrent = false) {
        const auto id = nextId_++;
        (*handlers_)[id] = handler;
        if (emitCurrent) handler(value_);
        return Subscription(handlers_, id);
    }

private:
    T value_;
    std::shared_ptr<std::map<std::uint64_t, Handler>> handlers_ =
        std::make_shared<std::map<std::uint64_t, Handler>>();
    std::uint64_t nextId_ = 1;
};

}  // namespace parlendo
