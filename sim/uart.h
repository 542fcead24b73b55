#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The transmit side of a 16550 with 32-bit registers. It is strict: an access that the loader has
// no business making throws.
class Uart {
public:
    static constexpr uint32_t transmitter_empty = 0x40;

    struct Access {
        bool is_store;   // to the transmit holding register, else a load of the line status
        uint32_t value;  // the whole word
    };

    Uart(uint32_t base, uint32_t stride) : base_(base), stride_(stride) {}

    uint32_t load(uint32_t address, unsigned size);
    void store(uint32_t address, unsigned size, uint32_t value);

    std::string output() const;
    const std::vector<Access>& accesses() const { return accesses_; }

private:
    static constexpr int polls_per_character = 2;

    uint32_t base_;
    uint32_t stride_;
    int busy_polls_ = polls_per_character;  // The first stage's last character is still going out.
    std::vector<Access> accesses_;
};
