#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// A new directory that goes away with all that it holds.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const fs::path& parent = fs::temp_directory_path());
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    fs::path path_;
};

uintmax_t size_of_file(const fs::path& path);
Bytes read_file(const fs::path& path);

// Creates `directory` if need be. No file in it is replaced until all are written in full.
void write_files(const fs::path& directory, const std::map<std::string, ByteView>& files);
