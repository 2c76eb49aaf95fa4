// What every fuzz entry shares: reading fields out of the fuzz input, and
// reporting a property of the code under test that does not hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pixamo::fuzzing {

// A property that failed. The libFuzzer driver turns it into a crash, so the
// input is kept; the replay test reports it with the input's file name.
struct PropertyViolation : std::logic_error {
    using logic_error::logic_error;
};

[[noreturn]] inline void violated(const std::string &what) { throw PropertyViolation(what); }

// Takes fixed-size fields off the front of the input. Past its end, fields
// read as zero bytes, so every input, however short, decodes to something.
class InputReader {
public:
    InputReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        unsigned char bytes[sizeof(T)] = {};
        const size_t available = std::min(sizeof(T), size_ - at_);
        if (available > 0) std::memcpy(bytes, data_ + at_, available);
        at_ += available;
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    size_t remaining() const { return size_ - at_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The entries; each decodes one input, runs the code under test and
// throws PropertyViolation when a property does not hold.
void fuzzFramePass(const uint8_t *data, size_t size);
void fuzzScene(const uint8_t *data, size_t size);
void fuzzFrameArguments(const uint8_t *data, size_t size);
void fuzzImagePlanning(const uint8_t *data, size_t size);
void fuzzExrLayout(const uint8_t *data, size_t size);

}  // namespace pixamo::fuzzing
