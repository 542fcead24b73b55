// Whole boots, of sound streams and of crafted and damaged ones.
#include <algorithm>
#include <cstring>
#include <random>

#include "boot/package/stream.h"
#include "tests/stream_writer.h"
#include "tests/support.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;

// Kept with plain line feeds; expect_kernel and expect_halt turn the whole expected text into what
// the UART sends by passing it through on_the_wire.
const std::string banner =
    "\n\nVorlane kernel loader for MIPS based SoC\n"
    "Brought to you by the Vorlane project\n";
const std::string halt = "\nSystem halted!\n";
const std::string data_error = "Decompressing kernel... failed, data error!\n";

// Boots a payload, and fails the test if the loader reaches outside the memory map on the way.
class Boot {
public:
    // The boot runs in two legs: up to enter_boot_main, then on to wherever it ends. The image is
    // linked first because the memory map is built from its symbols, and the watch is set before
    // the first leg so that it is in place when the second begins.
    explicit Boot(const Bytes& payload, const Settings& settings = {})
        : image(link_image(loader, settings, payload)), board(settings) {
        load_raw(board, image.bytes, settings.load_address);
        // A loader caught in a long loop then ends with budget_spent, which no expectation here
        // accepts, instead of hanging the test.
        board.set_instruction_budget(100'000'000);
        watch_memory_map(payload, settings);
        EXPECT_EQ(board.run(at("enter_boot_main")), Ending::breakpoint);
        // The count at the breakpoint marks where start-up's own operations end, so that
        // `operations` can leave them out.
        const auto startup_operations = std::ssize(board.operations());

        // Must change before the second leg: until it does, the watch neither counts kernel bytes
        // nor notes stray accesses.
        in_startup_ = false;
        ending = board.run();
        EXPECT_EQ(stray_access_, "");
        operations.assign(board.operations().begin() + startup_operations,
                          board.operations().end());
    }

    uint32_t at(const std::string& symbol) const { return address_in(image, symbol); }

    // The tests expect eight words here: the size and address of the data after the header, lc,
    // lp, pb, the address of the decoder's cells, then the kernel's size and address.
    std::vector<uint32_t> bss_record() const {
        std::vector<uint32_t> words;
        for (uint32_t address = at("bss_start"); address < at("bss_end"); address += 4) {
            words.push_back(board.word(address));
        }
        return words;
    }

    // The byte count catches what comparing contents can't: a byte stored twice, or stores past
    // the end of a kernel that is shorter than its stated size. With 103 bytes stated and a marker
    // after 3, just 3 may be written.
    void expect_kernel(ByteView kernel) const {
        const uint32_t entry = at("kernel_area");
        EXPECT_EQ(ending, Ending::kernel_entered) << board.fault();
        EXPECT_EQ(board.uart().output(),
                  on_the_wire(banner + "Decompressing kernel... done!\n" +
                              fmt::format("Starting kernel at {:08x}...\n\n", entry)));
        EXPECT_TRUE(same_bytes(board.read(entry, kernel.size()), kernel));
        EXPECT_EQ(kernel_bytes_written, kernel.size());
    }

    // The empty list of operations shows that a halting loader never began the cache pass.
    void expect_halt(const std::string& message) const {
        EXPECT_EQ(ending, Ending::halted) << board.fault();
        EXPECT_EQ(board.uart().output(), on_the_wire(banner + message + halt));
        EXPECT_TRUE(operations.empty());
    }

    Program image;
    Board board;
    Ending ending{};
    std::vector<SystemOperation> operations;  // those after start-up
    size_t kernel_bytes_written = 0;

private:
    struct Region {
        uint32_t start;
        uint32_t size;

        // The first test keeps the unsigned subtraction from wrapping. The whole access must fit:
        // in a region of 3 bytes, a 2-byte store at offset 2 gives 2 + 2 = 4 and is refused.
        bool holds(MemoryAccess access) const {
            return access.address >= start && access.address - start + access.size <= size;
        }
    };

    void watch_memory_map(Bytes header, const Settings& settings) {
        // Pads a truncated payload with zeros, so the reads of the header below stay in bounds
        // even for an empty one.
        header.resize(header_size);
        uint32_t stated_size = 0;
        // Takes the low half of the 64-bit size that starts at offset 5. The loader ignores the
        // high half too, as the stream with a size of 0xFFFFFFFF'00000003 shows.
        std::memcpy(&stated_size, &header[5], sizeof stated_size);
        // The shift is lc + lp, taken from the properties byte. For 93, lc is 93 % 9 = 3 and lp is
        // 10 % 5 = 0, so there are 1846 + (768 << 3) = 7990 cells of 4 bytes.
        const uint32_t cells = 1846 + (768U << (header[0] % 9 + header[0] / 9 % 5));

        const uint32_t entry = settings.kernel_load_address;
        // The clamp ends the region at the link address, whatever size the header states. At
        // 0x81FFFF00 it holds at most 256 bytes.
        const Region kernel{entry, std::min(stated_size, link_address - entry)};
        const Region read_only{at("messages_start"), at("image_end") - at("messages_start")};
        const std::array writable{
            kernel,
            Region{at("bss_start"), 32},
            Region{at("stack_top") - 1020, 1020 - 16},  // under 1 KiB, and not the top 16 bytes
            Region{at("stack_top"), cells * 4},
            Region{settings.uart_base, 8 * settings.uart_stride},
        };
        // The regions are captured by copy because they are locals of this function, which returns
        // before the board runs. The results go to this object's members.
        board.watch_memory([=, this](MemoryAccess access) {
            if (in_startup_) {
                return;  // Its own tests know its every access.
            }
            const auto holds = [&](const Region& region) { return region.holds(access); };
            if (access.is_store && holds(kernel)) {
                kernel_bytes_written += access.size;
            }
            // A load may come from a writable or a read-only region, a store may go only to a
            // writable one.
            if (!std::ranges::any_of(writable, holds) && (access.is_store || !holds(read_only))) {
                stray_access_ = fmt::format("{} {:#x}", access.is_store ? "store to" : "load from",
                                            access.address);
            }
        });
    }

    bool in_startup_ = true;
    // Holds the latest stray access, as a later one overwrites it; empty means there was none.
    std::string stray_access_;
};

// Loaded at its link address the image makes no copy, which shortens the tests of many streams.
constexpr Settings in_place{.load_address = link_address};

Bytes with_byte(Bytes stream, size_t offset, uint8_t value) {
    stream.at(offset) = value;
    return stream;
}

Bytes cut_to(Bytes stream, size_t size) {
    stream.resize(size);
    return stream;
}

TEST(Boot, TheKernelArrivesWithTheFirstStagesRegisters) {
    const Bytes kernel = sample_kernel(100'001);
    const Bytes stream = compress(kernel);
    // The defaults; then a load address above the link address and aligned to no more than 4
    // bytes, with the kernel elsewhere; then another UART base and register spacing.
    const std::array<Settings, 3> boards{{
        {},
        {.load_address = 0x83000004, .kernel_load_address = 0x80400000},
        {.load_address = 0x80100000, .uart_base = 0xBF000900, .uart_stride = 8},
    }};
    for (const Settings& settings : boards) {
        const Boot boot(stream, settings);
        const uint32_t entry = settings.kernel_load_address;
        boot.expect_kernel(kernel);
        // 100,001 bytes from the start of a 32-byte line fill 3125 lines and one byte of another,
        // hence 3126.
        EXPECT_EQ(boot.operations, cache_pass(entry, 3126));
        EXPECT_THAT(boot.bss_record(),
                    ElementsAre(stream.size() - header_size, boot.at("payload_start") + header_size,
                                1, 2, 2, boot.at("stack_top"), kernel.size(), entry));

        // a0 to a3, s0 to s7, k0, k1, gp and fp
        for (const int number : {4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23, 26, 27, 28, 30}) {
            // Unicorn numbers the general registers in order from UC_MIPS_REG_0, so the hardware
            // number serves as an offset.
            const int name = UC_MIPS_REG_0 + number;
            EXPECT_EQ(boot.board.get(name), first_stage_value(name)) << '$' << number;
        }
        EXPECT_EQ(boot.board.get(UC_MIPS_REG_T9), entry);
        EXPECT_EQ(boot.board.get(UC_MIPS_REG_SP), boot.at("stack_top") - 16);
        // A MIPS call returns to its own address plus 8, so this one was made at offset 0x3C of
        // the image as first loaded, not of the copy at the link address.
        EXPECT_EQ(boot.board.get(UC_MIPS_REG_RA), settings.load_address + 0x44);
        EXPECT_EQ(boot.board.get(UC_MIPS_REG_CP0_STATUS), 0x10400000);
    }
}

TEST(Boot, TheCachePassCoversJustTheLinesOfTheStatedSize) {
    struct Case {
        uint32_t offset, size, lines;
    };
    // Lines are counted from the aligned address below the start. At offset 28, 4 bytes end at 31
    // and touch one line, while 5 bytes end at 32 and touch two.
    const std::vector<Case> cases{
        {0, 0, 0},  {0, 1, 1},     {0, 32, 1},
        {0, 33, 2}, {0, 1200, 38}, {4, 0, 0},
        {28, 4, 1}, {28, 5, 2},    {0, largest_kernel, largest_kernel / 32},
    };
    for (const auto [offset, size, lines] : cases) {
        SCOPED_TRACE(fmt::format("{} bytes at offset {}", size, offset));
        // The marker comes before any data, so even the largest stated size needs no decoding. No
        // kernel byte is written, yet the cache pass must follow the stated size.
        const Boot boot(StreamWriter().marker().finish(size),
                        {.kernel_load_address = default_address + offset});
        boot.expect_kernel({});
        EXPECT_EQ(boot.operations, cache_pass(default_address, lines));
    }
}

TEST(Boot, AKernelThatWouldReachTheLoaderHaltsBeforeAByteIsDecoded) {
    // From 0x81FFFF00 there are 256 bytes up to the link address, so 257 is the first size
    // refused. The same limit is met exactly by the kernel at the end of this test.
    const std::vector<std::pair<uint32_t, uint64_t>> cases{
        {default_address, largest_kernel + 1},
        {default_address, UINT64_MAX},
        {0x81FFFF00, 257},
    };
    for (const auto& [address, size] : cases) {
        const Boot boot(StreamWriter().literals("abc").finish(size),
                        {.kernel_load_address = address});
        // The message shows the low 32 bits of the size, so UINT64_MAX prints as 4294967295.
        boot.expect_halt(fmt::format("Kernel too large: {} bytes, limit {}!\n", size & UINT32_MAX,
                                     link_address - address));
        EXPECT_EQ(boot.kernel_bytes_written, 0);
    }
    const Bytes kernel = sample_kernel(256);
    Boot(compress(kernel), {.kernel_load_address = 0x81FFFF00}).expect_kernel(kernel);
}

TEST(Boot, EveryKindOfPropertiesByteDecodes) {
    struct Case {
        uint8_t properties, lc, lp, pb;
    };
    // The byte is (pb * 5 + lp) * 9 + lc: 224 is (4 * 5 + 4) * 9 + 8, the largest of them.
    const std::vector<Case> cases{{0, 0, 0, 0},  {8, 8, 0, 0},  {9, 0, 1, 0},  {44, 8, 4, 0},
                                  {45, 0, 0, 1}, {93, 3, 0, 2}, {224, 8, 4, 4}};
    for (const auto [properties, lc, lp, pb] : cases) {
        SCOPED_TRACE(int{properties});
        StreamWriter writer(properties);
        // After 17 literals the match copies "a boa" from 8 back. Two more literals bring the
        // output to 24 bytes; both repeats reuse distance 8, the first giving the space at index
        // 16 and the second "a " from index 17, 27 bytes in all.
        writer.literals("a board, a boat, ").match(8, 5).literals("\xFF\xFE").repeat(1).repeat(2);
        const Boot boot(writer.finish(27), in_place);
        boot.expect_kernel(bytes_of("a board, a boat, a boa\xFF\xFE a "));
        const auto record = boot.bss_record();
        EXPECT_THAT(std::span(record).subspan(2, 3), ElementsAre(lc, lp, pb));
    }
}

TEST(Boot, BadPropertiesHaltOnceTheWholeHeaderIsRead) {
    const Bytes stream = compress(sample_kernel(100));
    for (const uint8_t properties : Bytes{225, 255}) {
        const Boot boot(with_byte(stream, 0, properties));
        boot.expect_halt("Incorrect LZMA stream properties!\n");
        // Size and address are already recorded, while lc, lp, pb and the cells' address are still
        // zero: the header is read to its end before its first byte is judged.
        EXPECT_THAT(boot.bss_record(),
                    ElementsAre(stream.size() - header_size, boot.at("payload_start") + header_size,
                                0, 0, 0, 0, 100, default_address));
    }
}

TEST(Boot, OddButSoundStreamsReachTheKernel) {
    const auto abc = [] { return StreamWriter().literals("abc"); };
    const Bytes plain = abc().finish(3);
    const Bytes marked = abc().marker().finish(103);
    Bytes followed = plain;
    followed.resize(100, 0xFF);
    const std::string far = "abc" + std::string(5000, '.');

    struct Case {
        std::string what;
        Bytes stream;
        std::string kernel;
    };
    // The stated size cuts even a match short: three literals and a match of 273 stop at 8 bytes,
    // "abcabcab". A marker ends the output earlier. The stated dictionary size sets no limit on
    // distances, so 5003 back works with a dictionary of 0.
    const std::vector<Case> cases{
        {"a first range-coder byte that is not 0", with_byte(plain, header_size, 0xFF), "abc"},
        {"a size with a high half", abc().finish(0xFFFFFFFF'00000003), "abc"},
        {"the largest dictionary", abc().finish(3, UINT32_MAX), "abc"},
        {"input left over", followed, "abc"},
        {"a size below the data", abc().finish(2), "ab"},
        {"a size inside a match", abc().match(3, 273).finish(8), "abcabcab"},
        {"a size of 0, with five data bytes", StreamWriter().finish(0), ""},
        {"a match back to the first byte", abc().match(3, 2).finish(5), "abcab"},
        {"a match beyond the dictionary",
         StreamWriter().literals(far).match(5003, 3).finish(5006, 0), far + "abc"},
        {"an early marker", marked, "abc"},
        {"a marker of another length", abc().marker(273).finish(103), "abc"},
        {"a marker that leaves the range coder non-zero",
         with_byte(marked, marked.size() - 1, marked.back() + 1), "abc"},
        {"a marker after the stated size", abc().marker().finish(3), "abc"},
        {"a bad match after the stated size", abc().match(9, 2).finish(3), "abc"},
    };
    for (const auto& [what, stream, kernel] : cases) {
        SCOPED_TRACE(what);
        Boot(stream, in_place).expect_kernel(bytes_of(kernel));
    }
}

TEST(Boot, ACopyFromBeforeTheKernelHaltsWithoutWritingIt) {
    struct Case {
        std::string what;
        StreamWriter packets;
        size_t written;
    };
    // `written` is what was stored before the bad packet. After "abc" a distance of 4 would read
    // the byte before the kernel, so 3 bytes stand and none follows.
    std::vector<Case> cases{
        {"a match first", StreamWriter().match(1, 2), 0},
        {"a repeat first", StreamWriter().repeat(2), 0},
        {"a one-byte repeat first", StreamWriter().repeat(1), 0},
        {"one byte too far", StreamWriter().literals("abc").match(4, 2), 3},
        {"one short of a marker", StreamWriter().literals("abc").match(UINT32_MAX, 2), 3},
    };
    for (auto& [what, packets, written] : cases) {
        SCOPED_TRACE(what);
        // Sound packets and a marker follow the bad one, so a loader that skipped it would go on
        // to enter the kernel instead of halting.
        const Boot boot(packets.literals("more").marker().finish(100), in_place);
        boot.expect_halt(data_error);
        EXPECT_EQ(boot.kernel_bytes_written, written);
    }
}

TEST(Boot, ATruncatedPayloadHaltsBeforeAnyCacheOperation) {
    const std::array streams{
        StreamWriter().finish(0),
        StreamWriter().literals("abc").marker().finish(100),
        compress(sample_kernel(150)),
    };
    for (const Bytes& stream : streams) {
        // Takes each proper prefix, from nothing to one byte short. Even a stated size of 0 needs
        // its five range-coder bytes.
        for (size_t size = 0; size < stream.size(); ++size) {
            SCOPED_TRACE(fmt::format("{} bytes of {}", size, stream.size()));
            Boot(cut_to(stream, size), in_place).expect_halt(data_error);
        }
    }
}

TEST(Boot, ADamagedPayloadEndsInTheKernelOrInTheHaltMessage) {
    const Bytes sound = compress(sample_kernel(5000));
    // The standard fixes this generator's sequence for a given seed, so a round named in a failure
    // can be repeated.
    std::mt19937 random(3);
    std::map<Ending, int> endings;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // A cut stream has from 20 bytes to one less than the sound one. As `near` is at most 19,
        // both places counted from the ends stay inside it.
        Bytes stream =
            cut_to(sound, round % 4 == 0 ? 20 + random() % (sound.size() - 20) : sound.size());
        // Damage anywhere mostly ends alike, so the header and the last packets get their share.
        const size_t near = random() % 20;
        const std::array places{near, stream.size() - 1 - near, random() % stream.size()};
        // Flips a single bit: % binds tighter than <<, so the shift is 0 to 7.
        stream[places[random() % places.size()]] ^= static_cast<uint8_t>(1 << random() % 8);

        const Boot boot(stream, in_place);
        ++endings[boot.ending];
        const bool entered = boot.ending == Ending::kernel_entered;
        EXPECT_THAT(boot.board.uart().output(), EndsWith(on_the_wire(entered ? "...\n\n" : halt)));
    }
    // Both endings must have occurred, and no fault, breakpoint or spent budget among the 300
    // rounds.
    EXPECT_THAT(endings,
                ElementsAre(testing::Key(Ending::kernel_entered), testing::Key(Ending::halted)));
}

}  // namespace
