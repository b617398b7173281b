// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Memory for one large picture that a short-lived process fills once, such as
// a screen read by the console program. A fresh page costs a fault on its
// first touch, and faults are dear here (some 15 µs each): a 4K screen's
// 33 MB in small pages is 8,100 of them. This memory is advised as huge
// pages where the kernel has them (then some 16 blocks) and mapped in one
// call before anything is written to it. Its contents start as zero.
// Move-only; the memory goes with the object. Any thread.
class HugePageBuffer {
 public:
  HugePageBuffer() = default;
  // data() is null when the memory cannot be had.
  explicit HugePageBuffer(std::size_t bytes);
  ~HugePageBuffer();
  HugePageBuffer(HugePageBuffer&& other) noexcept;
  HugePageBuffer& operator=(HugePageBuffer&& other) noexcept;
  HugePageBuffer(const HugePageBuffer&) = delete;
  HugePageBuffer& operator=(const HugePageBuffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release();

  void* mapping_ = nullptr;  // what was mapped: data_ lies inside it, aligned to a huge block
  std::size_t mapped_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
