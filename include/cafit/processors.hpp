// How many processors this process may run on, and how work shared among them is watched and
// stopped: what 0 threads means wherever cafit takes a count of threads.
#ifndef CAFIT_PROCESSORS_HPP_
#define CAFIT_PROCESSORS_HPP_

#include <cstddef>
#include <functional>

namespace cafit {

// The processors of this process's affinity mask (what taskset, a container or a batch
// scheduler leaves it, often fewer than the machine has); where the system keeps no mask
// (the page), the processors the machine reports. At least 1.
unsigned available_processors();

// The hook of a call that works through rows on threads (compare_all, compare_many,
// run_on_threads): called after every row with how many rows are finished, counted from the
// first without a gap (rows 0 .. done - 1 are final; others may be too), on whichever thread
// finished the row, under the library's floating-point mode and never by two threads at once.
// It returns false to stop: no thread begins another row, and the call returns once the rows
// in hand are finished. It may throw: that stops the work too, and the call rethrows it.
// Meant for progress, for Ctrl-C (a flag the waiting thread sets) and for handing on the
// finished rows in order; it holds up a thread that finishes a row meanwhile, so it should
// take little time.
using RowHook = std::function<bool(std::size_t done)>;

// Runs task(k) for every k < count on `threads` threads at most (0: available_processors());
// the rows are handed out in order as threads become free, each thread running under the
// library's floating-point mode. One thread (or one row) runs on the calling thread, which
// starts no other; more run on helper threads while the caller waits for them. Where the
// system gives fewer threads than asked, those running share all the rows.
// An exception from a task stops the work as the hook's does, and is rethrown once every
// thread has ended. Returns false when the hook stopped the work.
bool run_on_threads(std::size_t count, unsigned threads,
                    const std::function<void(std::size_t)>& task, const RowHook& hook = {});

}  // namespace cafit

#endif  // CAFIT_PROCESSORS_HPP_
