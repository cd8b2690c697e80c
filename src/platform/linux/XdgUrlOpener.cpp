#include "platform/linux/XdgUrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "support/Error.h"

extern char** environ;

namespace parlendo {

void XdgUrlOpener::open(const std::string& url) {
    // The URL is one argument vector entry, never a shell word, so nothing in it is interpreted.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (spawned != 0) {
        throw Error("UrlOpener", spawned,
                    std::string("The browser could not be opened: ") + std::strerror(spawned));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw Error("UrlOpener", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    "The browser could not be opened.");
    }
}

}  // namespace parlendo
