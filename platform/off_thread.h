#pragma once

// Work that must not hold up the window (reading a file, listing a frame's stars) runs on a
// thread of its own; its result comes back on the window's thread, under the guard, to a receiver
// that may have gone meanwhile.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <optional>
#include <type_traits>
#include <utility>

#include "platform/guarded.h"

namespace platform {

// Runs `work` off the window's thread, then `done` on it with work's result, or with nothing when
// `work` threw (an exception leaving a thread would end the program). `done` is dropped when
// `receiver` is gone by then.
template <typename Work, typename Done>
void RunOffThread(QObject* receiver, Work work, Done done) {
  using Result = std::invoke_result_t<Work&>;
  QPointer<QObject> target(receiver);
  QThread* thread =
      QThread::create([target, work = std::move(work), done = std::move(done)]() mutable {
        std::optional<Result> result;
        try {
          result.emplace(work());
        } catch (...) {
        }
        // Queued to the application, which outlives the receiver; checking the receiver here, on
        // this thread, would race with its deletion.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, result = std::move(result), done = std::move(done)]() mutable {
              if (target) RunGuarded([&] { done(std::move(result)); });
            },
            Qt::QueuedConnection);
      });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

}  // namespace platform
