#pragma once

#include "boot/package/elf_file.h"
#include "boot/package/settings.h"

// Code as make leaves it: compiled once, and given its settings only by the link.
struct LinkInput {
    fs::path script;
    fs::path object;
};

// Runs the MIPS linker, with the settings and `symbols` defined for the script.
Program link_program(const LinkInput& input, const Settings& settings,
                     std::map<std::string, size_t> symbols = {});

// The raw image: the loader, linked for a payload of this length, and then the payload.
Program link_image(const LinkInput& loader, const Settings& settings, ByteView payload);
