// Programs that setup starts and leaves running (the product after an operation, a program it
// closed for one): each in a session of its own, with none of setup's standard streams, so that
// a caller reading setup's output sees its end when setup ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace setup {

// Starts argv[0] (a path) with `environment` ("NAME=value") in `folder` (empty: setup's own),
// standard input, output and error on /dev/null; reaped when it ends. False when it could not start.
bool start_detached(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::filesystem::path& folder);

}  // namespace setup
