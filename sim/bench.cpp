// Counts the instructions that the loader takes to boot a kernel: what `make bench` runs.
#include "boot/package/error.h"
#include "boot/package/limits.h"
#include "boot/package/link.h"
#include "boot/package/stream.h"
#include "sim/first_stage.h"
#include "sim/symbols.h"

namespace {

// A stretch of the boot, from where the previous phase ended to the first jump that reaches
// `ends_at`.
struct Phase {
    const char* name;
    const char* ends_at;
};

// These must stand in the order in which the boot reaches them, because each run goes on from
// where the last one stopped.
constexpr std::array<Phase, 5> phases{{
    {"start-up and relocation", "boot_main"},
    {"banner and header", "decode_lzma"},
    {"decoding", "cache_sync_range"},
    {"kernel cache pass", "console_printf"},
    {"start message and hand-off", "kernel_area"},
}};

void print_instructions(const Program& image, size_t kernel_size) {
    const auto row = [&](std::string_view name, uint64_t count) {
        fmt::print("{:<28}{:>13}{:>17.2f}\n", name, count,
                   static_cast<double>(count) / static_cast<double>(kernel_size));
    };
    Board board;
    load_raw(board, image.bytes, Settings{}.load_address);

    fmt::print("{:<28}{:>13}{:>17}\n", "phase", "instructions", "per kernel byte");
    for (const Phase& phase : phases) {
        const uint64_t before = board.instructions();
        const uint32_t end = address_in(image, phase.ends_at);
        board.run(end);
        // The program counter is compared rather than the ending, since a jump from the loader to
        // the kernel load address counts as kernel_entered even when a breakpoint is set there. A
        // halt, a fault or a spent budget leaves it elsewhere.
        if (board.get(UC_MIPS_REG_PC) != end) {
            fail("the boot did not reach {}", phase.ends_at);
        }
        // The board's count runs on across phases, hence the difference.
        row(phase.name, board.instructions() - before);
    }
    row("entry to hand-off", board.instructions());
}

void print_sizes(const Program& image, size_t kernel_size) {
    // Code, messages and payload follow one another in the image, so the distances between their
    // symbols give the sizes.
    const uint32_t code = address_in(image, "messages_start") - image.address;
    const uint32_t own = address_in(image, "payload_start") - image.address;
    fmt::print("\nkernel {} bytes, image {} bytes\n", kernel_size, image.bytes.size());
    fmt::print("the loader's own share: {} bytes ({} of code, {} of messages)\n", own, code,
               own - code);
}

}  // namespace

int main(int argc, char* argv[]) try {
    if (argc != 4) {
        fail("usage: bench SCRIPT OBJECT KERNEL");
    }
    const Bytes kernel = read_kernel(argv[3], {});
    const Program image = link_image({argv[1], argv[2]}, {}, compress(kernel));
    print_instructions(image, kernel.size());
    print_sizes(image, kernel.size());
    return 0;
} catch (const std::exception& error) {
    return report(error);
}
