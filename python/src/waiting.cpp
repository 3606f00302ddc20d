// Waiting for work on threads without the GIL, and stopping it on Ctrl-C.
#include "waiting.hpp"

namespace cafit_python {

namespace {

// Whether a signal handler raised; takes the GIL for the check.
bool signal_raised() {
  const py::gil_scoped_acquire hold;
  return PyErr_CheckSignals() != 0;
}

}  // namespace

void Progress::finish(std::exception_ptr failed) {
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (failed) {
      if (!failure) failure = failed;
    } else {
      finished = true;
    }
  }
  changed.notify_all();
}

bool SignalWatch::operator()() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return false;
  next_ = now + signal_interval;
  raised_ = raised_ || signal_raised();
  return raised_;
}

void wait_for(Progress& p, SignalWatch& watch) {
  std::unique_lock<std::mutex> hold(p.lock);
  while (!watch.raised() && !p.finished && !p.failure) {
    if (p.changed.wait_for(hold, signal_interval, [&] { return p.finished || p.failure; })) break;
    hold.unlock();
    if (watch()) p.stop = true;
    hold.lock();
  }
  if (p.failure && !watch.raised()) std::rethrow_exception(p.failure);
}

}  // namespace cafit_python
