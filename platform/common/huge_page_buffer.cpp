// SPDX-License-Identifier: MIT
#include "platform/huge_page_buffer.hpp"

#include <sys/mman.h>

#include <utility>

#include "platform/idle_pages.hpp"

namespace platform {

HugePageBuffer::HugePageBuffer(std::size_t bytes) {
  if (bytes == 0) return;
  const std::size_t block = kernel_huge_block_size();
  // One block more than asked, so that the buffer can start on a block
  // boundary: only whole aligned blocks become huge pages.
  const std::size_t mapped = bytes + block;
  void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = mapping;
  mapped_ = mapped;
  auto start = reinterpret_cast<std::uintptr_t>(mapping);
  if (block != 0) {
    start = (start + block - 1) & ~std::uintptr_t{block - 1};
    (void)madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
  }
  data_ = reinterpret_cast<std::uint8_t*>(start);
  size_ = bytes;
  // Kernels before 5.14 refuse the advice: the pages are then faulted in as
  // they are written.
  (void)madvise(data_, size_, MADV_POPULATE_WRITE);
}

HugePageBuffer::~HugePageBuffer() { release(); }

HugePageBuffer::HugePageBuffer(HugePageBuffer&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

HugePageBuffer& HugePageBuffer::operator=(HugePageBuffer&& other) noexcept {
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void HugePageBuffer::release() {
  if (mapping_ != nullptr) munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
