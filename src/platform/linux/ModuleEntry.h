#pragma once

#include <string>

namespace parlendo {

// The address of symbol in the module file (a name the program's run path finds: beside the
// program, or in the build folder), which stays loaded for the life of the process: what it makes
// runs its code. Null with the reason in problem when either cannot be found.
void* moduleEntry(const char* file, const char* symbol, std::string& problem);

}  // namespace parlendo
