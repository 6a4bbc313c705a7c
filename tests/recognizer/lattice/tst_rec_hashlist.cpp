/*
 * Tests the hash list on its order, its look-ups, the reuse of its elements and the warning from
 * its destructor. Elements are chained through tail into one list, in which the keys of a bucket
 * stand together. A test sets the bucket count while the list is empty, adds entries, takes the
 * whole list with DetachAll and hands the elements back through ReturnAll. An element that is not
 * handed back is what the destructor warns about.
 */
#include "lattice/HashList.h"

#include "../base/StderrCapture.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

using Hash = eesen::HashList<int, int *>;

namespace {

std::vector<int> Keys(Hash::Elem *head)
{
    std::vector<int> keys;
    for (Hash::Elem *e = head; e != nullptr; e = e->tail)
        keys.push_back(e->key);
    return keys;
}

// Hands back a detached list; a null head is fine and does nothing. The next pointer is read first
// because a returned element belongs to the hash again, and its tail may no longer lead along this
// list.
void ReturnAll(Hash &hash, Hash::Elem *head)
{
    while (head != nullptr) {
        Hash::Elem *next = head->tail;
        hash.ReturnElem(head);
        head = next;
    }
}

} // namespace

class TestHashList : public QObject
{
    Q_OBJECT

private slots:
    void collidingKeysShareABucket();
    void listGroupsBucketsInOccupationOrder();
    void randomOperationsMatchAMap();
    void elementsAreReusedNotReallocated();
    void bucketVectorNeverShrinks();
    void leakWarningWhenElementsAreKept();
    void noWarningWhenEverythingIsReturned();
};

void TestHashList::collidingKeysShareABucket()
{
    int a = 1, b = 2;
    Hash hash;
    hash.SetBucketCount(1000);
    hash.AddEntry(5, &a);
    // 5 and 1005 both leave 5 modulo 1000. The look-ups below also try 2005, an absent key in that
    // occupied bucket, and 6, whose bucket is empty.
    hash.AddEntry(1005, &b);
    QVERIFY(hash.FindEntry(5) != nullptr);
    QCOMPARE(hash.FindEntry(5)->value, &a);
    QCOMPARE(hash.FindEntry(1005)->value, &b);
    QVERIFY(hash.FindEntry(2005) == nullptr);
    QVERIFY(hash.FindEntry(6) == nullptr);
    Hash::Elem *head = hash.DetachAll();
    QCOMPARE(Keys(head), (std::vector<int>{5, 1005}));
    // DetachAll has to clear the buckets as well as the list, even while the caller still holds
    // the elements.
    QVERIFY(hash.FindEntry(5) == nullptr);
    QVERIFY(hash.FindEntry(1005) == nullptr);
    QVERIFY(hash.ListHead() == nullptr);
    ReturnAll(hash, head);
}

void TestHashList::listGroupsBucketsInOccupationOrder()
{
    Hash hash;
    // With 10 buckets a key's bucket is its last digit. 13 arrives after 7 but is listed before
    // it, because it joins bucket 3, which was occupied first.
    hash.SetBucketCount(10);
    for (int key : {3, 7, 13, 1, 27, 23, 11})
        hash.AddEntry(key, nullptr);
    // Bucket 3 first (3, 13, 23), then 7 (7, 27), then 1 (1, 11).
    QCOMPARE(Keys(hash.ListHead()), (std::vector<int>{3, 13, 23, 7, 27, 1, 11}));
    ReturnAll(hash, hash.DetachAll());
}

// Rounds of inserts, look-ups and detach-all against std::map.
void TestHashList::randomOperationsMatchAMap()
{
    std::mt19937 rng(99);
    std::vector<int> values(5000);
    Hash hash;
    for (int round = 0; round < 30; ++round) {
        // Between 1 and 300 buckets for up to 1999 inserts, so chains get long, and with one
        // bucket all keys share a chain. The same hash serves all rounds, so anything left behind
        // by one round shows up in the next.
        hash.SetBucketCount(1 + rng() % 300);
        std::map<int, int *> reference;
        const int inserts = int(rng() % 2000);
        for (int i = 0; i < inserts; ++i) {
            const int key = int(rng() % 5000);
            // Skips keys already present, so that AddEntry gets each key once per round.
            if (reference.count(key) != 0)
                continue;
            reference[key] = &values[key];
            hash.AddEntry(key, &values[key]);
        }
        for (int key = 0; key < 5000; key += 7) {
            Hash::Elem *e = hash.FindEntry(key);
            if (reference.count(key) == 0) {
                QVERIFY(e == nullptr);
            } else {
                QVERIFY(e != nullptr);
                QCOMPARE(e->value, reference[key]);
            }
        }
        Hash::Elem *head = hash.DetachAll();
        std::vector<int> listed = Keys(head);
        // Every key once, and the keys of one bucket next to each other.
        std::vector<int> sorted = listed;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> expected;
        for (const auto &entry : reference)
            expected.push_back(entry.first);
        QCOMPARE(sorted, expected);
        // Each time the bucket changes along the list, the new one must not have been seen before.
        // With 10 buckets the order 3, 13, 7, 23 would fail at 23, as bucket 3 comes back.
        std::vector<size_t> bucketsSeen;
        for (size_t i = 0; i < listed.size(); ++i) {
            const size_t bucket = size_t(listed[i]) % hash.BucketCount();
            if (i == 0 || bucket != size_t(listed[i - 1]) % hash.BucketCount()) {
                QVERIFY(std::find(bucketsSeen.begin(), bucketsSeen.end(), bucket) == bucketsSeen.end());
                bucketsSeen.push_back(bucket);
            }
        }
        QVERIFY(hash.FindEntry(listed.empty() ? 0 : listed[0]) == nullptr);
        ReturnAll(hash, head);
    }
}

void TestHashList::elementsAreReusedNotReallocated()
{
    Hash hash;
    hash.SetBucketCount(64);
    std::vector<Hash::Elem *> first;
    // The leak test below shows 1024 elements after two inserts, so 1500 needs more than the first
    // batch.
    for (int i = 0; i < 1500; ++i)
        hash.AddEntry(i, nullptr);
    std::vector<int> keys = Keys(hash.ListHead());
    QCOMPARE(keys.size(), size_t(1500));
    Hash::Elem *head = hash.DetachAll();
    // The addresses are collected before the elements go back, while the tails still link the
    // list.
    for (Hash::Elem *e = head; e != nullptr; e = e->tail)
        first.push_back(e);
    ReturnAll(hash, head);
    for (int i = 0; i < 1500; ++i)
        hash.AddEntry(i + 7, nullptr);
    // Every element of the second round is one of the first round's.
    std::sort(first.begin(), first.end());
    for (Hash::Elem *e = hash.ListHead(); e != nullptr; e = e->tail)
        QVERIFY(std::binary_search(first.begin(), first.end(), e));
    ReturnAll(hash, hash.DetachAll());
}

void TestHashList::bucketVectorNeverShrinks()
{
    Hash hash;
    hash.SetBucketCount(100);
    hash.SetBucketCount(10);
    QCOMPARE(hash.BucketCount(), size_t(10));
    // With 10 buckets 95 falls into bucket 5. After the change back to 100 it falls into bucket
    // 95, together with 195. The list is emptied before the count changes, since the bucket of a
    // key depends on it.
    hash.AddEntry(95, nullptr);
    QVERIFY(hash.FindEntry(95) != nullptr);
    ReturnAll(hash, hash.DetachAll());
    hash.SetBucketCount(100);
    hash.AddEntry(95, nullptr);
    hash.AddEntry(195, nullptr);
    QCOMPARE(Keys(hash.ListHead()), (std::vector<int>{95, 195}));
    ReturnAll(hash, hash.DetachAll());
}

void TestHashList::leakWarningWhenElementsAreKept()
{
    // The capture must outlive the inner block, because the warning is written when the hash is
    // destroyed at its end.
    StderrCapture capture;
    Hash::Elem *kept = nullptr;
    {
        Hash hash;
        hash.SetBucketCount(10);
        hash.AddEntry(1, nullptr);
        hash.AddEntry(2, nullptr);
        kept = hash.DetachAll();
        QVERIFY(kept != nullptr);
    }
    const std::string text = capture.Text();
    // The expected type name is fixed text: it names the decoder's Token although this test's hash
    // holds int pointers.
    const std::string head =
        "WARNING (eesen::HashList<int,struct eesen::LatticeFasterDecoder::Token *>::~HashList():lattice/HashList.h:";
    QVERIFY2(text.rfind(head, 0) == 0, text.c_str());
    // Two of 1024 elements are never returned, which leaves 1022.
    const std::string tail =
        ") Possible memory leak: 1022 != 1024: you might have forgotten to call Delete on some Elems\n";
    QCOMPARE(text.substr(text.size() - tail.size()), tail);
}

void TestHashList::noWarningWhenEverythingIsReturned()
{
    StderrCapture capture;
    {
        Hash hash;
        hash.SetBucketCount(10);
        // 3000 elements take several batches of 1024, so the count must add up over all of them.
        for (int i = 0; i < 3000; ++i)
            hash.AddEntry(i, nullptr);
        ReturnAll(hash, hash.DetachAll());
    }
    QCOMPARE(capture.Text(), std::string());
}

QTEST_APPLESS_MAIN(TestHashList)
#include "tst_rec_hashlist.moc"
