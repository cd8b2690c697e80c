/*
 * Runs the loading of the sound module as background work and answers callers from its result. The
 * job looks up the module's entry, lets it fill a SoundSystem, and records a failed lookup or a
 * std::exception as text in Loaded. Both public calls wait for that one result: makeStream turns a
 * timeout or a missing input into an AudioInputError, requestAccess turns them into false.
 */
#include "platform/linux/LoadedSoundSystem.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>

#include "platform/linux/ModuleEntry.h"

namespace parlendo {
namespace {

// The sound module's entry (platform/linux/sound/SoundModule.cpp).
using OpenSound = void (*)(const EnvironmentLookup& environment, SoundSystem& system);

}  // namespace

LoadedSoundSystem::LoadedSoundSystem(EnvironmentLookup environment, std::chrono::milliseconds bound)
    : bound_(bound), loading_([environment = std::move(environment)] {
          Loaded loaded;
          const auto open = reinterpret_cast<OpenSound>(
              moduleEntry("libparlendo-sound.so", "parlendo_open_sound", loaded.problem));
          if (open == nullptr) {
              std::fprintf(stderr, "[Audio] The sound module cannot be loaded (%s): nothing can be recorded\n",
                           loaded.problem.c_str());
              return loaded;
          }
          try {
              open(environment, loaded.system);
          } catch (const std::exception& error) {
              // The entry may have filled part of system before throwing; clearing it leaves input
              // null, which makeStream tests before it reports problem.
              loaded.system = {};
              loaded.problem = error.what();
          }
          return loaded;
      }) {}

std::unique_ptr<AudioInputStream> LoadedSoundSystem::makeStream() {
    Loaded* loaded = loading_.waitFor(bound_);
    if (loaded == nullptr) {
        // Counting in double keeps fractions of a second: a bound of 1500 ms is shown as 1.5 s.
        throw AudioInputError(fmt::format("The sound system is still starting after {} s; try again in a moment.",
                                          std::chrono::duration<double>(bound_).count()));
    }
    if (!loaded->system.input) throw AudioInputError("The sound system cannot be used: " + loaded->problem);
    return loaded->system.input->makeStream();
}

bool LoadedSoundSystem::requestAccess() noexcept {
    Loaded* loaded = loading_.waitFor(bound_);
    return loaded != nullptr && loaded->system.microphone && loaded->system.microphone->requestAccess();
}

}  // namespace parlendo
