#include "boot/package/stream.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "boot/package/error.h"

namespace {

void check(lzma_ret result) {
    if (result != LZMA_OK) {
        fail("liblzma failed with error {}", static_cast<int>(result));
    }
}

lzma_options_lzma options_for(ByteView kernel) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 9);
    options.lc = stream_lc;
    options.lp = stream_lp;
    options.pb = stream_pb;
    // The loader decodes in place, so a dictionary that covers the whole kernel costs it nothing.
    // A power of two, because xz recognises few other sizes in a .lzma header.
    options.dict_size =
        std::max(LZMA_DICT_SIZE_MIN, std::bit_ceil(static_cast<uint32_t>(kernel.size())));
    return options;
}

}  // namespace

Bytes compress(ByteView kernel) {
    lzma_options_lzma options = options_for(kernel);
    // Unlike plain LZMA1, this filter leaves the end-of-stream marker out.
    const std::array<lzma_filter, 2> filters{{
        {LZMA_FILTER_LZMA1EXT, &options},
        {LZMA_VLI_UNKNOWN, nullptr},
    }};

    // Data that does not compress grows by about 1.5%.
    Bytes stream(kernel.size() + kernel.size() / 8 + 1024);
    check(lzma_properties_encode(filters.data(), stream.data()));
    size_t length = 5;  // the properties byte and the dictionary size
    for (int shift = 0; shift < 64; shift += 8) {
        stream[length++] = static_cast<uint8_t>(uint64_t{kernel.size()} >> shift);
    }
    check(lzma_raw_buffer_encode(filters.data(), nullptr, kernel.data(), kernel.size(),
                                 stream.data(), &length, stream.size()));
    stream.resize(length);
    return stream;
}

bool decodes_to(ByteView stream, ByteView kernel) {
    lzma_stream decoder = LZMA_STREAM_INIT;
    const std::unique_ptr<lzma_stream, decltype(&lzma_end)> release(&decoder, lzma_end);
    check(lzma_alone_decoder(&decoder, UINT64_MAX));

    Bytes decoded(kernel.size());
    decoder.next_in = stream.data();
    decoder.avail_in = stream.size();
    decoder.next_out = decoded.data();
    decoder.avail_out = decoded.size();
    return lzma_code(&decoder, LZMA_FINISH) == LZMA_STREAM_END && decoder.avail_in == 0 &&
           decoder.avail_out == 0 && std::ranges::equal(decoded, kernel);
}
