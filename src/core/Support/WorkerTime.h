#pragma once

#include <QtGlobal>

// The shared clock's monotonic time, safe to read on a worker thread. Clock::shared() hands
// out the clock itself, which a test may replace and free while a worker still holds it;
// this reads it while no one can replace it, so the clock read is the one installed.
qint64 workerMonotonicMs();
