// Packages a kernel: what `make image` runs.
#include "boot/package/error.h"
#include "boot/package/limits.h"
#include "boot/package/link.h"
#include "boot/package/stream.h"

namespace {

// The first row shows where the image is loaded, and the others use addresses from the link. Rows
// may therefore overlap: they describe different moments of a boot.
void print_memory_map(const Program& image, const Settings& settings, size_t kernel_size) {
    // Throws if the symbol is missing from the image, which main reports like any other failure.
    const auto at = [&](const std::string& symbol) { return image.symbols.at(symbol); };
    // The end is exclusive, so end - start is the size: 0x82000000 up to 0x82000100 is 256 bytes.
    const auto row = [](std::string_view region, size_t start, size_t end) {
        fmt::print("  {:08x}  {:08x}  {:>9}  {}\n", start, end, end - start, region);
    };
    fmt::print("\n  from      up to         bytes\n");
    row("image, as loaded", settings.load_address, settings.load_address + image.bytes.size());
    row("kernel, unpacked", at("kernel_area"), at("kernel_area") + kernel_size);
    row("code", at("image_start"), at("messages_start"));
    row("messages", at("messages_start"), at("payload_start"));
    row("payload", at("payload_start"), at("image_end"));
    row("reserved area", at("reserved_area"), at("bss_start"));
    row("BSS record", at("bss_start"), at("bss_end"));
    row("stack", at("bss_end"), at("stack_top"));
    row("probability array", at("probability_array"), at("probability_array") + workspace_size);

    const uint32_t needed = ram_needed(image, settings);
    // The division is in floating point: 34603008 bytes print as 33.0 MiB.
    fmt::print("\nRAM needed: {} bytes ({:.1f} MiB) of {}\n", needed, needed / double{1 << 20},
               settings.ram_size);
}

// Each step throws on failure, so the output files are not touched until the image has passed its
// checks.
void package(const LinkInput& loader, const fs::path& kernel_path, const fs::path& out,
             const Settings& settings) {
    fmt::print("Reading {}\n", kernel_path.string());
    const Bytes kernel = read_kernel(kernel_path, settings);

    fmt::print("Compressing {} bytes\n", kernel.size());
    // Compression comes before the link, because the linker script is given the payload's length.
    const Bytes payload = compress(kernel);

    fmt::print("Linking the loader for a payload of {} bytes\n", payload.size());
    const Program image = link_image(loader, settings, payload);

    fmt::print("Checking the layout, and that the payload decodes to the kernel\n");
    check_layout(image, settings);
    check_payload(image, kernel);

    // Both outputs carry the same image bytes; this one adds the headers and symbols around them.
    const Bytes elf = wrap_in_elf(image.bytes, settings.load_address);
    fmt::print("Writing {} ({} bytes) and {} ({} bytes)\n", (out / "loader.bin").string(),
               image.bytes.size(), (out / "loader.elf").string(), elf.size());
    // The map holds views, not copies, so image and elf must stay alive and unchanged during the
    // call.
    write_files(out, {{"loader.bin", image.bytes}, {"loader.elf", elf}});

    print_memory_map(image, settings, kernel.size());
}

}  // namespace

int main(int argc, char* argv[]) try {
    // argc counts the program's name too. With exactly 5, no settings follow and the defaults
    // stand.
    if (argc < 5) {
        fail("usage: package SCRIPT OBJECT KERNEL OUT [SETTING=NUMBER...]");
    }
    setlinebuf(stdout);  // Each step shows as it starts, in a log too.
    package({argv[1], argv[2]}, argv[3], argv[4], parse_settings({argv + 5, argv + argc}));
    return 0;
} catch (const std::exception& error) {
    // The try block is the whole body of main, so errors from parsing the settings end here as
    // well.
    return report(error);
}
