#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "support/Executor.h"
#include "support/TaskRunner.h"

namespace parlendo {

// What a blocking call on a worker came to: its value, or what it threw.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs work on a worker and hands its outcome to done on the main executor. The main thread never
// waits for the worker; done should hold its owner weakly.
template <typename T>
TaskHandle runInBackground(TaskRunner& runner, MainExecutor& main, std::function<T(std::stop_token)> work,
                           std::function<void(Outcome<T>)> done) {
    return runner.start([&main, work = std::move(work), done = std::move(done)](std::stop_token stop) {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value.emplace(work(stop));
        } catch (...) {
            outcome->error = std::current_exception();
        }
        main.post([done, outcome] { done(std::move(*outcome)); });
    });
}

}  // namespace parlendo
