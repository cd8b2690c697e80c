/*
 * Every recognize call waits on one shared load result; a failed load throws its exception again
 * at each call.
 */
#include "server/LoadingRecognizer.h"

#include <utility>

namespace parlendo::standin {

LoadingRecognizer::LoadingRecognizer(Load load) : loaded_(std::async(std::launch::async, std::move(load))) {}

std::string LoadingRecognizer::recognize(std::span<const std::int16_t> samples, std::stop_token stop) {
    return loaded_.get()->recognize(samples, std::move(stop));
}

}  // namespace parlendo::standin
