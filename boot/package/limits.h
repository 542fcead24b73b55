// What an image must meet to boot. Each check fails with the figure and the limit.
#pragma once

#include "boot/package/elf_file.h"
#include "boot/package/settings.h"

// Reads a kernel that has something to enter and ends below the running loader.
Bytes read_kernel(const fs::path& path, const Settings& settings);

// The bytes of RAM, from its start, that a boot touches.
uint32_t ram_needed(const Program& image, const Settings& settings);

// The image can move itself from the load address, and RAM holds all that it touches.
void check_layout(const Program& image, const Settings& settings);

// The bytes from payload_start up to image_end are a complete stream of this kernel.
void check_payload(const Program& image, ByteView kernel);
