// For tests that talk to Qt: a wait for an event that Qt's event loop delivers.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <functional>

namespace tavlin_testing {

// Runs the event loop until `done` holds, at most `bound`; whether it holds. A wait for an
// event, not a speed check: only a hang reaches the bound.
inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  QDeadlineTimer deadline(bound);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace tavlin_testing
