/*
 * Converts between ELF files and raw memory images. Reading takes the one loadable segment and the
 * symbols out of a linked program, with each access bounds-checked by slice. Writing grows a
 * single buffer: sections are appended first, then the table of their headers, and the headers at
 * the front are copied in last, when the offsets they hold are known.
 */
#include "boot/package/elf_file.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>

#include "boot/package/error.h"

static_assert(std::endian::native == std::endian::little, "ELF records are copied as they stand");

namespace {

// Where the image starts in the written file. The ELF header and the program header, 84 bytes
// together, lie in the space before it.
constexpr uint32_t segment_offset = 0x1000;

// The values are positions in the section header table. ELF reserves position 0 for a null
// section, so text starts at 1 and section_count, 5, includes the null one.
enum SectionIndex : Elf32_Half { text = 1, symtab, strtab, shstrtab, section_count };

// A size of 0 checks the offset alone and gives an empty view there, which read_symbols uses to
// find where a name starts.
ByteView slice(ByteView file, size_t offset, size_t size) {
    if (offset + size > file.size()) {
        fail("the ELF file is cut short: {} bytes of at least {}", file.size(), offset + size);
    }
    return file.subspan(offset, size);
}

// Copies the record out, since an offset taken from a file need not be aligned for it. With
// 32-byte records in a table at 0x34, index 2 is read from 0x74.
template <typename Record>
Record read_record(ByteView file, size_t table, size_t index) {
    Record record{};
    const ByteView bytes = slice(file, table + index * sizeof record, sizeof record);
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// If a name occurs more than once, the last value read wins. Symbols without a name share the
// empty key.
std::map<std::string, uint32_t> read_symbols(ByteView file, const Elf32_Ehdr& header) {
    std::map<std::string, uint32_t> symbols;
    for (size_t section = 0; section < header.e_shnum; ++section) {
        const auto table = read_record<Elf32_Shdr>(file, header.e_shoff, section);
        if (table.sh_type != SHT_SYMTAB) {
            continue;
        }
        // In a symbol table's header, sh_link is the index of the section that holds its names.
        const auto strings = read_record<Elf32_Shdr>(file, header.e_shoff, table.sh_link);
        const ByteView names = slice(file, strings.sh_offset, strings.sh_size);
        for (size_t index = 0; index < table.sh_size / sizeof(Elf32_Sym); ++index) {
            const auto symbol = read_record<Elf32_Sym>(file, table.sh_offset, index);
            const auto name = slice(names, symbol.st_name, 0).begin();
            // The name runs to its zero byte, or to the end of the string table if there is none.
            symbols[{name, std::find(name, names.end(), 0)}] = symbol.st_value;
        }
    }
    return symbols;
}

// Appends a table at the next multiple of its entries' alignment, and returns its offset.
template <typename Table>
uint32_t append(Bytes& file, const Table& table) {
    // A file of 0x1003 bytes gets one zero before a table of 4-byte aligned entries, which then
    // starts at 0x1004. Plain bytes and characters need no padding.
    while (file.size() % alignof(typename Table::value_type) != 0) {
        file.push_back(0);
    }
    const auto offset = static_cast<uint32_t>(file.size());
    const auto bytes = std::as_bytes(std::span(table));
    file.resize(offset + bytes.size());
    std::memcpy(&file[offset], bytes.data(), bytes.size());
    return offset;
}

// Adds a name to a string table, and returns its offset there.
uint32_t add_name(std::string& table, const std::string& name) {
    // The table already holds one zero byte when the first name comes: ".symtab" goes to offset 1,
    // and ".strtab" to 9, after seven characters and a zero.
    const auto offset = static_cast<uint32_t>(table.size());
    table += name + '\0';
    return offset;
}

// Appends the image, the symbols and the two string tables, and returns their section headers.
std::array<Elf32_Shdr, section_count> append_sections(Bytes& file, ByteView image,
                                                      uint32_t address) {
    const auto size = static_cast<uint32_t>(image.size());
    // Offset 0 has to be an empty name, because entries without a name refer to it.
    std::string symbol_names(1, '\0');
    const auto global = [&](const std::string& name, uint32_t value, Elf32_Half section) {
        const uint8_t info = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE);
        return Elf32_Sym{add_name(symbol_names, name), value, 0, info, STV_DEFAULT, section};
    };
    // ELF wants local symbols ahead of global ones, and the index of the first global in sh_info.
    // Entries 0 and 1 below are local; a new local symbol must go before the globals and raise
    // this number.
    const uint32_t first_global = 2;
    const std::array symbols{
        Elf32_Sym{},
        Elf32_Sym{0, address, 0, ELF32_ST_INFO(STB_LOCAL, STT_SECTION), STV_DEFAULT, text},
        global("startup", address, text),
        global("_binary_loader_bin_size", size, SHN_ABS),
        global("_binary_loader_bin_start", address, text),
        global("_binary_loader_bin_end", address + size, text),
    };

    // Zeroed, so that entry 0 stays the null section header that ELF requires.
    std::array<Elf32_Shdr, section_count> sections{};
    std::string section_names(1, '\0');
    // Every section name must be added before shstrtab is placed, since place copies the table as
    // it stands then.
    sections[symtab].sh_name = add_name(section_names, ".symtab");
    sections[strtab].sh_name = add_name(section_names, ".strtab");
    sections[shstrtab].sh_name = add_name(section_names, ".shstrtab");
    sections[text].sh_name = add_name(section_names, ".text");

    // The offset comes from append, after any padding, so the size counts only the contents.
    // alignof looks through the reference that decltype gives here, to the element type.
    const auto place = [&](SectionIndex index, uint32_t type, const auto& contents) {
        Elf32_Shdr& section = sections[index];
        section.sh_type = type;
        section.sh_offset = append(file, contents);
        section.sh_size = static_cast<uint32_t>(file.size()) - section.sh_offset;
        section.sh_addralign = alignof(decltype(contents[0]));
    };
    // The image has to be placed first: the file is then exactly segment_offset bytes long, which
    // is the offset that the program header states.
    place(text, SHT_PROGBITS, image);
    place(symtab, SHT_SYMTAB, symbols);
    place(strtab, SHT_STRTAB, symbol_names);
    place(shstrtab, SHT_STRTAB, section_names);

    sections[text].sh_flags = SHF_ALLOC | SHF_EXECINSTR;
    sections[text].sh_addr = address;
    sections[symtab].sh_link = strtab;
    sections[symtab].sh_info = first_global;
    sections[symtab].sh_entsize = sizeof(Elf32_Sym);
    return sections;
}

}  // namespace

Program read_elf(ByteView file) {
    const auto header = read_record<Elf32_Ehdr>(file, 0, 0);
    // A big-endian file is refused here too: its machine number 8 reads as 0x800.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_machine != EM_MIPS ||
        header.e_ident[EI_CLASS] != ELFCLASS32) {
        fail("not an ELF file for 32-bit little-endian MIPS");
    }
    std::vector<Elf32_Phdr> segments;
    for (size_t index = 0; index < header.e_phnum; ++index) {
        const auto segment = read_record<Elf32_Phdr>(file, header.e_phoff, index);
        // A segment without file bytes, such as one that is all BSS, adds nothing to the image and
        // is not counted.
        if (segment.p_type == PT_LOAD && segment.p_filesz != 0) {
            segments.push_back(segment);
        }
    }
    if (segments.size() != 1) {
        fail("the ELF file has {} segments to load, not 1", segments.size());
    }
    // Takes the size in the file, not the size in memory, so a zero-filled tail is left out of the
    // bytes.
    const ByteView bytes = slice(file, segments[0].p_offset, segments[0].p_filesz);
    return {
        .address = segments[0].p_paddr,
        .entry = header.e_entry,
        .bytes = {bytes.begin(), bytes.end()},
        .symbols = read_symbols(file, header),
    };
}

Bytes wrap_in_elf(ByteView image, uint32_t load_address) {
    Bytes file(segment_offset);
    const auto sections = append_sections(file, image, load_address);
    const uint32_t section_table = append(file, sections);

    const Elf32_Ehdr header{
        .e_ident = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, ELFCLASS32, ELFDATA2LSB, EV_CURRENT},
        .e_type = ET_EXEC,
        .e_machine = EM_MIPS,
        .e_version = EV_CURRENT,
        .e_entry = load_address,
        .e_phoff = sizeof(Elf32_Ehdr),
        .e_shoff = section_table,
        .e_flags = 0,
        .e_ehsize = sizeof(Elf32_Ehdr),
        .e_phentsize = sizeof(Elf32_Phdr),
        .e_phnum = 1,
        .e_shentsize = sizeof(Elf32_Shdr),
        .e_shnum = section_count,
        .e_shstrndx = shstrtab,
    };
    // For the alignment, a load address of 0x80001000 gives 0x1000, and 0x80000404 gives 4.
    const Elf32_Phdr segment{
        .p_type = PT_LOAD,
        .p_offset = segment_offset,
        .p_vaddr = load_address,
        .p_paddr = load_address,
        .p_filesz = sections[text].sh_size,
        .p_memsz = sections[text].sh_size,
        .p_flags = PF_R | PF_X,
        // A page, unless the address is less aligned: ELF wants it to divide offset and address.
        .p_align = std::gcd(segment_offset, load_address),
    };
    std::memcpy(file.data(), &header, sizeof header);
    std::memcpy(&file[header.e_phoff], &segment, sizeof segment);
    return file;
}
