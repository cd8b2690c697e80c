// An installed application's desktop entry, read to name the application behind a window.
#include "common/FuzzInput.h"
#include "common/ScratchFile.h"
#include "platform/linux/DesktopEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    const std::filesystem::path folder = fuzz::scratchFolder() / "applications";
    std::filesystem::create_directories(folder);
    fuzz::writeAlone(folder / "org.example.App.desktop", fuzz::asText(data, size));
    DesktopEntries entries({folder}, "de_DE.UTF-8");
    (void)entries.byId("org.example.App");
    (void)entries.byWmClass("example");
    (void)entries.byFile(folder / "org.example.App.desktop");
    return 0;
}
