/*
 * Stores bytes first in, first out in one array that grows when a write does not fit. readPos is
 * the oldest byte and writePos the next free one; equal positions mean empty, so one byte stays
 * unused. Nothing here locks, so callers on several threads must serialize their calls.
 */
#include "RingBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace ZRASR {

uint32_t RingBuffer::Size() const
{
    // With capacity 10, readPos 7 and writePos 2, this gives 5 bytes, and Free() gives 4.
    return writePos >= readPos ? writePos - readPos : capacity - readPos + writePos;
}

uint32_t RingBuffer::Free() const
{
    if (capacity == 0)
        return 0;
    return readPos > writePos ? readPos - writePos - 1 : capacity - 1 - writePos + readPos;
}

uint32_t RingBuffer::Read(char* destination, uint32_t n)
{
    const uint32_t m = std::min(n, Size());
    if (m == 0)
        return 0;
    if (readPos < writePos) {
        memcpy(destination, storage.get() + readPos, m);
        readPos += m;
    } else {
        const uint32_t first = std::min(m, capacity - readPos);
        memcpy(destination, storage.get() + readPos, first);
        if (first == m) {
            readPos += m;
            // Positions stay below capacity, so reaching the end means starting over at 0.
            if (readPos == capacity)
                readPos = 0;
        } else {
            memcpy(destination + first, storage.get(), m - first);
            readPos = m - first;
        }
    }
    return m;
}

uint32_t RingBuffer::Write(const char* source, uint32_t n)
{
    if (n == 0)
        return 0;
    if (n > Free()) {
        constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
        // The extra byte is the one kept unused. With capacity 10, 5 bytes stored and 8 to write,
        // the candidates are 20, 26 and 14, so 26 is taken.
        const uint64_t needed = uint64_t(Size()) + n + 1;
        // Doubling keeps the copies of a long series of writes linear.
        const uint64_t target = std::min(kMax, std::max({2 * uint64_t(capacity), capacity + 2 * uint64_t(n), needed}));
        // On failure nothing is written and the stored bytes stay as they were.
        if (needed > target || !Reallocate(target))
            return 0;
    }
    if (writePos + n < capacity) {
        memcpy(storage.get() + writePos, source, n);
        writePos += n;
    } else {
        const uint32_t first = capacity - writePos;
        memcpy(storage.get() + writePos, source, first);
        memcpy(storage.get(), source + first, n - first);
        writePos = n - first;
    }
    return n;
}

bool RingBuffer::Grow(uint32_t n)
{
    return Reallocate(uint64_t(capacity) + 2 * uint64_t(n));
}

bool RingBuffer::Reallocate(uint64_t newCapacity)
{
    if (newCapacity > std::numeric_limits<uint32_t>::max() || newCapacity <= Size())
        return false;
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[size_t(newCapacity)]);
    if (!bigger)
        return false;
    // Read() joins a wrapped content into one run, so it must come before the old array is
    // replaced.
    const uint32_t stored = Read(bigger.get(), Size());
    storage = std::move(bigger);
    capacity = uint32_t(newCapacity);
    readPos = 0;
    writePos = stored;
    return true;
}

void RingBuffer::Reset(uint32_t requested)
{
    if (requested == 0)
        requested = kDefaultCapacity;
    // An array that has grown is replaced by one of the requested size; a matching one is reused.
    if (capacity != requested) {
        storage.reset(new char[requested]);
        capacity = requested;
    }
    Clear();
}

void RingBuffer::Clear()
{
    readPos = 0;
    writePos = 0;
}

} // namespace ZRASR
