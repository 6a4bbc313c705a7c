#include "RingBuffer.h"

#include <algorithm>
#include <cstring>

namespace ZRASR {

uint32_t RingBuffer::Size() const
{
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
    while (n > Free())
        Grow(n);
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
    const uint32_t newCapacity = capacity + 2 * n;
    std::unique_ptr<char[]> bigger(new char[newCapacity]);
    const uint32_t stored = Read(bigger.get(), Size());
    storage = std::move(bigger);
    capacity = newCapacity;
    readPos = 0;
    writePos = stored;
    return true;
}

void RingBuffer::Reset(uint32_t requested)
{
    if (requested == 0)
        requested = kDefaultCapacity;
    if (capacity < requested) {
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
