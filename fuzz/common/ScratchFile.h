#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace parlendo::fuzz {

// A folder of this process under the temporary folder ($TMPDIR, which tools/fuzz.sh removes after
// the run), made on first use.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("parlendo-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return folder;
}

// Writes the file with exactly the contents.
inline void writeFile(const std::filesystem::path& file, std::string_view contents) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Empties the file's folder, then writes the file.
inline void writeAlone(const std::filesystem::path& file, std::string_view contents) {
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(file.parent_path(), ec))
        std::filesystem::remove_all(item.path(), ec);
    writeFile(file, contents);
}

}  // namespace parlendo::fuzz
