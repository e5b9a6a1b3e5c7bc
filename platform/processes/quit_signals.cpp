#include "platform/processes/quit_signals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kQuitSignals[2] = {SIGTERM, SIGHUP};

// The pipe's write end while an object listens (-1 otherwise); read by the
// handler, on whatever thread the signal arrives.
std::atomic<int> gSignalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

void onQuitSignal(int signal) {
    const int saved = errno;
    const int fd = gSignalPipe.load(std::memory_order_relaxed);
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal for the loop: nothing is lost.
    if (fd >= 0) (void)!::write(fd, &number, 1);
    errno = saved;
}

}  // namespace

struct QuitSignals::Before {
    struct sigaction actions[2] = {};
};

QuitSignals::QuitSignals(std::function<void(int signal)> onQuit)
    : onQuit_(std::move(onQuit)), before_(std::make_unique<Before>()) {
    int fds[2];
    // Not inherited by the programs this one starts; never blocking the handler.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "the pipe of the quit signals");
    readFd_ = fds[0];
    writeFd_ = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readSignals(); });
    gSignalPipe.store(writeFd_);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // A second signal of the same kind finds the default action again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 2; ++i) ::sigaction(kQuitSignals[i], &action, &before_->actions[i]);
}

QuitSignals::~QuitSignals() {
    for (int i = 0; i < 2; ++i) ::sigaction(kQuitSignals[i], &before_->actions[i], nullptr);
    gSignalPipe.store(-1);
    notifier_.reset();
    ::close(readFd_);
    ::close(writeFd_);
}

void QuitSignals::readSignals() {
    unsigned char numbers[16];
    ssize_t n;
    while ((n = ::read(readFd_, numbers, sizeof numbers)) > 0) {
        if (called_) continue;
        called_ = true;
        onQuit_(numbers[0]);
    }
}

}  // namespace platform
