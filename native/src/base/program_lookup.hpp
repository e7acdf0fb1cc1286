#pragma once
// Finding a program along a search path, the way execvp does, for every part that starts one.
#include <optional>
#include <string>

namespace cvn {

// The first executable regular file named `program` along the ':'-separated `search_path`
// (an empty element means the working directory). A name with a '/' is taken as it is.
// nullopt when nothing matches.
std::optional<std::string> find_program(const std::string& program, const std::string& search_path);

// The client's PATH, or kDefaultSearchPath (base/constants.hpp) when it has none.
std::string client_search_path();

}  // namespace cvn
