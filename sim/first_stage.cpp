#include "sim/first_stage.h"

#include <algorithm>

#include "boot/constants.h"
#include "boot/package/elf_file.h"

namespace {

// As after a reset: BEV and ERL.
constexpr uint32_t first_stage_status = 0x00400004;

}  // namespace

void load_raw(Board& board, ByteView image, uint32_t address) {
    board.write(address, image);

    // An image does not say where its code ends, but this is well beyond it.
    const ByteView code = image.first(std::min<size_t>(image.size(), 16 << 10));
    board.watch_code(address, code);
    if (address != LINK_ADDRESS) {
        board.watch_code(LINK_ADDRESS, code);
    }

    for (int name = UC_MIPS_REG_1; name <= UC_MIPS_REG_31; ++name) {
        board.set(name, first_stage_value(name));
    }
    board.set(UC_MIPS_REG_CP0_STATUS, first_stage_status);
    board.set(UC_MIPS_REG_PC, address);
}

void load_elf(Board& board, ByteView file) {
    const Program program = read_elf(file);
    load_raw(board, program.bytes, program.address);
    board.set(UC_MIPS_REG_PC, program.entry);
}
