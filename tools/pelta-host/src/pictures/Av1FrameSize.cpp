/*
 * Walks the OBUs of an AV1 payload and hands the first sequence header it meets to a bit reader,
 * which steps through the fields in coded order up to the maximum frame size. Where a field lies
 * depends on the ones before it, so even a field whose value is dropped must be read at its exact
 * width. Running out of data sets a flag that stays set, so one test before returning covers the
 * whole parse.
 */
#include "pictures/Av1FrameSize.h"

namespace pelta::host::import {

namespace {

// Most-significant-bit-first reader over a byte range; reading past the end sets `overrun`.
class Bits {
public:
    Bits(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint32_t read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            // The position stays at the end, so later reads of one or more bits fail too and give
            // 0.
            if (mPosition >= mSize * 8) {
                overrun = true;
                return 0;
            }
            value = (value << 1) | ((mData[mPosition / 8] >> (7 - mPosition % 8)) & 1u);
            ++mPosition;
        }
        return value;
    }
    // uvlc(): leading zeros, a one, then as many bits.
    void skipUvlc() {
        int zeros = 0;
        while (!overrun && read(1) == 0) ++zeros;
        // The bits 00101 are two zeros, the one, then two value bits 01. After 32 or more zeros
        // AV1 has no value bits, so none are read.
        if (zeros < 32) read(zeros);
    }
    bool overrun = false;

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

// The sequence header fields up to the maximum frame size, as the AV1 bitstream lays them out.
std::optional<Av1FrameSize> parseSequenceHeader(const uint8_t* data, size_t size) {
    Bits b(data, size);
    b.read(3);                                 // seq_profile
    b.read(1);                                 // still_picture
    const bool reducedHeader = b.read(1) != 0;  // reduced_still_picture_header
    if (reducedHeader) {
        b.read(5);  // seq_level_idx[0]
    } else {
        bool decoderModelInfo = false;
        uint32_t bufferDelayLength = 0;
        if (b.read(1) != 0) {  // timing_info_present_flag
            b.read(32);        // num_units_in_display_tick
            b.read(32);        // time_scale
            if (b.read(1) != 0) b.skipUvlc();  // equal_picture_interval, num_ticks_per_picture_minus_1
            decoderModelInfo = b.read(1) != 0;
            if (decoderModelInfo) {
                // A width of 1 to 32 bits, needed below to step over the two delay fields of an
                // operating point.
                bufferDelayLength = b.read(5) + 1;  // buffer_delay_length_minus_1
                b.read(32);                         // num_units_in_decoding_tick
                b.read(5);                          // buffer_removal_time_length_minus_1
                b.read(5);                          // frame_presentation_time_length_minus_1
            }
        }
        const bool initialDisplayDelay = b.read(1) != 0;
        const uint32_t operatingPoints = b.read(5) + 1;
        for (uint32_t i = 0; i < operatingPoints && !b.overrun; ++i) {
            b.read(12);                         // operating_point_idc
            if (b.read(5) > 7) b.read(1);       // seq_level_idx, seq_tier
            if (decoderModelInfo && b.read(1) != 0) {
                b.read(static_cast<int>(bufferDelayLength));  // decoder_buffer_delay
                b.read(static_cast<int>(bufferDelayLength));  // encoder_buffer_delay
                b.read(1);                                    // low_delay_mode_flag
            }
            if (initialDisplayDelay && b.read(1) != 0) b.read(4);
        }
    }
    // The size fields are preceded by their own widths: a coded 5 means 6 bits, and 63 read from
    // those is a width of 64. With at most 16 bits, the largest size is 65536.
    const int widthBits = static_cast<int>(b.read(4)) + 1;
    const int heightBits = static_cast<int>(b.read(4)) + 1;
    Av1FrameSize frame;
    frame.width = b.read(widthBits) + 1;
    frame.height = b.read(heightBits) + 1;
    if (b.overrun) return std::nullopt;
    return frame;
}

}  // namespace

std::optional<Av1FrameSize> av1FrameSize(const uint8_t* data, size_t size) {
    constexpr uint32_t kSequenceHeader = 1;
    size_t at = 0;
    while (at < size) {
        const uint8_t header = data[at++];
        // A header byte of 0x0A gives type 1, no extension byte and a size field.
        const uint32_t type = (header >> 3) & 0x0F;
        const bool extension = (header & 0x04) != 0;
        const bool hasSize = (header & 0x02) != 0;
        // This can step one past the end, so both paths below compare with size before they read
        // or subtract.
        if (extension) ++at;
        if (!hasSize) {
            // Without a size field the OBU runs to the end of the data.
            if (type == kSequenceHeader && at < size) return parseSequenceHeader(data + at, size - at);
            return std::nullopt;
        }
        uint64_t obuSize = 0;
        // Seven bits per byte, lowest first: 0x85 0x01 is 5 + 128 = 133. Eight bytes make 56 bits,
        // which fit obuSize.
        for (int i = 0; i < 8; ++i) {  // leb128
            if (at >= size) return std::nullopt;
            const uint8_t byte = data[at++];
            obuSize |= uint64_t{byte & 0x7Fu} << (7 * i);
            if ((byte & 0x80) == 0) break;
        }
        // The loop above leaves at no greater than size, so the subtraction cannot wrap, and a
        // size that passes fits size_t.
        if (obuSize > size - at) return std::nullopt;
        if (type == kSequenceHeader) return parseSequenceHeader(data + at, static_cast<size_t>(obuSize));
        at += static_cast<size_t>(obuSize);
    }
    return std::nullopt;
}

}  // namespace pelta::host::import
