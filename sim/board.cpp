/*
 * Runs a Unicorn MIPS processor with RAM and a UART, and works out from its callbacks why a run
 * ended. Each block about to execute goes through enter_block, which either counts its
 * instructions or ends the run; a UART handler can end it too. Both do so through stop, which
 * stores the reason that run returns. Watching system operations or memory takes further hooks,
 * which see only what executes after they are added.
 */
#include "sim/board.h"

#include <cstring>
#include <utility>

#include "boot/constants.h"
#include "boot/package/error.h"

namespace {

constexpr uint8_t dirt = 0xA5;
constexpr uint32_t page_size = 0x1000;

void check(uc_err error) {
    if (error != UC_ERR_OK) {
        fail("Unicorn: {}", uc_strerror(error));
    }
}

uc_engine* open_processor() {
    uc_engine* processor = nullptr;
    check(uc_open(UC_ARCH_MIPS, UC_MODE_MIPS32, &processor));
    return processor;
}

// Rounds up, as Unicorn maps only whole pages: 0x1001 becomes 0x2000.
size_t whole_pages(size_t size) {
    return (size + page_size - 1) / page_size * page_size;
}

// Copying allows any alignment. `bytes` must hold at least 4 bytes.
uint32_t word_in(ByteView bytes) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof word);
    return word;
}

std::optional<SystemOperation::Kind> kind_of(uint32_t instruction) {
    using enum SystemOperation::Kind;
    // The top six bits are the opcode. For mtc0 the next five count as well: opcode 0x10 followed
    // by 4 makes 0x204.
    if (instruction >> 26 == 0x2F) {
        return cache;
    }
    if (instruction >> 21 == 0x204) {
        return mtc0;
    }
    if (instruction == 0x0000000F) {
        return sync;
    }
    if (instruction == 0x000000C0) {
        return ehb;
    }
    return std::nullopt;
}

}  // namespace

// Unicorn's callbacks. No exception may pass through it, so the UART's objections become faults.
struct Board::Hooks {
    static Board& board(void* self) { return *static_cast<Board*>(self); }

    // A `first` above `last` means every address.
    static void add(Board& board, int type, auto* callback, uint32_t first = 1, uint32_t last = 0) {
        // The handle is not kept, so a hook stays until the processor is closed.
        uc_hook handle = 0;
        check(uc_hook_add(board.processor_.get(), &handle, type, reinterpret_cast<void*>(callback),
                          &board, first, last));
    }

    static void block(uc_engine*, uint64_t address, uint32_t size, void* self) {
        board(self).enter_block(static_cast<uint32_t>(address), size);
    }

    static void operation(uc_engine*, uint64_t address, uint32_t, void* self) {
        board(self).record_operation(static_cast<uint32_t>(address));
    }

    static void memory(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                       void* self) {
        board(self).memory_observer_(
            {type == UC_MEM_WRITE, static_cast<uint32_t>(address), static_cast<uint32_t>(size)});
    }

    static uint64_t uart_load(uc_engine*, uint64_t offset, unsigned size, void* self) try {
        // Unicorn passes an offset into the mapping, which starts at the UART's page and not at
        // its base.
        return board(self).uart_.load(board(self).uart_page_ + static_cast<uint32_t>(offset), size);
    } catch (const std::exception& objection) {
        board(self).stop(Ending::fault, objection.what());
        return 0;
    }

    static void uart_store(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                           void* self) try {
        board(self).uart_.store(board(self).uart_page_ + static_cast<uint32_t>(offset), size,
                                static_cast<uint32_t>(value));
    } catch (const std::exception& objection) {
        board(self).stop(Ending::fault, objection.what());
    }
};

Board::Board(const Settings& settings)
    : ram_(whole_pages(settings.ram_size), dirt),
      uart_(settings.uart_base, settings.uart_stride),
      uart_page_(settings.uart_base / page_size * page_size),
      kernel_entry_(settings.kernel_load_address),
      processor_(open_processor(), uc_close) {
    check(uc_ctl_set_cpu_model(processor_.get(), UC_CPU_MIPS32_24KC));
    // The processor works directly on this buffer, so `ram_` must never be resized. It is declared
    // before `processor_` and is therefore destroyed after it.
    check(uc_mem_map_ptr(processor_.get(), 0, ram_.size(), UC_PROT_ALL, ram_.data()));

    const uint32_t uart_end = settings.uart_base + uart_registers * settings.uart_stride;
    // Mappings go by physical address, so the segment's base is taken off. The size runs from the
    // page's start to the end of the last register, as the base may lie inside a page.
    check(uc_mmio_map(processor_.get(), uart_page_ - kseg1, whole_pages(uart_end - uart_page_),
                      Hooks::uart_load, this, Hooks::uart_store, this));
    Hooks::add(*this, UC_HOOK_BLOCK, Hooks::block);
}

void Board::write(uint32_t address, ByteView bytes) {
    check(uc_mem_write(processor_.get(), address - kseg0, bytes.data(), bytes.size()));
}

ByteView Board::read(uint32_t address, size_t size) const {
    const size_t offset = address - kseg0;
    // An address below KSEG0 wraps round to a huge offset and fails here too.
    if (offset + size > ram_.size()) {
        fail("the {} bytes at {:#x} are not in RAM", size, address);
    }
    return ByteView(ram_).subspan(offset, size);
}

uint32_t Board::word(uint32_t address) const {
    return word_in(read(address, 4));
}

uint32_t Board::get(int name) const {
    uint32_t value = 0;
    check(uc_reg_read(processor_.get(), name, &value));
    return value;
}

void Board::set(int name, uint32_t value) {
    check(uc_reg_write(processor_.get(), name, &value));
}

// A hook on every instruction would make a boot many times slower.
void Board::watch_code(uint32_t address, ByteView code) {
    for (uint32_t offset = 0; offset + 4 <= code.size(); offset += 4) {
        // Data that happens to look like such an instruction gets a hook as well, which stays
        // silent unless the word is executed.
        if (kind_of(word_in(code.subspan(offset)))) {
            Hooks::add(*this, UC_HOOK_CODE, Hooks::operation, address + offset, address + offset);
        }
    }
}

void Board::watch_memory(std::function<void(MemoryAccess)> observer) {
    // The observer has to be in place before the hook, which calls it without a test.
    memory_observer_ = std::move(observer);
    Hooks::add(*this, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, Hooks::memory);
}

Ending Board::run(std::optional<uint32_t> breakpoint) {
    breakpoint_ = breakpoint;
    ending_.reset();
    // Zero means that no block has been entered yet. A run can thus start on the breakpoint or the
    // kernel's entry, where the last one may have stopped, without ending at once.
    block_ = 0;
    const uc_err error = uc_emu_start(processor_.get(), get(UC_MIPS_REG_PC), 0, 0, 0);
    // No callback asked for this stop, so Unicorn gave up by itself, and its error is the only
    // explanation.
    if (!ending_) {
        stop(Ending::fault, fmt::format("{} near {:#x}", uc_strerror(error), block_));
    }
    // Unicorn does not update the program counter when it runs from one block into the next.
    set(UC_MIPS_REG_PC, block_);
    return *ending_;
}

// Runs before each stretch of instructions that ends in a jump.
void Board::enter_block(uint32_t address, uint32_t size) {
    const uint32_t previous = std::exchange(block_, address);
    // The image may be loaded at the kernel's address too: only a jump from its copy counts.
    if (address == kernel_entry_ && previous >= LINK_ADDRESS) {
        stop(Ending::kernel_entered);
    } else if (address == breakpoint_ && previous != 0) {
        stop(Ending::breakpoint);
    } else if (address == previous && size == 8 && word(address) == spin) {
        // The branch and its delay slot take 8 bytes. The loop is recognised when it is entered
        // for the second time in a row.
        stop(Ending::halted);
    } else if (instructions_ >= budget_) {
        stop(Ending::budget_spent);
    } else {
        // A whole block is counted on entry. One that ends the run is left out until a later run
        // enters it again, so counts add up over several runs.
        instructions_ += size / 4;
    }
}

void Board::record_operation(uint32_t address) {
    const uint32_t instruction = word(address);
    const auto kind = kind_of(instruction);
    if (!kind) {
        return;  // Other code has taken this place since.
    }
    const auto field = [&](int shift) { return instruction >> shift & 0x1F; };
    const auto register_in = [&](int shift) {
        return get(UC_MIPS_REG_0 + static_cast<int>(field(shift)));
    };
    if (kind == SystemOperation::Kind::cache) {
        // The offset is signed: 0xFFE0 is -32, which turns a base of 0x80001000 into 0x80000FE0.
        const auto offset = static_cast<uint32_t>(static_cast<int16_t>(instruction));
        operations_.push_back({*kind, field(16), register_in(21) + offset});
    } else if (kind == SystemOperation::Kind::mtc0) {
        // Register 16 with select 1, for instance, is recorded as 48.
        operations_.push_back({*kind, field(11) + 32 * field(0), register_in(16)});
    } else {
        operations_.push_back({*kind});
    }
}

void Board::stop(Ending ending, const std::string& fault) {
    // The first reason stands, even if another callback objects before the processor has stopped.
    if (!ending_) {
        ending_ = ending;
        fault_ = fault;
    }
    uc_emu_stop(processor_.get());
}
