// The files the program writes in its working folder (the log, the trace): a name there
// is never followed to somewhere else. In a folder that others can write, a link planted
// under the name of the log would otherwise have the program destroy whatever it leads to.
#pragma once

#include <cstdio>
#include <string>

namespace cfy::platform {

enum class OwnFileMode { replace, append };

// Opens the file `name` of the current folder for writing, without following a link: a
// new one is created (exclusively, so nothing can slip in between), an existing one is
// taken only when it is a regular file of one name, and emptied for `replace`. 0, or an
// errno value: ELOOP for a link, EMLINK for a file of several names, EINVAL for anything
// that is not a regular file.
[[nodiscard]] int open_own_file(const std::string& name, OwnFileMode mode, std::FILE*& out);
// Why open_own_file refused, as a sentence's end: "it is a link, which is not followed".
[[nodiscard]] std::string own_file_problem(int error);

}  // namespace cfy::platform
