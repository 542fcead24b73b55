// The image's entry. It runs wherever the first stage put it, so until its last jump it uses only
// relative branches, and link addresses only as data. It has no stack and writes no register but
// t0 to t3, ra and sp: the others belong to the kernel.
#include "boot/constants.h"

#define CP0_COUNT    $9
#define CP0_COMPARE  $11
#define CP0_STATUS   $12
#define CP0_CAUSE    $13
#define CP0_WATCH_LO $18
#define CP0_WATCH_HI $19

#define STATUS_CU0  0x10000000
#define STATUS_MODE 0x1f        // KSU, ERL, EXL and IE

        .set    noreorder
        .set    noat
        .section .startup, "ax"
        .globl  startup
startup:
        // No watchpoint, no pending software interrupt.
        mtc0    $zero, CP0_WATCH_LO
        mtc0    $zero, CP0_WATCH_HI
        mtc0    $zero, CP0_CAUSE

        // Kernel mode, interrupts off. One write, so that leaving ERL or EXL cannot enable them.
        mfc0    $t0, CP0_STATUS
        li      $t1, STATUS_CU0 | STATUS_MODE
        or      $t0, $t1
        xori    $t0, STATUS_MODE
        mtc0    $t0, CP0_STATUS
        ehb

        mtc0    $zero, CP0_COUNT
        mtc0    $zero, CP0_COMPARE
        ehb

        // Where are we? The kernel receives this ra too: the load address + 0x44.
        la      $t0, .Lprobe
        bal     .Lprobe
         nop
.Lprobe:
        beq     $ra, $t0, .Lin_place
         subu   $t0, $ra, $t0           // delay slot: the distance from the link address

        // Copy the image and the reserved area to the link address.
        la      $t1, image_start
        la      $t2, bss_start
        addu    $t0, $t1
.Lcopy_word:
        lw      $t3, 0($t0)
        addiu   $t1, 4
        sw      $t3, -4($t1)
        bne     $t1, $t2, .Lcopy_word
         addiu  $t0, 4                  // delay slot: the next source word

        // Instruction fetch does not see the data cache. Both ends are whole cache lines.
        la      $t1, image_start
.Lsync_line:
        cache   DCACHE_HIT_WRITEBACK_INVALIDATE, 0($t1)
        cache   ICACHE_HIT_INVALIDATE, 0($t1)
        addiu   $t1, CACHE_LINE_SIZE
        bne     $t1, $t2, .Lsync_line
         nop
        sync

.Lin_place:
        la      $t1, bss_start
        la      $t0, bss_end
.Lzero_word:
        addiu   $t1, 4
        bne     $t1, $t0, .Lzero_word
         sw     $zero, -4($t1)          // delay slot: zero the word just passed

        la      $sp, stack_top - ARGUMENT_SAVE_AREA
        la      $t0, enter_boot_main
        jr      $t0
         nop

        .org    STARTUP_SIZE
