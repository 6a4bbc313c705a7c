#pragma once

#include <cstdint>
#include <memory>

namespace ZRASR {

// Growable first-in-first-out store of bytes between the capture side and
// the audio pump. Writes never lose data: a write that does not fit grows
// the storage. One byte always stays free, so a ring of capacity C holds at
// most C - 1 bytes.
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
    // Appends n bytes, growing first when they do not fit; returns n.
    uint32_t Write(const char* source, uint32_t n);
    // Enlarges the storage by 2n bytes, moving the contents to its front.
    bool Grow(uint32_t n);
    // Empties the ring and makes sure the storage holds at least `requested`
    // bytes (0 means kDefaultCapacity). A larger storage is kept.
    void Reset(uint32_t requested);
    // Empties the ring; the storage stays.
    void Clear();

private:
    uint32_t Free() const;

    uint32_t readPos = 0;
    uint32_t writePos = 0;
    uint32_t capacity = 0;
    std::unique_ptr<char[]> storage;
};

} // namespace ZRASR
