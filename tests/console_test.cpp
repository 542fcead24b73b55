// The console's functions, called one at a time in the linked loader.
#include "tests/support.h"

namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using Words = std::vector<uint32_t>;

// Printed when a run or field exceeds its limit; the loader then stops instead of returning. Its
// 24 characters also appear as a length in the sink test.
const std::string fatal = "fatal error in lp_Print!";

class Console : public testing::Test {
protected:
    // `returned` tells whether the function came back to its caller, `sent` is the UART output of
    // this call alone, and `sink_lengths` has the length passed at each stop at console_write.
    struct Call {
        bool returned;
        std::string sent;
        Words sink_lengths;
    };

    Console() {
        // Start-up is never run, so the image goes straight to its link address, where its code
        // expects to be.
        load_raw(board, image_.bytes, link_address);
        board.set_instruction_budget(100'000'000);
    }

    uint32_t place(ByteView bytes) {
        const uint32_t address = free_;
        board.write(address, bytes);
        // Rounds up to a whole word, so 5 bytes take 8 and the next item stays aligned. Space is
        // never reused; each test has its own board.
        free_ += static_cast<uint32_t>(bytes.size() + 3) / 4 * 4;
        return address;
    }

    // Characters after an embedded zero are kept, which lets tests place text beyond a terminator.
    uint32_t text(const std::string& characters) { return place(bytes_of(characters + '\0')); }

    Call call(const std::string& function, Words arguments) {
        // By the o32 convention: the first four in registers, all with a place on the stack.
        arguments.resize(8);
        // Room for the eight argument words, 4 bytes each.
        const uint32_t sp = address_in(image_, "stack_top") - 32;
        // Skips 16 bytes in both places: the first four arguments have reserved stack slots, but
        // their values travel in registers.
        board.write(sp + 16, in_memory(arguments).subspan(16));
        for (size_t i = 0; i < 4; ++i) {
            board.set(UC_MIPS_REG_A0 + static_cast<int>(i), arguments[i]);
        }
        // The function returns into this loop, which the board reports as halted. A fatal stop
        // ends as halted too, so the program counter is what tells the two apart.
        const uint32_t endless_loop = place(in_memory(std::array{spin, nop}));
        board.set(UC_MIPS_REG_SP, sp);
        board.set(UC_MIPS_REG_RA, endless_loop);
        board.set(UC_MIPS_REG_PC, address_in(image_, function));

        const size_t sent_before = board.uart().output().size();
        Words sink_lengths;
        Ending ending{};
        // Each breakpoint is the entry of console_write, where the arguments are still in their
        // registers; the next run carries on from there.
        while ((ending = board.run(address_in(image_, "console_write"))) == Ending::breakpoint) {
            EXPECT_EQ(board.get(UC_MIPS_REG_A0), 0);
            sink_lengths.push_back(board.get(UC_MIPS_REG_A2));
        }
        EXPECT_EQ(ending, Ending::halted) << board.fault();
        return {board.get(UC_MIPS_REG_PC) == endless_loop,
                board.uart().output().substr(sent_before), sink_lengths};
    }

    Call print(const std::string& format, Words arguments) {
        arguments.insert(arguments.begin(), text(format));
        return call("console_printf", arguments);
    }

    struct Printed {
        std::string format;
        Words arguments;
        std::string output;
    };

    // An output that ends in the fatal message must not return, and any other must.
    void expect_printed(const std::vector<Printed>& cases) {
        for (const auto& [format, arguments, output] : cases) {
            const Call printed = print(format, arguments);
            EXPECT_EQ(printed.sent, output) << format;
            EXPECT_EQ(printed.returned, !output.ends_with(fatal)) << format;
        }
    }

    Board board;

private:
    Program image_ = link_image(loader, {}, {});
    uint32_t free_ = default_address + 0x1000;
};

// Two's complement by unsigned wrap-around: minus(1) is 0xFFFFFFFF.
constexpr uint32_t minus(uint32_t value) {
    return 0 - value;
}

TEST_F(Console, TheUartIsAwaitedBeforeAndAfterEachCharacter) {
    // The first byte has its top bit set and reaches the UART sign-extended, as ffffff8a.
    call("console_write", {0, text("\x8A\n"), 2});

    std::string accesses;
    for (const auto [is_store, value] : board.uart().accesses()) {
        const bool empty = (value & Uart::transmitter_empty) != 0;
        accesses += is_store ? fmt::format("[{:08x}] ", value) : empty ? "empty " : "busy ";
    }
    // After a store the UART reads busy twice and then empty, which ends the wait after that
    // character. The next character starts with a wait of its own, hence the second "empty" in a
    // row.
    EXPECT_EQ(accesses,
              "busy busy empty [ffffff8a] busy busy empty "
              "empty [0000000a] busy busy empty "
              "empty [0000000d] busy busy empty ");
}

TEST_F(Console, EveryByteGoesOutWithACarriageReturnAfterEachLineFeed) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"A", "A"},       {"\n", "\n\r"},     {"\r", "\r"},           {"\n\n", "\n\r\n\r"},
        {"\0A"s, "\0A"s}, {"\0\0"s, "\0\0"s}, {"a\r\nb", "a\r\n\rb"},
    };
    for (const auto& [given, sent] : cases) {
        const auto length = static_cast<uint32_t>(given.size());
        // The length decides where the text ends, not a zero byte, so "beyond" must not be sent.
        // The first argument has no effect.
        EXPECT_EQ(call("console_write", {0xDEAD, text(given + "beyond"), length}).sent, sent);
    }
}

TEST_F(Console, TheEndMarkerAndEmptyTextsLeaveTheUartAlone) {
    // Reading text here would be a fault, so returning shows that a length of zero, or negative
    // when signed, is settled before the text is touched.
    const uint32_t outside_ram = 0x90000000;
    for (const uint32_t length : {0U, minus(1), 0x80000000}) {
        EXPECT_TRUE(call("console_write", {0, outside_ram, length}).returned);
    }
    // A single zero byte with length 1 is the end marker and sends nothing, while zero bytes in a
    // longer run are sent.
    EXPECT_TRUE(call("console_write", {0, text(""), 1}).returned);
    EXPECT_TRUE(board.uart().accesses().empty());
}

TEST_F(Console, ANumberFieldFillsJustItsOwnBytes) {
    struct Case {
        uint32_t value, base, negative, width, left_adjust, pad_char, upper_case;
        std::string field;
    };
    // Zero padding goes between sign and digits, "-0042", but any other pad character goes before
    // the sign, "**-42". Flags count as set when any bit is, so 0x100 works, while the pad
    // character is cut to its low byte, 0x130 to '0'. Negative widths pad nothing.
    const std::vector<Case> cases{
        {0, 10, 0, 0, 0, ' ', 0, "0"},
        {0, 10, 0, 3, 0, '0', 0, "000"},
        {0, 10, 1, 0, 0, ' ', 0, "-0"},
        {42, 10, 1, 5, 0, ' ', 0, "  -42"},
        {42, 10, 1, 5, 0, '0', 0, "-0042"},
        {42, 10, 1, 5, 0, '*', 0, "**-42"},
        {42, 10, 1, 5, 1, '0', 0, "-42  "},
        {42, 10, 1, 3, 0, '0', 0, "-42"},
        {1, 10, 1, 3, 0, '0', 0, "-01"},
        {12345, 10, 0, 2, 0, ' ', 0, "12345"},
        {7, 10, 1, minus(5), 0, '0', 0, "-7"},
        {7, 10, 1, 0x80000000, 0, '0', 0, "-7"},
        {0x826AC2F9, 16, 0, 0, 0, ' ', 0, "826ac2f9"},
        {0xABC, 16, 0x100, 6, 0, 0x130, 0x100, "-00ABC"},
        {0xABC, 16, 0, 6, 0x100, '*', 0, "abc   "},
        {0xFFFFFFFF, 2, 1, 0, 0, ' ', 0, '-' + std::string(32, '1')},
        {0x80000000, 2, 0, 34, 0, '0', 0, "001" + std::string(31, '0')},
        {42, 8, 0, 256, 0, ' ', 0, std::string(254, ' ') + "52"},
    };
    for (const Case& c : cases) {
        // The field starts one byte into a row of '#', so a neighbour on either side reveals a
        // stray write, including a terminating zero.
        const uint32_t buffer = text(std::string(300, '#')) + 1;
        call("format_number", {buffer, c.value, c.base, c.negative, c.width, c.left_adjust,
                               c.pad_char, c.upper_case});
        const ByteView around = board.read(buffer - 1, c.field.size() + 2);
        EXPECT_EQ(std::string(around.begin(), around.end()), '#' + c.field + '#');
        EXPECT_EQ(board.get(UC_MIPS_REG_V0), c.field.size()) << c.field;
    }
}

TEST_F(Console, EachConversionPrintsItsWord) {
    const uint32_t ab = text("ab");
    // %c takes the low byte, so 0x141 prints A. With %c a zero word prints nothing, being taken as
    // the end marker, but with %3c it goes out after two spaces. Zero padding has no effect on %c
    // and %s, and a percent sign inside a %s argument is plain text.
    expect_printed({
        {"%b %o %O", {5, minus(1), 8}, "101 37777777777 10"},
        {"%d %D %d %d", {0x80000000, minus(1), 0x7FFFFFFF, 0}, "-2147483648 -1 2147483647 0"},
        {"%u %U", {minus(1), 0x80000000}, "4294967295 2147483648"},
        {"%x %X %08x", {0xFFFFFABC, 0xABC, 0xABC}, "fffffabc ABC 00000abc"},
        {"%5d|%05d|%-05d|", {minus(42), minus(42), minus(42)}, "  -42|-0042|-42  |"},
        {"%c|%03c|%-3c|%0c|%.3c", {0x141, 'A', 'A', 'A', 'A'}, "A|  A|A  |A|A"},
        {"%c|%3c", {0, 0}, "|  \0"s},
        {"%s|%5s|%-5s|%05s|%1s|%.1s", {ab, ab, ab, ab, ab, ab}, "ab|   ab|ab   |   ab|ab|ab"},
        {"%s|%3s", {text(""), text("")}, "|   "},
        {"%s\n", {text("50%d\n")}, "50%d\n\r\n\r"},
    });
}

TEST_F(Console, FlagsCountOnlyInTheirPlace) {
    // An unknown conversion prints its own letter and uses up no argument, so the final %d still
    // gets 42. Widths wrap at 32 bits: 4294967301 is 2^32 + 5 and pads to 5. The '5' is written
    // \x35 because a digit after \xFF would join the escape.
    expect_printed({
        {"%l-5d|%005d|%ld", {42, 7, 1}, "42   |00007|1"},
        {"%8.3x|%.x|%0.5d", {0xABC, 0xABC, 42}, "     abc|abc|42"},
        {"%0-5d %--5d %-ld %lld %-l5d %d", {42}, "-5d -5d ld ld l5d 42"},
        {"%% %5q %+d %i%p%B%C%S%*%#% %d", {42}, "% q +d ipBCS*# 42"},
        {"\x80\xFF%d\xFE%\x80", {5}, "\x80\xFF\x35\xFE\x80"},
        {"%4294967301d|%4294967296d", {65, 65}, "   65|65"},
    });
    // Each format ends in mid-conversion with more text behind its zero byte, so a parser that
    // stepped over the terminator would print "beyond".
    for (const std::string unfinished : {"%", "%-", "%5", "%.", "%l", "%0", "%-05.3"}) {
        EXPECT_EQ(print("a" + unfinished + "\0beyond"s, {}).sent, "a") << unfinished;
    }
}

TEST_F(Console, TheSinkGetsEachRunAndFieldOnceAndThenTheEndMarker) {
    // 19 for the text before the number, 8 digits, 5 for the dots and line feeds, then the end
    // marker of length 1.
    EXPECT_THAT(print("Starting kernel at %08x...\n\n", {1}).sink_lengths,
                ElementsAre(19, 8, 5, 1));
    EXPECT_THAT(print("", {}).sink_lengths, ElementsAre(0, 1));
    EXPECT_THAT(print("%%", {}).sink_lengths, ElementsAre(0, 1, 0, 1));
    EXPECT_THAT(print("%s", {text("")}).sink_lengths, ElementsAre(0, 0, 0, 1));
    EXPECT_THAT(print("%d%", {5}).sink_lengths, ElementsAre(0, 1, 0, 0, 1));
    // The bracket is sent first, then the 24 characters of the fatal message, and no end marker,
    // since printing never finishes.
    EXPECT_THAT(print("[%257d]", {5}).sink_lengths, ElementsAre(1, 24));
}

TEST_F(Console, TheBoardStopsAt257CharactersAndNotAt256) {
    const std::string full(256, 'x');
    const std::string gap(254, ' ');
    const uint32_t ab = text("ab");
    // The limit applies to each literal run and each field by itself, so 256 + 1 + 256 characters
    // pass. What came before an oversized run is already sent when the fatal message appears. A
    // width never shortens a string, and 4294967552 wraps to 256.
    expect_printed({
        {full + "%d" + full, {7}, full + '7' + full},
        {full + "%d" + full + 'x', {7}, full + '7' + fatal},
        {"%256d%-256d", {42, 42}, gap + "4242" + gap},
        {"%256c%-256c", {'a', 'b'}, gap + " ab " + gap},
        {"%256s%-256s", {ab, ab}, gap + "abab" + gap},
        {"%4294967552d", {42}, gap + "42"},
        {"%255s", {text(full)}, full},
        {"%s", {text(full + 'x')}, fatal},
    });
    // 4294967553 wraps to 257, and a minus sign doesn't exempt a width from the limit.
    for (const std::string width : {"257", "-257", "2147483648", "4294967295", "4294967553"}) {
        for (const char conversion : {'d', 'c', 's'}) {
            // One argument serves all three conversions; it has to be the address of a text
            // because %s reads through it.
            expect_printed({{"[%" + width + conversion + ']', {ab}, '[' + fatal}});
        }
    }
}

}  // namespace
