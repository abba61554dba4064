// The Qt backend's dispatcher: runs the toolkit's foreground work from Qt's event loop.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <utility>

#include "ui/qt/qt_internal.h"

namespace ui::qt {

namespace {

class QtDispatcher : public Dispatcher {
 public:
  QtDispatcher() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { run(); });
  }
  Instant now() const override { return Clock::now(); }
  void wake() override {
    // The exchange returns the previous flag, so a second wake before run() clears it posts no
    // further call; the queued call runs later from the event loop of the thread that owns
    // anchor_.
    if (pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &anchor_, [this] { run(); }, Qt::QueuedConnection);
  }
  void wake_at(Instant at) override {
    // Rounding up keeps the timer from firing before `at` (2.3 ms left waits 3 ms); a past instant
    // gives a negative count, clamped to zero, and restarting the single-shot timer replaces any
    // earlier deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - now()).count();
    timer_.start(static_cast<int>(std::max<long long>(0, ms)));
  }
  bool is_main_thread() const override {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  void set_runner(std::function<void()> runner) override { runner_ = std::move(runner); }

 private:
  void run() {
    // Cleared before the runner, so a wake() made while it runs posts another run.
    pending_ = false;
    if (runner_) runner_();
  }
  QObject anchor_;
  QTimer timer_;
  std::atomic<bool> pending_{false};
  std::function<void()> runner_;
};

}  // namespace

std::unique_ptr<Dispatcher> make_qt_dispatcher() { return std::make_unique<QtDispatcher>(); }

}  // namespace ui::qt
