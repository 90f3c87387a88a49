#pragma once

// How Asio allocates its coroutine frames and handler memory, as seen by one source file: with
// aligned_alloc and free, or with operator new and delete. Every file of the program must see
// the same choice, since memory allocated by one file's inlined helper is freed by another's.
// The two files that report it read Asio in different orders on purpose, and include this
// header after Asio, so that the macro below shows what Asio chose there.

#if defined(ASIO_HAS_STD_ALIGNED_ALLOC)
#define QUENBAR_ASIO_ALIGNED_ALLOC_HERE true
#else
#define QUENBAR_ASIO_ALIGNED_ALLOC_HERE false
#endif

namespace quenbar::testing {

// From a file that includes Asio before any standard header.
bool asio_uses_aligned_alloc_when_read_first();
// From a file that includes a standard header before Asio.
bool asio_uses_aligned_alloc_when_read_later();

}  // namespace quenbar::testing
