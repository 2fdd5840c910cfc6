#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

#include "platform/kit/headless.h"

namespace cfy::platform {
namespace {

// Each termination signal wakes a poll on the pipe, runs nothing of the program inside
// the handler, and reaches the kit's handler once, at its next turn.
TEST(Signals, EachWakesAPollAndReachesTheProgramOnceAtTheNextTurn) {
    kit::HeadlessBackend kit;
    signals_install();
    std::vector<int> got;
    kit::kit_on_signal([&got](int signal) { got.push_back(signal); });
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        got.clear();
        ASSERT_EQ(std::raise(signal), 0);
        pollfd wake{signal_wake_fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&wake, 1, 1000), 1) << "the pipe wakes a waiting poll";
        signal_wake_drain();
        EXPECT_EQ(::poll(&wake, 1, 0), 0) << "drained, the next poll waits again";
        EXPECT_TRUE(got.empty()) << "nothing runs inside the handler";
        kit::kit_process_events();
        kit::kit_process_events();
        EXPECT_EQ(got, std::vector<int>{signal});
    }
    signals_uninstall();
    EXPECT_EQ(signal_wake_fd(), -1);
}

}  // namespace
}  // namespace cfy::platform
