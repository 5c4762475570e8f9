#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kmfuzz
{
    /** Reads a fuzzer's byte string as a stream of small values; past the end
        every read gives zero, so any input is a complete program. */
    class FuzzInput final
    {
    public:
        FuzzInput (const uint8_t* d, size_t s) noexcept : data (d), size (s) {}

        bool isExhausted() const noexcept   { return position >= size; }

        uint8_t byte() noexcept             { return position < size ? data[position++] : 0; }

        /** A value in [0, limit), limit at most 256. */
        int below (int limit) noexcept      { return limit > 0 ? byte() % limit : 0; }

        int16_t int16() noexcept
        {
            const auto low = byte();
            return (int16_t) (uint16_t) (low | (byte() << 8));
        }

        /** A finite float in [-2048, 2048) in steps of 1/16: canvas-sized edits
            whose sums stay finite however many the input holds. */
        float smallFloat() noexcept         { return (float) int16() / 16.0f; }

    private:
        const uint8_t* data;
        size_t size;
        size_t position = 0;
    };
}
