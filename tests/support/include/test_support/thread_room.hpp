// SPDX-License-Identifier: MIT
#pragma once

// For death tests of "a thread that cannot be started stops the program":
// caps this process's address space a little above what it uses now, so the
// next thread's stack (8 MiB) cannot be mapped and pthread_create fails as it
// does when memory or threads run out. Small allocations still succeed. Run it
// in a death test's child (style "threadsafe", so no cached stack of an ended
// thread is reused); it holds for root too.
namespace test_support {

void leave_no_room_for_new_threads();

}  // namespace test_support
