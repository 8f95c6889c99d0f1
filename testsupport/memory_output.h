// SetRuvBuf and PushRuvBuf with libruv's buffering, but sending into
// memory instead of a socket and without the 50 ms pause: for programs that
// run a pack's HtmlConvert by the million (benchmarks, fuzz targets). A
// program links this instead of libruv, never together with it.
#pragma once

#include <string>

namespace testsupport {

struct MemoryOutput {
    std::string sent;  // every byte "sent", in order
    int sends = 0;
};

// The one output of this process; not for use from several threads.
MemoryOutput& SentOutput();

}  // namespace testsupport
