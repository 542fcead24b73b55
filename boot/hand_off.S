// The two ends of boot_main. The kernel must receive the first stage's registers, and C++ cannot
// promise that of a function that never returns. So they wait in a frame at the top of the stack.
// gp, k0 and k1 need no place in it: the compiler is kept off them.
#include "boot/constants.h"

#define KEPT_REGISTERS $a0, $a1, $a2, $a3, $s0, $s1, $s2, $s3, $s4, $s5, $s6, $s7, $fp, $ra

// Applies `sw` or `lw` to each kept register and its place below sp.
.macro  each_kept_register instruction
        kept_size = 0
        .irp    register, KEPT_REGISTERS
        kept_size = kept_size + 4
        \instruction \register, -kept_size($sp)
        .endr
.endm

        .set    noreorder
        .text

// Reached from startup. Interrupts are off, so the words below sp are safe until sp moves.
        .globl  enter_boot_main
enter_boot_main:
        each_kept_register sw
        j       boot_main
         addiu  $sp, -(kept_size + ARGUMENT_SAVE_AREA)  // delay slot: boot_main's stack starts here

// [[noreturn]] void enter_kernel(uint32_t entry)
        .globl  enter_kernel
enter_kernel:
        move    $t9, $a0
        la      $sp, stack_top - ARGUMENT_SAVE_AREA
        each_kept_register lw
        jr      $t9
         nop
