// A benchmark's folder of its own under the temporary directory, so that two
// runs at once never share one, removed however the run ends.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace bench {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
    {
        std::random_device seed;
        std::mt19937_64 random(seed());
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        while (!error) {
            const std::filesystem::path path = temp / (prefix + std::to_string(random()));
            // create_directory is false when the name is taken: draw again.
            if (std::filesystem::create_directory(path, error)) {
                path_ = path;
                return;
            }
        }
        std::printf("cannot make the benchmark's folder under %s: %s\n", temp.c_str(), error.message().c_str());
    }
    ~ScratchFolder()
    {
        if (!path_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Empty when no folder could be made.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace bench
