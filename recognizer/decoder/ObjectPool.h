#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace eesen {

// Storage for many small trivially copyable records that are created and
// deleted all the time (the decoder's tokens and links): taken from blocks of
// kBlockSize and recycled through a free list, so that the per-frame churn
// does no allocation once the pool is warm. Nothing is released before the
// pool dies; records still out then simply vanish with it.
template <class T> class ObjectPool
{
public:
    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    T* New(const T& value)
    {
        if (!m_free)
            Grow();
        Slot* slot = m_free;
        m_free = slot->next;
        slot->object = value;
        return &slot->object;
    }

    void Delete(T* object)
    {
        Slot* slot = reinterpret_cast<Slot*>(object);
        slot->next = m_free;
        m_free = slot;
    }

private:
    static constexpr size_t kBlockSize = 4096;

    union Slot
    {
        T object;
        Slot* next;
    };

    void Grow()
    {
        m_blocks.emplace_back(new Slot[kBlockSize]);
        Slot* block = m_blocks.back().get();
        for (size_t i = 0; i + 1 < kBlockSize; ++i)
            block[i].next = &block[i + 1];
        block[kBlockSize - 1].next = m_free;
        m_free = block;
    }

    std::vector<std::unique_ptr<Slot[]>> m_blocks;
    Slot* m_free = nullptr;
};

} // namespace eesen
