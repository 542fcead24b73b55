// Stands in for the boot loader in the board's flash. After either load, the board is ready to run
// the image's first instruction.
#pragma once

#include "sim/board.h"

// What it leaves in a general register: 0xF1570004 in $4, and so on.
constexpr uint32_t first_stage_value(int name) {
    return 0xF1570000 + static_cast<uint32_t>(name - UC_MIPS_REG_0);
}

void load_raw(Board& board, ByteView image, uint32_t address);
void load_elf(Board& board, ByteView file);
