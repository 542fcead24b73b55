/*
 * Encodes literals, matches and repeats as an LZMA stream, in just the order the caller asks for.
 * Each packet is broken into single bits: put_bit() weighs a bit by the adaptive probability of
 * its cell, and put_split() narrows range_ and lets shift_out() emit finished bytes. Meanwhile
 * produced_ mirrors the decoder's output, because positions and earlier bytes help to select the
 * cells. finish() flushes the coder and puts the header in front, so it has to come after the last
 * packet.
 */
#include "tests/stream_writer.h"

#include <algorithm>
#include <bit>

namespace {

// The format's twelve states: those below this one follow a literal.
constexpr uint32_t after_copy = 7;

}  // namespace

StreamWriter& StreamWriter::literals(std::string_view text) {
    const uint32_t lc = properties_ % 9;
    const uint32_t lp = properties_ / 9 % 5;
    for (const char character : text) {
        const auto byte = static_cast<uint8_t>(character);
        put_bit({is_match, state_, position_state()}, 0);

        // After a copy, the byte that would have continued it guides the bits until one differs.
        bool guided = state_ >= after_copy;
        // For 0x6D = 109, lc is 1 and lp is 2, so the cells depend on the top bit of the previous
        // byte and on the position modulo 4.
        Context context{literal_bits, position(lp), uint32_t{earlier(1)} >> (8 - lc)};
        for (int shift = 7; shift >= 0; --shift) {
            const uint32_t bit = byte >> shift & 1;
            const uint32_t guide = earlier(distance_) >> shift & 1;
            Context cell = context;
            // 2 stands for no guidance, which keeps these cells apart from the guided ones.
            cell.push_back(guided ? guide : 2);
            put_bit(cell, bit);
            context.push_back(bit);
            guided = guided && bit == guide;
        }
        produced_.push_back(byte);
        // States 0 to 3 become 0, 4 to 9 drop by 3, and 10 and 11 drop by 6, so the result is
        // below after_copy.
        state_ -= state_ < 10 ? std::min(state_, 3U) : 6;
    }
    return *this;
}

StreamWriter& StreamWriter::match(uint32_t distance, uint32_t length) {
    start_copy(false);
    put_length(match_length, length);
    put_distance(distance - 1, length);
    distance_ = distance;
    state_ = state_ < after_copy ? 7 : 10;
    copy(length);
    return *this;
}

StreamWriter& StreamWriter::repeat(uint32_t length) {
    start_copy(true);
    put_bit({is_older_distance, state_}, 0);
    put_bit({is_long_repeat, state_, position_state()}, length > 1);
    if (length > 1) {
        put_length(repeat_length, length);
    }
    const uint32_t after_literal = length > 1 ? 8 : 9;
    state_ = state_ < after_copy ? after_literal : 11;
    copy(length);
    return *this;
}

Bytes StreamWriter::finish(uint64_t stated_size, uint32_t dictionary_size) {
    Bytes stream;
    const auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            stream.push_back(static_cast<uint8_t>(value >> 8 * i));
        }
    };
    put(properties_, 1);
    put(dictionary_size, 4);
    put(stated_size, 8);
    // Four bytes of low_ are still pending. The stated size is written as given and not compared
    // with produced_.
    for (int i = 0; i < 4; ++i) {
        shift_out();
    }
    stream.insert(stream.end(), data_.begin(), data_.end());
    return stream;
}

uint32_t StreamWriter::position(uint32_t bits) const {
    return static_cast<uint32_t>(produced_.size()) % (1U << bits);
}

uint8_t StreamWriter::earlier(uint32_t distance) const {
    // A distance of 0 wraps to UINT32_MAX and so reads as 0, like anything before the start. This
    // lets marker() go through copy().
    return distance - 1 < produced_.size() ? produced_[produced_.size() - distance] : 0;
}

void StreamWriter::start_copy(bool repeated) {
    put_bit({is_match, state_, position_state()}, 1);
    put_bit({is_repeat, state_}, repeated);
}

void StreamWriter::copy(uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        // Going byte by byte lets a copy overlap itself: distance 1 repeats the last byte.
        produced_.push_back(earlier(distance_));
    }
}

// Three tiers: 2 to 9, 10 to 17, and 18 to 273.
void StreamWriter::put_length(Model model, uint32_t length) {
    const uint32_t tier = std::min((length - 2) / 8, 2U);
    put_bit({model, 0}, tier > 0);
    if (tier > 0) {
        put_bit({model, 1}, tier > 1);
    }
    const bool top = tier == 2;
    // Length 12 is the value 2 in 3 bits of tier 1; length 20 is the value 2 in 8 bits of tier 2,
    // whose cells ignore the position.
    put_tree({model, tier, top ? 0 : position_state()}, length - 2 - 8 * tier, top ? 8 : 3);
}

// A slot holds the code's width and its top two bits; the other bits follow.
void StreamWriter::put_distance(uint32_t code, uint32_t length) {
    const uint32_t extra_bits = std::max<uint32_t>(std::bit_width(code), 2) - 2;
    // Code 20 is 10100 in binary: 3 extra bits and a top of 10 give slot 8. The marker's code,
    // 0xFFFFFFFF, gives slot 63.
    const uint32_t slot = 2 * extra_bits + (code >> extra_bits);
    put_tree({distance_slot, std::min(length - 2, 3U)}, slot, 6);
    if (slot < 14) {
        put_tree({distance_bits, slot}, code, extra_bits, true);
        return;
    }
    // The middle bits get even odds and no cell; only the lowest four are modelled.
    for (uint32_t shift = extra_bits - 1; shift >= 4; --shift) {
        put_split(range_ / 2, range_ / 2, code >> shift & 1);
    }
    put_tree({distance_low_bits}, code, 4, true);
}

void StreamWriter::put_tree(Context context, uint32_t value, uint32_t bits, bool low_bit_first) {
    for (uint32_t i = 0; i < bits; ++i) {
        const uint32_t bit = value >> (low_bit_first ? i : bits - 1 - i) & 1;
        put_bit(context, bit);
        context.push_back(bit);
    }
}

void StreamWriter::put_bit(const Context& context, uint32_t bit) {
    uint32_t& probability = probabilities_.try_emplace(context, 1024).first->second;
    const uint32_t bound = range_ / 2048 * probability;
    put_split(bound, range_ - bound, bit);
    // From 1,024, a 0 leads to 1,056 and a 1 to 992. The steps die out at 2,017 and 31, so neither
    // side of the split becomes empty.
    probability = bit ? probability - probability / 32 : probability + (2048 - probability) / 32;
}

void StreamWriter::put_split(uint32_t bound, uint32_t upper_range, uint32_t bit) {
    low_ += bit ? bound : 0;
    range_ = bit ? upper_range : bound;
    // One shift is enough: the smallest share, 31/2048 of 2^24, is 253,952, and 256 times that is
    // above 2^24 again.
    if (range_ < 1 << 24) {
        range_ <<= 8;
        shift_out();
    }
}

void StreamWriter::shift_out() {
    bool carry = low_ > UINT32_MAX;
    // A carry turns 12 FF FF into 13 00 00. The zero byte that data_ starts with gives it a place
    // to stop.
    for (auto byte = data_.rbegin(); carry; ++byte) {
        carry = ++*byte == 0;
    }
    data_.push_back(static_cast<uint8_t>(low_ >> 24));
    low_ = (low_ & 0xFFFFFF) << 8;
}
