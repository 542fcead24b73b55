#pragma once

#include "boot/package/elf_file.h"

// The address of a linker symbol or of a global C++ function, by its plain name.
inline uint32_t address_in(const Program& program, const std::string& name) {
    const std::string mangled = "_Z" + std::to_string(name.size()) + name;
    const auto function = program.symbols.lower_bound(mangled);
    const bool found = function != program.symbols.end() && function->first.starts_with(mangled);
    return found ? function->second : program.symbols.at(name);
}
