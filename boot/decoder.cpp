#include "boot/decoder.h"

#include <LzmaDec.h>

namespace {

// What the library leaves in remainLen after an end-of-stream marker: kMatchSpecLenStart, which
// is private to LzmaDec.c.
constexpr uint32_t marker_seen = 274;

DecodeResult feed(CLzmaDec& decoder, const uint8_t* input, SizeT size) {
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result =
        LzmaDec_DecodeToDic(&decoder, decoder.dicBufSize, input, &size, LZMA_FINISH_ANY, &status);

    // The library refuses a marker that leaves its range coder non-zero; we take any marker.
    if (decoder.remainLen == marker_seen) {
        return DecodeResult::success;
    }
    // It reports input that ended too soon as OK.
    const bool finished = result == SZ_OK && status != LZMA_STATUS_NEEDS_MORE_INPUT;
    return finished ? DecodeResult::success : DecodeResult::data_error;
}

}  // namespace

DecodeResult decode_lzma(const DecoderProperties& properties, PayloadCursor input, uint8_t* output,
                         uint32_t output_size) {
    if (input.remaining == 0) {
        return DecodeResult::data_error;
    }

    // The output is its own dictionary, so a match may reach back to the very first byte.
    CLzmaDec decoder;
    decoder.prop = {properties.lc, properties.lp, properties.pb, UINT32_MAX};
    decoder.probs = probability_array;
    decoder.dic = output;
    decoder.dicBufSize = output_size;
    LzmaDec_Init(&decoder);

    // The range coder's first byte carries nothing, but the library insists that it be 0.
    const uint8_t zero = 0;
    feed(decoder, &zero, 1);
    return feed(decoder, input.read_pointer + 1, input.remaining - 1);
}
