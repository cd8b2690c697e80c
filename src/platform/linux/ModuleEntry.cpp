/*
 * Loads a shared module and looks up one symbol in it, reporting either failure with the text of
 * dlerror.
 */
#include "platform/linux/ModuleEntry.h"

#include <dlfcn.h>

namespace parlendo {

void* moduleEntry(const char* file, const char* symbol, std::string& problem) {
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    void* entry = module != nullptr ? dlsym(module, symbol) : nullptr;
    if (entry == nullptr) problem = dlerror();
    return entry;
}

}  // namespace parlendo
