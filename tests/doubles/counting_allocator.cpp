/*
 * Implements an allocator over malloc and free that keeps each live block and its size in a map.
 * Alloc adds to the map and Free looks blocks up in it, which is how foreign or repeated frees are
 * recognised without touching the pointer.
 */
#include "tests/doubles/counting_allocator.h"

#include <cstdlib>
#include <cstring>

namespace doubles {

CountingAllocator::~CountingAllocator() {
    for (const auto& block : m_blocks) {
        std::free(const_cast<void*>(block.first));
    }
}

std::uint32_t VYN_CALL CountingAllocator::AddRef() {
    return CountAddRef();
}

std::uint32_t VYN_CALL CountingAllocator::Release() {
    return CountRelease();
}

vyn::result_t VYN_CALL CountingAllocator::QueryInterface(vyn::iid_t iid, void** out) {
    if (out == nullptr) {
        return vyn::eInvalidArgument;
    }
    if (iid == vyn::IObject::IID || iid == vyn::IAllocator::IID) {
        AddRef();
        *out = static_cast<vyn::IAllocator*>(this);
        return vyn::sOk;
    }
    *out = nullptr;
    return vyn::eInterfaceNotSupported;
}

void* VYN_CALL CountingAllocator::Alloc(std::size_t size) {
    // Returns before any bookkeeping or injected failure; such blocks are not in the map, so Free
    // hands them straight to the heap.
    if (m_unrecorded) {
        return std::malloc(size == 0 ? 1 : size);
    }
    m_requestedSizes.push_back(size);
    // The size was pushed first, so the count already includes this call and equals its 1-based
    // number.
    const bool injected = m_failAll || m_requestedSizes.size() == m_failAtCall;
    if (injected) {
        ++m_failedAllocs;
        return nullptr;
    }
    // A zero-byte request still gets a distinct block, as a heap would give.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        ++m_failedAllocs;
        return nullptr;
    }
    std::memset(block, kFreshByte, size);
    m_blocks.emplace(block, size);
    m_outstandingBytes += size;
    return block;
}

void* VYN_CALL CountingAllocator::Reserved(void*, std::size_t) {
    ++m_reservedCalls;
    return nullptr;
}

void VYN_CALL CountingAllocator::Free(void* block) {
    ++m_frees;
    if (block == nullptr) {
        ++m_nullFrees;
        return;
    }
    const auto found = m_blocks.find(block);
    if (found == m_blocks.end() && m_unrecorded) {
        std::free(block);
        return;
    }
    if (found == m_blocks.end()) {
        ++m_badFrees;
        return;
    }
    // Runs while the block is still allocated and listed, so the observer can read its contents
    // and owns() still answers true.
    if (m_freeObserver) {
        m_freeObserver(block, found->second);
    }
    m_outstandingBytes -= found->second;
    m_blocks.erase(found);
    std::free(block);
}

void CountingAllocator::FailNthAllocation(std::size_t nth) {
    // Turns a relative position into an absolute call number: after 3 recorded calls, nth = 1
    // gives 4, which the next Alloc matches. Zero disarms the failure, since the count is at least
    // 1 when compared.
    m_failAtCall = nth == 0 ? 0 : m_requestedSizes.size() + nth;
}

void CountingAllocator::FailAllAllocations() {
    m_failAll = true;
}

void CountingAllocator::StopFailing() {
    m_failAll = false;
    m_failAtCall = 0;
}

std::size_t CountingAllocator::block_size(const void* block) const {
    const auto found = m_blocks.find(block);
    return found == m_blocks.end() ? 0 : found->second;
}

}  // namespace doubles
