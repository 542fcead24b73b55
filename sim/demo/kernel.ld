/* A flat kernel, entered at its first byte. */
ENTRY(kernel_main)

SECTIONS
{
    .kernel KERNEL_LOAD_ADDRESS : { *(.entry) *(.text .text.* .rodata .rodata.*) }
    /DISCARD/ : { *(*) }
}
