#pragma once

#include "base/Logging.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace eesen {

// A hash from key to value whose elements are also chained into one list, so
// that all of them can be walked, or detached at once, in insertion order by
// bucket. The elements of one bucket are consecutive in the list; buckets
// follow each other in the order they became occupied.
//
// Elements come from the hash's own pool, allocated 1024 at a time and
// recycled through a free list; nothing is freed until the hash dies. An
// element handed out by DetachAll belongs to the caller until ReturnElem.
// Keys must be non-negative (key % bucket count picks the bucket).
template <class I, class T> class HashList
{
public:
    struct Elem
    {
        I key;
        T value;
        Elem* tail; // next element in the list, or in the free list
    };

    HashList() = default;
    ~HashList();

    HashList(const HashList&) = delete;
    HashList& operator=(const HashList&) = delete;

    // Uses n buckets from now on; the bucket vector grows but never shrinks.
    // Call it only while no element is in the hash (after DetachAll).
    void SetBucketCount(size_t n);
    size_t BucketCount() const { return m_hash_size; }

    // The element for key, or nullptr; only the key's bucket is searched.
    Elem* FindEntry(I key) const;
    // Adds without checking for an element with the same key.
    void AddEntry(I key, T value);
    // Empties the hash and returns its old list, still linked through tail.
    Elem* DetachAll();
    // The current list (first element or nullptr), left in the hash.
    Elem* ListHead() const { return m_list_head; }

    void ReturnElem(Elem* e);
    Elem* TakeFreeElem();

private:
    struct Bucket
    {
        int32_t prev_bucket = 0; // bucket occupied before this one, -1 for the first
        Elem* last_elem = nullptr;
    };

    static constexpr size_t kBlockSize = 1024;

    Elem* m_list_head = nullptr;
    int32_t m_bucket_list_tail = -1;
    size_t m_hash_size = 0;
    std::vector<Bucket> m_buckets;
    Elem* m_free_head = nullptr;
    std::vector<Elem*> m_allocated;
};

template <class I, class T> HashList<I, T>::~HashList()
{
    size_t freeCount = 0;
    for (Elem* e = m_free_head; e != nullptr; e = e->tail)
        ++freeCount;
    size_t allocatedCount = 0;
    for (Elem* block : m_allocated) {
        delete[] block;
        allocatedCount += kBlockSize;
    }
    if (freeCount != allocatedCount)
        EESEN_WARN("eesen::HashList<int,struct eesen::LatticeFasterDecoder::Token *>::~HashList")
            << "Possible memory leak: " << freeCount << " != " << allocatedCount
            << ": you might have forgotten to call Delete on "
            << "some Elems";
}

template <class I, class T> void HashList<I, T>::SetBucketCount(size_t n)
{
    m_hash_size = n;
    if (m_buckets.size() < n)
        m_buckets.resize(n);
}

template <class I, class T> typename HashList<I, T>::Elem* HashList<I, T>::FindEntry(I key) const
{
    if (m_hash_size == 0)
        return nullptr;
    const Bucket& bucket = m_buckets[static_cast<size_t>(key) % m_hash_size];
    if (bucket.last_elem == nullptr)
        return nullptr;
    Elem* e = bucket.prev_bucket == -1 ? m_list_head : m_buckets[bucket.prev_bucket].last_elem->tail;
    for (;; e = e->tail) {
        if (e->key == key)
            return e;
        if (e == bucket.last_elem)
            return nullptr;
    }
}

template <class I, class T> void HashList<I, T>::AddEntry(I key, T value)
{
    if (m_hash_size == 0)
        SetBucketCount(1);
    const size_t index = static_cast<size_t>(key) % m_hash_size;
    Bucket& bucket = m_buckets[index];
    Elem* e = TakeFreeElem();
    e->key = key;
    e->value = value;
    if (bucket.last_elem != nullptr) {
        e->tail = bucket.last_elem->tail;
        bucket.last_elem->tail = e;
        bucket.last_elem = e;
        return;
    }
    e->tail = nullptr;
    if (m_bucket_list_tail == -1)
        m_list_head = e;
    else
        m_buckets[m_bucket_list_tail].last_elem->tail = e;
    bucket.prev_bucket = m_bucket_list_tail;
    bucket.last_elem = e;
    m_bucket_list_tail = static_cast<int32_t>(index);
}

template <class I, class T> typename HashList<I, T>::Elem* HashList<I, T>::DetachAll()
{
    for (int32_t b = m_bucket_list_tail; b != -1;) {
        Bucket& bucket = m_buckets[b];
        bucket.last_elem = nullptr;
        b = bucket.prev_bucket;
    }
    m_bucket_list_tail = -1;
    Elem* head = m_list_head;
    m_list_head = nullptr;
    return head;
}

template <class I, class T> void HashList<I, T>::ReturnElem(Elem* e)
{
    e->tail = m_free_head;
    m_free_head = e;
}

template <class I, class T> typename HashList<I, T>::Elem* HashList<I, T>::TakeFreeElem()
{
    if (m_free_head == nullptr) {
        Elem* block = new Elem[kBlockSize];
        for (size_t i = 0; i + 1 < kBlockSize; ++i)
            block[i].tail = &block[i + 1];
        block[kBlockSize - 1].tail = nullptr;
        m_free_head = block;
        m_allocated.push_back(block);
    }
    Elem* e = m_free_head;
    m_free_head = e->tail;
    return e;
}

} // namespace eesen
