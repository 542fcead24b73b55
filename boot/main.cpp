/*
 * Takes the boot from the banner to the kernel's entry. The steps share the record bss, so their
 * order matters: the load address is set before the size check and the decoder use it, and the
 * check comes before any byte is unpacked. A kernel that does not fit or does not decode ends in
 * system_halt.
 */
#include "boot/cache.h"
#include "boot/decoder.h"
#include "boot/halt.h"
#include "boot/hand_off.h"
#include "boot/memory_map.h"
#include "boot/payload.h"
#include "console/console.h"

namespace {

void print_banner() {
    console_printf("\n\nVorlane kernel loader for MIPS based SoC\n");
    console_printf("Brought to you by the Vorlane project\n");
}

// A larger kernel would be unpacked over the running loader.
void halt_unless_kernel_fits() {
    // A kernel of exactly this size still fits, ending right below the loader's first byte.
    const uint32_t limit = address_of(image_start) - address_of(bss.kernel_load_address);
    if (bss.unpacked_size > limit) {
        console_printf("Kernel too large: %u bytes, limit %u!\n", bss.unpacked_size, limit);
        system_halt();
    }
}

void decompress_kernel() {
    console_printf("Decompressing kernel... ");
    bss.decoder_properties.probabilities = probability_array;
    if (decode_lzma(bss.decoder_properties, bss.payload_cursor, bss.kernel_load_address,
                    bss.unpacked_size) != DecodeResult::success) {
        console_printf("failed, ");
        console_printf("data error!\n");
        system_halt();
    }
    console_printf("done!\n");
}

}  // namespace

void boot_main() {
    print_banner();
    bss.kernel_load_address = kernel_area;
    read_payload_header();
    halt_unless_kernel_fits();
    decompress_kernel();

    const uint32_t entry = address_of(bss.kernel_load_address);
    // Must come after decompression and before the jump, or the processor could run stale
    // instructions.
    cache_sync_range(entry, bss.unpacked_size);
    console_printf("Starting kernel at %08x...\n\n", entry);
    enter_kernel(entry);
}
