// SPDX-License-Identifier: MIT
#include "platform/idle_pages.hpp"

#include <sys/mman.h>

#include <charconv>
#include <string>
#include <utility>

#include "platform/regular_file.hpp"

namespace platform {
namespace {

// A kernel setting's text; empty where it cannot be read.
std::string read_setting(const char* path) {
  auto text = read_regular_file(path, 4096);
  return text && *text ? std::move(**text) : std::string();
}

// The whole blocks inside [data, data + bytes), as [first, last); empty
// where nothing is released.
std::pair<std::uintptr_t, std::uintptr_t> whole_blocks(void* data, std::size_t bytes, std::size_t block) {
  if (block == 0 || data == nullptr) return {0, 0};
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + block - 1) & ~(block - 1);
  const std::uintptr_t last = (begin + bytes) & ~(block - 1);
  return last > first ? std::pair{first, last} : std::pair<std::uintptr_t, std::uintptr_t>{0, 0};
}

}  // namespace

std::size_t huge_block_size(std::string_view thp_mode, std::string_view pmd_size) {
  const bool usable = thp_mode.find("[always]") != std::string_view::npos ||
                      thp_mode.find("[madvise]") != std::string_view::npos;
  if (!usable) return 0;
  std::size_t size = 0;
  const auto [end, error] = std::from_chars(pmd_size.data(), pmd_size.data() + pmd_size.size(), size);
  if (error != std::errc() || size == 0 || (size & (size - 1)) != 0) return 0;
  return size;
}

std::size_t kernel_huge_block_size() {
  static const std::size_t size =
      huge_block_size(read_setting("/sys/kernel/mm/transparent_hugepage/enabled"),
                      read_setting("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"));
  return size;
}

void release_idle_pages(void* data, std::size_t bytes) {
  const auto [first, last] = whole_blocks(data, bytes, kernel_huge_block_size());
  if (first == last) return;
  auto* at = reinterpret_cast<void*>(first);
  const std::size_t length = last - first;
  // Without the huge page advice the blocks would come back as small pages.
  if (madvise(at, length, MADV_HUGEPAGE) != 0) return;
  (void)madvise(at, length, MADV_DONTNEED);
}

void prefault_idle_pages(void* data, std::size_t bytes) {
  const std::size_t block = kernel_huge_block_size();
  const auto [first, last] = whole_blocks(data, bytes, block);
  // A read alone would map the shared zero page; the write makes the block ours.
  for (std::uintptr_t at = first; at < last; at += block) {
    auto* byte = reinterpret_cast<volatile unsigned char*>(at);
    *byte = *byte;
  }
}

}  // namespace platform
