#pragma once

#include <exception>
#include <string>

namespace parlendo {

// Base of every error the program throws. what() is the user-facing description;
// domain() and code() identify the error in logs.
class Error : public std::exception {
public:
    Error(std::string domain, long code, std::string description)
        : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const noexcept { return description_; }
    const std::string& domain() const noexcept { return domain_; }
    long code() const noexcept { return code_; }

private:
    std::string domain_;
    long code_;
    std::string description_;
};

// Cooperative cancellation of a task; background work treats it silently.
class CancellationError : public Error {
public:
    CancellationError() : Error("Swift.CancellationError", 1, "cancelled") {}
};

// A value that could not be decoded from JSON or another stored form.
class DecodingError : public Error {
public:
    explicit DecodingError(std::string description)
        : Error("Swift.DecodingError", 3, std::move(description)) {}
};

}  // namespace parlendo
