/* The memory map, from low addresses to high. Packaging links anew for each kernel: it defines
   the settings and PAYLOAD_SIZE, and checks the addresses that follow from them. */
#include "boot/constants.h"

ENTRY(startup)

SECTIONS
{
    /* The kernel is unpacked here, and may reach up to the image. */
    kernel_area = KERNEL_LOAD_ADDRESS;

    /* The image, once it has moved itself: code, messages, payload. */
    . = LINK_ADDRESS;
    image_start = .;
    .code : SUBALIGN(4) {
        *(.startup)
        *(.text .text.*)
    }
    .messages : SUBALIGN(4) {
        messages_start = .;
        *(.rodata .rodata.*)
        . = ALIGN(4);
    }
    payload_start = .;
    . += PAYLOAD_SIZE;
    image_end = .;

    /* Copied along with the image, up to a whole cache line, and never used. */
    reserved_area = .;
    . = ALIGN(. + RESERVED_AREA_SIZE, CACHE_LINE_SIZE);

    .bss . (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.* .sbss .sbss.* COMMON)
        bss_end = .;
    }

    . += STACK_SIZE;
    stack_top = .;

    /* The decoder's workspace; its length follows from the payload's header. */
    probability_array = .;

    /* Nothing would load these or run them: they are gathered only to be refused. */
    .unwanted : {
        *(.data .data.* .sdata .sdata.* .got)
        KEEP(*(.init_array* .ctors*))
    }
    /DISCARD/ : { *(.MIPS.abiflags .reginfo .pdr .mdebug.* .gnu.attributes .note.* .comment) }
}

ASSERT(startup == image_start, "startup must be the image's first instruction")
ASSERT(SIZEOF(.unwanted) == 0, "the image may hold no writable data and no static constructors")
ASSERT(bss_end - bss_start == BSS_SIZE, "the BSS must be the eight-word record and nothing else")
