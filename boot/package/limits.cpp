/*
 * Holds the kernel and the linked image against the settings and the fixed addresses. The kernel's
 * size is checked before anything is linked; the other checks need the image's symbols. Those are
 * addresses as linked, so subtracting LINK_ADDRESS turns one into an offset within the image.
 */
#include "boot/package/limits.h"

#include <algorithm>

#include "boot/constants.h"
#include "boot/package/error.h"
#include "boot/package/stream.h"

namespace {

// The end of what startup copies from the load address: the image and its reserved area.
uint32_t copy_source_end(const Program& image, const Settings& settings) {
    // With bss_start at 0x82090000, an image loaded at 0x80001000 ends at 0x80091000.
    return settings.load_address + (image.symbols.at("bss_start") - LINK_ADDRESS);
}

}  // namespace

Bytes read_kernel(const fs::path& path, const Settings& settings) {
    const uintmax_t size = size_of_file(path);
    // Cannot wrap, as parse_settings keeps the kernel below LINK_ADDRESS. The default address
    // leaves 0x1FFF000 bytes.
    const uint32_t limit = LINK_ADDRESS - settings.kernel_load_address;
    if (size == 0) {
        fail("{} is empty: a kernel has at least 1 byte", path.string());
    }
    if (size > limit) {
        fail(
            "{} has {} bytes: at most {} fit from KERNEL_LOAD_ADDRESS={:#x} to the loader at {:#x}",
            path.string(), size, limit, settings.kernel_load_address, LINK_ADDRESS);
    }
    return read_file(path);
}

uint32_t ram_needed(const Program& image, const Settings& settings) {
    const uint32_t workspace_end = image.symbols.at("probability_array") + workspace_size;
    // An image loaded high may end above the workspace, so the higher end counts. RAM starts at
    // kseg0, which makes the difference a byte count.
    return std::max(workspace_end, copy_source_end(image, settings)) - kseg0;
}

void check_layout(const Program& image, const Settings& settings) {
    const uint32_t load = settings.load_address;
    const uint32_t source_end = copy_source_end(image, settings);
    const uint32_t bss_end = image.symbols.at("bss_end");
    // Loaded below, the source must end before the destination begins; ending exactly at
    // LINK_ADDRESS is allowed. A load address equal to LINK_ADDRESS passes both this test and the
    // next.
    if (load < LINK_ADDRESS && source_end > LINK_ADDRESS) {
        fail(
            "LOAD_ADDRESS={:#x} leaves {} bytes below the link address {:#x}, but the image and "
            "its reserved area take {}",
            load, LINK_ADDRESS - load, LINK_ADDRESS, source_end - load);
    }
    if (load > LINK_ADDRESS && load < bss_end) {
        fail("LOAD_ADDRESS={:#x} lies where the image moves itself, from {:#x} up to {:#x}", load,
             LINK_ADDRESS, bss_end);
    }
    if (const uint32_t needed = ram_needed(image, settings); needed > settings.ram_size) {
        fail("RAM_SIZE={} is too small: loaded at LOAD_ADDRESS={:#x}, the image needs {} bytes",
             settings.ram_size, load, needed);
    }
}

void check_payload(const Program& image, ByteView kernel) {
    const uint32_t start = image.symbols.at("payload_start") - LINK_ADDRESS;
    const uint32_t end = image.symbols.at("image_end") - LINK_ADDRESS;
    // The payload was appended to the linked bytes, so a wrong total means that it does not start
    // at payload_start. The size is tested first because the subspan relies on it.
    if (image.bytes.size() != end || !decodes_to(ByteView(image.bytes).subspan(start), kernel)) {
        fail("the payload of {} bytes does not decode to the kernel's {}", end - start,
             kernel.size());
    }
}
