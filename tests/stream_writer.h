#pragma once

#include <map>
#include <string_view>

#include "boot/package/files.h"

// Writes a .lzma stream packet by packet, including packets that no compressor would write.
class StreamWriter {
public:
    explicit StreamWriter(uint8_t properties = 0x6D) : properties_(properties) {}

    StreamWriter& literals(std::string_view text);
    StreamWriter& match(uint32_t distance, uint32_t length);
    StreamWriter& repeat(uint32_t length);  // at the last distance; 1 has a packet of its own
    StreamWriter& marker(uint32_t length = 2) { return match(0, length); }

    Bytes finish(uint64_t stated_size, uint32_t dictionary_size = 1 << 21);

private:
    enum Model : uint32_t {
        is_match,
        is_repeat,
        is_older_distance,
        is_long_repeat,
        literal_bits,
        match_length,
        repeat_length,
        distance_slot,
        distance_bits,
        distance_low_bits,
    };
    using Context = std::vector<uint32_t>;  // a model, and what selects one of its cells

    uint32_t position(uint32_t bits) const;
    uint32_t position_state() const { return position(properties_ / 45); }
    uint8_t earlier(uint32_t distance) const;
    void start_copy(bool repeated);
    void copy(uint32_t length);

    void put_length(Model model, uint32_t length);
    void put_distance(uint32_t code, uint32_t length);
    void put_tree(Context context, uint32_t value, uint32_t bits, bool low_bit_first = false);
    void put_bit(const Context& context, uint32_t bit);
    void put_split(uint32_t bound, uint32_t upper_range, uint32_t bit);
    void shift_out();

    uint32_t properties_;
    uint32_t state_ = 0;
    uint32_t distance_ = 1;
    Bytes produced_;

    std::map<Context, uint32_t> probabilities_;
    uint64_t low_ = 0;
    uint32_t range_ = UINT32_MAX;
    Bytes data_{0};
};
