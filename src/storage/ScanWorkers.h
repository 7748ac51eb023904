#pragma once

#include <cstddef>
#include <type_traits>

// A few threads kept for the scans of the keyword search: a scan is cut
// into small parts, the calling thread and the woken workers each take the
// next part not yet taken until none is left, and the call returns when
// every part is done. A worker that wakes late (a busy machine) finds the
// parts taken and the scan finished without it, so one slow thread no
// longer holds up the whole scan, and no thread is started per scan.
//
// The workers run only the given function; they touch no Qt object. A
// second scan started while one runs (another thread) runs on its caller
// alone.
namespace ScanWorkers {

using PartFunction = void (*)(void *context, size_t part);

// Runs part(context, p) for every p in [0, parts), on the calling thread
// and up to `helpers` workers; returns once all have run. The function may
// run on several threads at once, for different parts.
void run(size_t parts, int helpers, PartFunction part, void *context);

template <typename F>
void run(size_t parts, int helpers, F &&f)
{
    using Function = std::remove_reference_t<F>;
    run(
        parts, helpers, [](void *context, size_t p) { (*static_cast<Function *>(context))(p); },
        const_cast<void *>(static_cast<const void *>(&f)));
}

} // namespace ScanWorkers
