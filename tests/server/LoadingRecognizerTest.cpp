/*
 * Checks that a recognizer whose model loads in the background can be used at once, and that a
 * load failure reaches whoever asks for a recognition.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedRecognizer.h"
#include "server/LoadingRecognizer.h"

namespace parlendo::standin {
namespace {

TEST(LoadingRecognizerTest, IsReadyBeforeTheModelLoadsAndTheFirstRecognitionWaitsForIt) {
    std::promise<void> release;
    // The lambda holds its own copy of the shared future and blocks until the promise is set.
    std::shared_future<void> released = release.get_future().share();
    LoadingRecognizer loading([released] {
        released.wait();
        return std::make_shared<testing::ScriptedRecognizer>("hello");
    });
    // Constructed while the load is held: a constructor that loaded would never return.
    release.set_value();
    const std::string heard = loading.recognize(std::vector<std::int16_t>(10), {});
    EXPECT_EQ(heard, "hello");
}

TEST(LoadingRecognizerTest, AFailedLoadIsTheRecognitionsError) {
    LoadingRecognizer broken(
        []() -> std::shared_ptr<SpeechRecognizer> { throw std::runtime_error("no model"); });
    EXPECT_THROW(
        {
            try {
                broken.recognize(std::vector<std::int16_t>(10), {});
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "no model");
                // Rethrown so that EXPECT_THROW sees it, after the message has been checked.
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace
}  // namespace parlendo::standin
