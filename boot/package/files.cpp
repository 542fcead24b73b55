/*
 * Reads and writes whole files for the packaging tool, and turns failures into a one-line error
 * through fail. A set of files is replaced in two passes: all are written to a scratch directory
 * inside the target, then each is renamed into place.
 */
#include "boot/package/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "boot/package/error.h"

ScratchDirectory::ScratchDirectory(const fs::path& parent) {
    // mkdtemp overwrites the X characters in this buffer, which then holds the real path.
    std::string name = parent / ".vorlane-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        fail("cannot write in {}: {}", parent.string(), std::strerror(errno));
    }
    path_ = name;
}

ScratchDirectory::~ScratchDirectory() {
    // With an error code, remove_all does not report a failed removal by throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

uintmax_t size_of_file(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error) {
        fail("cannot read {}: {}", path.string(), error.message());
    }
    return size;
}

Bytes read_file(const fs::path& path) {
    Bytes bytes(size_of_file(path));
    std::ifstream file(path, std::ios::binary);
    // A file that has shrunk since its size was taken fails here, as fewer bytes arrive than were
    // asked for.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::ssize(bytes))) {
        fail("cannot read {}: {}", path.string(), std::strerror(errno));
    }
    return bytes;
}

void write_files(const fs::path& directory, const std::map<std::string, ByteView>& files) {
    const auto refuse = [&](const std::string& name, const std::string& reason) {
        fail("cannot write {}: {}", (directory / name).string(), reason);
    };
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) {
        refuse("", error.message());
    }

    const ScratchDirectory scratch(directory);
    for (const auto& [name, bytes] : files) {
        // Found now, before anything is replaced, since a rename cannot put a file in a
        // directory's place.
        if (fs::is_directory(directory / name, error)) {
            refuse(name, std::strerror(EISDIR));
        }
        std::ofstream file(scratch / name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
        // Closing flushes the buffer, so a full disk shows in the stream's state before the test
        // below.
        file.close();
        if (!file) {
            refuse(name, std::strerror(errno));
        }
    }
    for (const auto& [name, bytes] : files) {
        fs::rename(scratch / name, directory / name, error);
        if (error) {
            refuse(name, error.message());
        }
    }
}
