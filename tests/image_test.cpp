// The linker script's memory map, what the image holds, and its ELF wrapping.
#include <regex>
#include <sstream>

#include "boot/package/limits.h"
#include "boot/package/stream.h"
#include "tests/support.h"

namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

class Image : public WithFiles {
protected:
    // Links the real script over a stand-in with 5,376 bytes of code and 281 of messages.
    Program link_stand_in(size_t payload_size, size_t bss_size = 32,
                          const std::string& extra = "") const {
        // 5,376 + 281 = 5,657 bytes, padded to 5,660 (0x161C) before the payload. The R flag asks
        // the linker to keep a section that nothing refers to, as is the case with the texts and
        // the record here.
        const std::string source = fmt::format(R"(
            .section .startup, "ax"; .globl startup; startup: .space 5376
            .section .rodata, "aR"; .space 281
            .section .bss.record, "awR", @nobits; .space {}
            {}
        )",
                                               bss_size, extra);
        const fs::path object = path("stand-in.o");
        const auto assembled =
            shell(fmt::format(CROSS_PREFIX "as {} -o {}",
                              put("stand-in.s", bytes_of(source)).string(), object.string()));
        // shell() folds the assembler's errors into its output, so even a warning fails here.
        EXPECT_EQ(assembled.output, "");
        return link_image({loader.script, object}, {}, Bytes(payload_size));
    }
};

TEST_F(Image, EveryAddressFollowsFromTheLengths) {
    const Program image = link_stand_in(6'990'987);
    // Offsets from the link address: 0x161C plus 6,990,987 puts image_end at 0x6AC2A7; 512 KiB
    // more, rounded up to 32, puts bss_start at 0x72C2C0; the 32-byte record and 8 KiB of stack
    // lead to stack_top at 0x72E2E0.
    const std::map<std::string, uint32_t> expected{
        {"startup", 0x82000000},   {"payload_start", 0x8200161C},     {"image_end", 0x826AC2A7},
        {"bss_start", 0x8272C2C0}, {"reserved_area", 0x826AC2A7},     {"bss_end", 0x8272C2E0},
        {"stack_top", 0x8272E2E0}, {"probability_array", 0x8272E2E0},
    };
    EXPECT_THAT(image.symbols, testing::IsSupersetOf(expected));
    EXPECT_EQ(image.bytes.size(), 6'996'647);
    // 4,096 bytes before the image, the image rounded up to 6,996,648, and 412 bytes of tables.
    EXPECT_EQ(wrap_in_elf(image.bytes, default_address).size(), 7'001'156);
    // Counted from 0x80000000, this is 31,960 bytes past probability_array.
    EXPECT_EQ(ram_needed(image, {}), 0x02735FB8);

    // Payloads that end the image on a cache line, and one byte past it.
    for (const auto& [payload_size, reserved] : std::map<size_t, int>{{4, 524'288}, {5, 524'319}}) {
        // 5,660 + 4 = 5,664 is 177 lines of 32 bytes, so the gap is exactly 512 KiB; one byte more
        // costs 31 of rounding.
        const auto symbols = link_stand_in(payload_size).symbols;
        EXPECT_EQ(symbols.at("bss_start") - symbols.at("image_end"), reserved);
    }
}

TEST_F(Image, TheLayoutIsAcceptedUpToEachLimitAndNoFurther) {
    const Program image = link_stand_in(6'990'987);
    struct Case {
        uint32_t Settings::*setting;
        uint32_t accepted;
        uint32_t refused;
    };
    // bss_start lies 0x72C2C0 past the link address, so an image loaded at 0x818D3D40 ends just
    // where its copy begins, and one word higher overlaps it. The link address itself is fine, as
    // nothing moves, while a word to either side is refused. Above, the first free address is
    // bss_end. The last row is the ram_needed() value from the test before, then one word less.
    const std::vector<Case> cases{
        {&Settings::load_address, 0x818D3D40, 0x818D3D44},
        {&Settings::load_address, 0x82000000, 0x81FFFFFC},
        {&Settings::load_address, 0x82000000, 0x82000004},
        {&Settings::load_address, 0x8272C2E0, 0x8272C2DC},
        {&Settings::load_address, 0x838D3D40, 0x838D3D44},  // the copy's source meets RAM's end
        {&Settings::ram_size, 0x02735FB8, 0x02735FB4},
    };
    for (const auto& [setting, accepted, refused] : cases) {
        Settings settings;
        settings.*setting = accepted;
        EXPECT_NO_THROW(check_layout(image, settings)) << std::hex << accepted;
        settings.*setting = refused;
        EXPECT_THROW(check_layout(image, settings), std::runtime_error) << std::hex << refused;
    }
}

TEST_F(Image, TheLinkRefusesStateOutsideTheRecord) {
    struct Case {
        size_t bss_size;
        std::string extra;
        std::string complaint;
    };
    // The record must be exactly 32 bytes, so a word less and a word more both fail. The other
    // rows each add one section to an otherwise valid object, which ties the complaint to that
    // section.
    const std::vector<Case> cases{
        {28, "", "eight-word record"},
        {36, "", "eight-word record"},
        {32, R"(.section .data.count, "awR"; .word 1)", "no writable data"},
        {32, R"(.section .init_array, "aw"; .word startup)", "no static constructors"},
        {32, R"(.section .elsewhere, "awR"; .word 1)", "orphan section"},
    };
    for (const Case& c : cases) {
        // The capture works on the file descriptor, so it also collects what a child process
        // prints. googletest allows one capture at a time, so each round has to end its own.
        testing::internal::CaptureStderr();
        EXPECT_THROW(link_stand_in(100, c.bss_size, c.extra), std::runtime_error);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.complaint));
    }
}

TEST_F(Image, OnlyACompleteStreamOfTheKernelIsAccepted) {
    const Bytes kernel = sample_kernel(5000);
    // In the header checked below, 0x6D is 2 * 45 + 2 * 9 + 1, the bytes 00 00 20 00 are 2 MiB,
    // and 88 13 is 0x1388 = 5,000, low byte first.
    const Bytes stream = compress(kernel);
    // Properties, a dictionary that covers the kernel, and the exact size.
    EXPECT_TRUE(same_bytes(ByteView(stream).first(header_size),
                           Bytes{0x6D, 0, 0x20, 0, 0, 0x88, 0x13, 0, 0, 0, 0, 0, 0}));
    EXPECT_NO_THROW(check_payload(link_image(loader, {}, stream), kernel));

    Bytes followed = stream;
    followed.push_back(0);
    // One byte short, one byte too many, other data of the same length, and the kernel without its
    // last byte. The last two are complete streams, so only a comparison with the kernel can
    // reject them.
    const std::array wrong{Bytes(stream.begin(), stream.end() - 1), followed, compress(noise(5000)),
                           compress(ByteView(kernel).first(4999))};
    for (const Bytes& payload : wrong) {
        EXPECT_THAT([&] { check_payload(link_image(loader, {}, payload), kernel); },
                    ThrowsMessage<std::runtime_error>(HasSubstr("does not decode")));
    }
}

TEST_F(Image, TheLoaderIsInstructionsThenTextsAndStaysSmall) {
    const Program image = link_image(loader, {}, {});
    const ByteView own = image.bytes;
    const size_t code_size = address_in(image, "messages_start") - link_address;
    EXPECT_LE(own.size(), 10'752);

    // objdump prints .word for a word it cannot decode, so stray data among the code would show.
    // Finding ehb also proves that the listing is not empty, which would pass the .word check by
    // itself.
    const auto listing = shell(CROSS_PREFIX "objdump -D -b binary -m mips:isa32r2 -EL " +
                               put("code", own.first(code_size)).string());
    EXPECT_THAT(listing.output, HasSubstr("\tehb"));
    EXPECT_THAT(listing.output, testing::Not(HasSubstr("\t.word")));

    // Each text starts on a word and is followed by zeros up to the next one.
    std::vector<std::string> texts;
    for (size_t offset = code_size; offset < own.size();) {
        const std::string& text = texts.emplace_back(reinterpret_cast<const char*>(&own[offset]));
        // From 1 to 4 zeros, the terminator included: 5 characters take 3, 8 take 4, and an empty
        // text takes a whole word.
        const size_t padding = 4 - text.size() % 4;
        EXPECT_TRUE(same_bytes(own.subspan(offset + text.size(), padding), Bytes(padding)));
        offset += text.size() + padding;
    }
    EXPECT_THAT(texts, testing::Each(testing::MatchesRegex("[\n -~]*")));
    // A spare word of zeros between two texts would be read as one more empty text, which the
    // exact count catches.
    EXPECT_THAT(texts, testing::Contains("").Times(1));
}

TEST_F(Image, ReadelfAgreesWithTheWrappingAtEveryLength) {
    for (const size_t size : {1000U, 1001U, 1002U, 1003U}) {
        const Bytes image = noise(size);
        const Bytes elf = wrap_in_elf(image, default_address);
        // The four sizes cover each remainder modulo 4: 1,000 needs no padding, and the others all
        // end at 1,004.
        const size_t tables = 0x1000 + (size + 3) / 4 * 4;

        // The file header (52 bytes) and one program header (32) fill the first 0x54 bytes, which
        // readelf checks below. Zeros follow up to the image at 0x1000.
        Bytes body(0x1000 - 0x54);
        body.insert(body.end(), image.begin(), image.end());
        body.resize(tables - 0x54);
        // 96 bytes for six symbols, 81 and 33 for the two string tables, 2 of padding, and 200 for
        // five section headers.
        ASSERT_EQ(elf.size(), tables + 412);
        EXPECT_TRUE(same_bytes(ByteView(elf).subspan(0x54, body.size()), body));
        const char names[] =
            "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0"
            "\0.symtab\0.strtab\0.shstrtab\0.text\0\0\0";
        EXPECT_TRUE(same_bytes(ByteView(elf).subspan(tables + 96, 116), bytes_of({names, 116})));

        const auto result = shell(CROSS_PREFIX "readelf -aW " + put("elf", elf).string());
        // Drops spaces before a line end and shrinks other runs to one space, so column widths do
        // not matter. The group that took no part in a match adds nothing.
        const std::string report =
            std::regex_replace(result.output, std::regex(" +(\n)| *( )"), "$1$2");
        EXPECT_EQ(result.status, 0);
        // readelf can warn and still exit with 0, so the status alone is not enough.
        EXPECT_THAT(report, testing::Not(HasSubstr("readelf:")));
        std::istringstream expected(fmt::format(
            R"(Magic: 7f 45 4c 46 01 01 01 00 00 00 00 00 00 00 00 00
Type: EXEC (Executable file)
Machine: MIPS R3000
Version: 0x1
Entry point address: 0x80001000
Start of program headers: 52 (bytes into file)
Start of section headers: {headers} (bytes into file)
Flags: 0x0
Size of this header: 52 (bytes)
Size of program headers: 32 (bytes)
Number of program headers: 1
Size of section headers: 40 (bytes)
Number of section headers: 5
Section header string table index: 4
[ 0] NULL 00000000 000000 000000 00 0 0 0
[ 1] .text PROGBITS 80001000 001000 {size:06x} 00 AX 0 0 1
[ 2] .symtab SYMTAB 00000000 {symtab:06x} 000060 10 3 2 4
[ 3] .strtab STRTAB 00000000 {strtab:06x} 000051 00 0 0 1
[ 4] .shstrtab STRTAB 00000000 {shstrtab:06x} 000021 00 0 0 1
LOAD 0x001000 0x80001000 0x80001000 0x{size:05x} 0x{size:05x} R E 0x1000
0: 00000000 0 NOTYPE LOCAL DEFAULT UND
1: 80001000 0 SECTION LOCAL DEFAULT 1 .text
2: 80001000 0 NOTYPE GLOBAL DEFAULT 1 startup
3: {size:08x} 0 NOTYPE GLOBAL DEFAULT ABS _binary_loader_bin_size
4: 80001000 0 NOTYPE GLOBAL DEFAULT 1 _binary_loader_bin_start
5: {end:08x} 0 NOTYPE GLOBAL DEFAULT 1 _binary_loader_bin_end)",
            fmt::arg("size", size), fmt::arg("end", default_address + size),
            fmt::arg("symtab", tables), fmt::arg("strtab", tables + 96),
            fmt::arg("shstrtab", tables + 177), fmt::arg("headers", tables + 212)));
        for (std::string line; std::getline(expected, line);) {
            // The newline pins the end of the line, so an extra trailing field fails too.
            EXPECT_THAT(report, HasSubstr(' ' + line + '\n'));
        }
    }
}

}  // namespace
