#pragma once

#include <map>
#include <string>

#include "boot/package/files.h"

// A MIPS program as one run of bytes in memory.
struct Program {
    uint32_t address = 0;
    uint32_t entry = 0;
    Bytes bytes;
    std::map<std::string, uint32_t> symbols;
};

// Reads an executable whose bytes all lie in one segment.
Program read_elf(ByteView file);

// The delivered file: the raw image, unchanged, as one segment that is entered at its first byte.
Bytes wrap_in_elf(ByteView image, uint32_t load_address);
