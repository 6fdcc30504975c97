#pragma once

#include <cstddef>
#include <cstdint>

namespace Verod::App
{

// libjack maps the JACK server's graph into every client as one shared segment and locks all
// of it into memory: with the server's default limits about 100 MB, the graph's tables and
// then a slot per port the server allows, each with room for the largest buffer. A client's
// audio thread reads the tables and its own ports' buffers; the slots after its own ports
// belong to clients that came later or to ports nobody registered.
//
// giveBackJackGraphAfter() unlocks the part of the segment that starts keepBytes after
// writtenEnd (one past what the audio thread last wrote there) and drops it from this
// process's page tables. The memory stays the server's and stays mapped: a later read (a scan
// listing every port) maps its pages again, and the next call gives them back again. Returns
// the bytes given back.
//
// Only a shared mapping of a file under /dev/shm whose name starts with "jack-" is ever
// touched: an address anywhere else gives back nothing. Call it on the thread that opens and
// closes the JACK clients, while no other thread may open one: the segment is unmapped only
// when a client closes or a new one finds a new server.
std::size_t giveBackJackGraphAfter(std::uintptr_t writtenEnd, std::size_t keepBytes) noexcept;

// This process's resident pages of shared memory and mapped files, in bytes (the third field
// of /proc/self/statm): it grows when something maps the segment's pages again.
std::size_t residentSharedBytes() noexcept;

} // namespace Verod::App
