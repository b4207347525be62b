#pragma once
// The allocator double: a hand-written fake of vyn::IAllocator that keeps the
// books a test needs to see leaks, double frees, reference imbalance and the
// behaviour of code when memory runs out.
//
// The test owns the object (usually on its stack); TestOwnedCount counts its
// references. Blocks still outstanding when the double ends are freed then, so the test's
// own expectations report a leak rather than the sanitizer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "tests/doubles/test_owned_count.h"
#include "vyn/rtl/object.h"

namespace doubles {

class CountingAllocator : public vyn::IAllocator, public TestOwnedCount {
public:
    // New blocks are filled with this byte so that reads of unwritten memory
    // show as garbage instead of zeros.
    static constexpr unsigned char kFreshByte = 0xa5;

    CountingAllocator() = default;
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;
    virtual ~CountingAllocator();

    std::uint32_t VYN_CALL AddRef() override;
    std::uint32_t VYN_CALL Release() override;
    // Ids 0 and vyn::IAllocator::IID answer this object with a reference;
    // others answer vyn::eInterfaceNotSupported and clear the out pointer.
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override;
    // Null on an injected failure; every size asked is recorded either way.
    void* VYN_CALL Alloc(std::size_t size) override;
    // The module never calls this slot; a call is counted and answers null.
    void* VYN_CALL Reserved(void* block, std::size_t size) override;
    // A pointer this double did not hand out (or handed out and took back)
    // is counted as a bad free and left alone. Null is counted and ignored.
    void VYN_CALL Free(void* block) override;

    // --- failure injection -------------------------------------------------
    // The nth Alloc call from now on (1 = the next one) answers null; the
    // calls before and after it succeed.
    void FailNthAllocation(std::size_t nth);
    // Every Alloc from now on answers null, until StopFailing.
    void FailAllAllocations();
    void StopFailing();

    // --- benchmarks ----------------------------------------------------------
    // From now on blocks come from the heap and go back to it with no
    // bookkeeping at all (no counts, no failures), so that a benchmark times
    // the code and not this double. Blocks handed out before still count.
    void StopRecording() { m_unrecorded = true; }

    // --- inspection of returned memory ---------------------------------------
    // Called with each block and its size just before the block is returned
    // (for a test that checks what the code left in memory it gave back).
    using FreeObserver = std::function<void(const void* block, std::size_t size)>;
    void ObserveFrees(FreeObserver observer) { m_freeObserver = std::move(observer); }

    // --- observation -------------------------------------------------------
    std::size_t outstanding_blocks() const { return m_blocks.size(); }
    std::size_t outstanding_bytes() const { return m_outstandingBytes; }
    // Alloc calls, failed ones included.
    std::size_t alloc_calls() const { return m_requestedSizes.size(); }
    std::size_t failed_allocs() const { return m_failedAllocs; }
    // Free calls, null and bad ones included.
    std::size_t frees() const { return m_frees; }
    std::size_t bad_frees() const { return m_badFrees; }
    std::size_t null_frees() const { return m_nullFrees; }
    std::size_t reserved_calls() const { return m_reservedCalls; }
    // Sizes in bytes of every Alloc call, in call order.
    const std::vector<std::size_t>& requested_sizes() const { return m_requestedSizes; }
    bool owns(const void* block) const { return m_blocks.count(block) != 0; }
    // Size in bytes of an outstanding block; 0 for any other pointer.
    std::size_t block_size(const void* block) const;

private:
    std::map<const void*, std::size_t> m_blocks;
    std::size_t m_outstandingBytes = 0;
    std::vector<std::size_t> m_requestedSizes;
    std::size_t m_failedAllocs = 0;
    std::size_t m_frees = 0;
    std::size_t m_badFrees = 0;
    std::size_t m_nullFrees = 0;
    std::size_t m_reservedCalls = 0;
    std::size_t m_failAtCall = 0;  // Alloc call number (1-based) that fails; 0 = none
    bool m_failAll = false;
    bool m_unrecorded = false;
    FreeObserver m_freeObserver;
};

}  // namespace doubles
