#pragma once

namespace skm {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 are closed. A
// program started with one of them closed would otherwise hand that number
// to the next file it opens (the X connection, say), and every library
// message would then be written into it.
void EnsureStandardStreams();

}  // namespace skm
