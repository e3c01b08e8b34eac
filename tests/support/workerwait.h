// Waiting for a worker thread to settle without a time limit: a loaded
// machine may stretch a pass as much as it likes, and a worker that never
// settles is ended by the test runner's own timeout.
#pragma once

namespace testutil {

// Waits until worker (anything with waitUntilIdle(milliseconds)) has no pass
// requested or running. Returns true, for the assertions around it.
template <typename Worker>
bool waitSettled(Worker& worker)
{
    while (!worker.waitUntilIdle(100)) {
    }
    return true;
}

} // namespace testutil
