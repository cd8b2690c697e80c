/*
 * Holds the members of a JSON object as encoded text in memory and mirrors them to a file. The
 * file is read once, in the constructor; after that section() decodes from memory, while store()
 * replaces one text and writes the file anew from all of them. A mutex covers both the map and the
 * writing, so stores follow one another.
 */
#include "server/StateFile.h"

#include <fstream>
#include <sstream>

#include "server/StandinServer.h"

namespace parlendo::standin {

namespace {

std::string encoded(const json::Json& value) {
    std::optional<std::string> text = json::encode(value);
    if (!text) throw StandinError("the stand-in's state cannot be written as JSON");
    return std::move(*text);
}

}  // namespace

StateFile::StateFile(std::filesystem::path path) : path_(std::move(path)) {
    // A missing file is a first run: the state starts empty and the first store() creates the
    // file.
    if (!std::filesystem::exists(path_)) return;
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    try {
        const json::Json stored = json::parse(text.str());
        if (!stored.is_object()) throw DecodingError("not a JSON object");
        for (const auto& [name, value] : stored.items()) encoded_[name] = encoded(value);
    } catch (const DecodingError& error) {
        throw StandinError("cannot read the stand-in's state " + path_.string() + ": " + error.description());
    }
}

json::Json StateFile::section(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto found = encoded_.find(name);
    return found == encoded_.end() ? json::Json(nullptr) : json::parse(found->second);
}

void StateFile::store(std::string_view name, const json::Json& value) {
    // Encoded before the lock and the change, so a value that cannot be encoded leaves the state
    // as it was.
    std::string member = encoded(value);
    std::lock_guard lock(mutex_);
    encoded_.insert_or_assign(std::string(name), std::move(member));
    std::string document = "{";
    for (const auto& [key, text] : encoded_) {
        // Longer than the opening brace means that a member is already there.
        if (document.size() > 1) document += ',';
        document += encoded(json::Json(key)) + ':' + text;
    }
    document += '}';
    // Lies beside the target, so the rename stays within one file system.
    const std::filesystem::path temporary = path_.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << document;
        if (!out) throw StandinError("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path_);
}

}  // namespace parlendo::standin
