// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Frame-sized buffers are kept between snips so that a snip does not pay for
// fresh pages: faulting in a 1080p frame's 4 KB pages costs some 30 ms. While
// the program waits for the next snip they would hold tens of megabytes for
// nothing. release_idle_pages gives back the 2 MB blocks that lie wholly
// inside a kept buffer and asks for huge pages there: the next touch faults
// each block in at once, for a fraction of a millisecond. The partial blocks
// at the ends (up to 4 MB a buffer) come back as small pages, which costs a
// snip's reveal far more than their size suggests (15 to 25 ms for one
// frame-sized buffer at 1080p, measured): the caller says whether they go
// too. A page the buffer shares with other memory always stays.
//
// Released memory reads as zero; the buffer stays valid and keeps its size.
// Nothing is released where the kernel has no transparent huge pages for us
// (the refault would cost what keeping the buffer saves). Any thread, as long
// as nobody else uses the buffer meanwhile.
namespace platform {

enum class IdleEnds { Keep, Release };

void release_idle_pages(void* data, std::size_t bytes, IdleEnds ends = IdleEnds::Keep);

template <typename T>
void release_idle_pages(std::vector<T>& buffer, IdleEnds ends = IdleEnds::Keep) {
  release_idle_pages(buffer.data(), buffer.capacity() * sizeof(T), ends);
}

// Takes back, ahead of use, what release_idle_pages gave away: one write per
// block or page, of the byte already there, so the contents stay as they are.
// For a buffer whose first use is on a path that must be quick, from a thread
// that has the time.
void prefault_idle_pages(void* data, std::size_t bytes);

template <typename T>
void prefault_idle_pages(std::vector<T>& buffer) {
  prefault_idle_pages(buffer.data(), buffer.capacity() * sizeof(T));
}

// The huge page block size to release in, from the kernel's transparent huge
// page mode ("always [madvise] never") and block size: 0 where the mode is
// "never" or unknown. Pure, for tests.
std::size_t huge_block_size(std::string_view thp_mode, std::string_view pmd_size);

// The same for this kernel, read once: 0 where nothing is released.
std::size_t kernel_huge_block_size();

}  // namespace platform
