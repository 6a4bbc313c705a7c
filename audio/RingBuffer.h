#pragma once

#include <cstdint>
#include <memory>

namespace ZRASR {

// Growable first-in-first-out store of bytes between the capture side and
// the audio pump. A write that does not fit grows the storage, at least to
// twice its capacity, so a long series of writes costs linear time. One byte
// always stays free, so a ring of capacity C holds at most C - 1 bytes.
// Capacities are 32-bit: a write that would need more, or whose storage
// cannot be allocated, is refused whole (Write returns 0).
//
// Not thread-safe: the owner calls it only while holding its own lock.
class RingBuffer
{
public:
    static constexpr uint32_t kDefaultCapacity = 0x40000; // 262144 bytes, about 8 s of audio

    RingBuffer() = default;
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    uint32_t Size() const;
    uint32_t Capacity() const { return capacity; }

    // Copies up to n of the oldest bytes into destination and removes them;
    // returns how many were copied.
    uint32_t Read(char* destination, uint32_t n);
    // Appends n bytes, growing first when they do not fit; returns n, or 0
    // when the storage cannot grow enough.
    uint32_t Write(const char* source, uint32_t n);
    // Enlarges the storage by 2n bytes, moving the contents to its front;
    // false (nothing changes) when that exceeds 32 bits or memory.
    bool Grow(uint32_t n);
    // Empties the ring and gives it a storage of exactly `requested` bytes
    // (0 means kDefaultCapacity): a storage grown beyond that is given back.
    void Reset(uint32_t requested);
    // Empties the ring; the storage stays.
    void Clear();

private:
    uint32_t Free() const;
    // Moves the contents to the front of a new storage of that capacity.
    bool Reallocate(uint64_t newCapacity);

    uint32_t readPos = 0;
    uint32_t writePos = 0;
    uint32_t capacity = 0;
    std::unique_ptr<char[]> storage;
};

} // namespace ZRASR
