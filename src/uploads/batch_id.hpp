#pragma once

// Batch ids give each call of "enqueue_uploads" a remote folder of its own ("/Upload/<id>/..."),
// so that two batches never write into each other. They need to differ, not to be secret.

#include <cstdint>
#include <string>

namespace quenbar::uploads {

// "u" and 12 base-36 digits (0-9, a-z), least significant first, of
// wall-clock nanoseconds XOR (process id << 40) XOR (call counter * 0x9E3779B97F4A7C15).
std::string new_batch_id();

// The arithmetic behind new_batch_id, with its three inputs given: the nanoseconds since 1970
// (0 before it), the process id and the counter's value before this call.
std::string batch_id_from(std::uint64_t unix_nanoseconds, std::uint32_t process_id,
                          std::uint64_t counter);

}  // namespace quenbar::uploads
