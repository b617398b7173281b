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

constexpr std::uintptr_t kPage = 4096;

using Span = std::pair<std::uintptr_t, std::uintptr_t>;  // [first, last)

// The whole blocks of the given size inside [begin, end); empty where there
// are none.
Span whole_blocks(std::uintptr_t begin, std::uintptr_t end, std::size_t block) {
  const std::uintptr_t first = (begin + block - 1) & ~(block - 1);
  const std::uintptr_t last = end & ~(block - 1);
  return last > first ? Span{first, last} : Span{0, 0};
}

// What release_idle_pages gives back of [data, data + bytes): the whole huge
// blocks, and the whole pages of the partial blocks before and after them.
// All empty where the buffer holds no whole block.
struct IdleParts {
  Span blocks{0, 0};
  Span head{0, 0};
  Span tail{0, 0};
};

IdleParts idle_parts(void* data, std::size_t bytes, std::size_t block) {
  if (block == 0 || data == nullptr) return {};
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto end = begin + bytes;
  const Span blocks = whole_blocks(begin, end, block);
  if (blocks.first == blocks.second) return {};
  const Span head = whole_blocks(begin, blocks.first, kPage);
  const Span tail = whole_blocks(blocks.second, end, kPage);
  return {blocks, head, tail};
}

void forget(const Span& span) {
  if (span.first == span.second) return;
  (void)madvise(reinterpret_cast<void*>(span.first), span.second - span.first, MADV_DONTNEED);
}

// One write per step, of the byte already there: a read alone would map the
// shared zero page; the write makes the memory ours.
void touch(const Span& span, std::size_t step) {
  for (std::uintptr_t at = span.first; at < span.second; at += step) {
    auto* byte = reinterpret_cast<volatile unsigned char*>(at);
    *byte = *byte;
  }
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

void release_idle_pages(void* data, std::size_t bytes, IdleEnds ends) {
  const IdleParts parts = idle_parts(data, bytes, kernel_huge_block_size());
  if (parts.blocks.first == parts.blocks.second) return;
  // Without the huge page advice the blocks would come back as small pages.
  auto* at = reinterpret_cast<void*>(parts.blocks.first);
  if (madvise(at, parts.blocks.second - parts.blocks.first, MADV_HUGEPAGE) != 0) return;
  forget(parts.blocks);
  if (ends == IdleEnds::Keep) return;
  forget(parts.head);
  forget(parts.tail);
}

void prefault_idle_pages(void* data, std::size_t bytes) {
  const std::size_t block = kernel_huge_block_size();
  const IdleParts parts = idle_parts(data, bytes, block);
  touch(parts.head, kPage);
  touch(parts.blocks, block);
  touch(parts.tail, kPage);
}

}  // namespace platform
