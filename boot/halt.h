#pragma once

// Says so and spins. Interrupts are off: only a reset ends it.
[[noreturn]] void system_halt();
