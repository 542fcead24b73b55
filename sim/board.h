#pragma once

#include <unicorn/unicorn.h>

#include <functional>
#include <memory>
#include <optional>

#include "boot/package/files.h"
#include "boot/package/settings.h"
#include "sim/uart.h"

// The instruction `b .`, which the board takes for a halt.
constexpr uint32_t spin = 0x1000FFFF;

enum class Ending { kernel_entered, breakpoint, halted, fault, budget_spent };

// An instruction whose effect the simulated processor does not show.
struct SystemOperation {
    enum class Kind { cache, sync, ehb, mtc0 };

    Kind kind;
    uint32_t code = 0;   // cache: the operation; mtc0: the register, plus 32 times its select
    uint32_t value = 0;  // cache: the address; mtc0: the value written

    bool operator==(const SystemOperation&) const = default;
};

struct MemoryAccess {
    bool is_store;
    uint32_t address;
    uint32_t size;

    bool operator==(const MemoryAccess&) const = default;
};

// A MIPS32r2 processor, RAM that starts dirty, and a UART. There are no caches.
class Board {
public:
    explicit Board(const Settings& settings = {});
    Board(const Board&) = delete;  // The processor's hooks point here.
    Board& operator=(const Board&) = delete;

    // Addresses are in KSEG0.
    void write(uint32_t address, ByteView bytes);
    ByteView read(uint32_t address, size_t size) const;
    uint32_t word(uint32_t address) const;

    // Registers go by their UC_MIPS_REG_ names.
    uint32_t get(int name) const;
    void set(int name, uint32_t value);

    // Records the system operations of `code` whenever they run at `address`.
    void watch_code(uint32_t address, ByteView code);

    // Shows `observer` every load and store. Slow; call it before the first run.
    void watch_memory(std::function<void(MemoryAccess)> observer);

    // Goes on from the program counter until the loader jumps to the kernel load address, a jump
    // reaches `breakpoint`, the processor loops on itself or faults, or the budget is spent.
    Ending run(std::optional<uint32_t> breakpoint = {});
    void set_instruction_budget(uint64_t budget) { budget_ = budget; }

    uint64_t instructions() const { return instructions_; }
    const std::string& fault() const { return fault_; }
    const Uart& uart() const { return uart_; }
    const std::vector<SystemOperation>& operations() const { return operations_; }

private:
    struct Hooks;

    void enter_block(uint32_t address, uint32_t size);
    void record_operation(uint32_t address);
    void stop(Ending ending, const std::string& fault = {});

    Bytes ram_;
    Uart uart_;
    uint32_t uart_page_;
    uint32_t kernel_entry_;
    std::unique_ptr<uc_engine, decltype(&uc_close)> processor_;
    std::function<void(MemoryAccess)> memory_observer_;

    uint64_t budget_ = 10'000'000'000;  // The largest kernel that will not compress takes 65%.
    uint64_t instructions_ = 0;
    uint32_t block_ = 0;  // the one last entered; 0 at the start of each run
    std::optional<uint32_t> breakpoint_;
    std::optional<Ending> ending_;
    std::string fault_;
    std::vector<SystemOperation> operations_;
};
