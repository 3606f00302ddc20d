// How many processors this process may run on: what 0 threads means wherever cafit takes a
// count of threads.
#ifndef CAFIT_PROCESSORS_HPP_
#define CAFIT_PROCESSORS_HPP_

namespace cafit {

// The processors of this process's affinity mask (what taskset, a container or a batch
// scheduler leaves it, often fewer than the machine has); where the system keeps no mask
// (the page), the processors the machine reports. At least 1.
unsigned available_processors();

}  // namespace cafit

#endif  // CAFIT_PROCESSORS_HPP_
