#pragma once
// A save killed in the middle, as a crash or a power cut would end it.
#include <Common/ReplacingFilesTestHooks.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

// Runs save in a forked child that stops for good at the (index+1)-th time
// the replacing writer reaches step, and kills it there: whether it was
// reached and the child killed.
inline ::testing::AssertionResult killedAtReplacingStep(VARO::fileformat::ReplacingStep step,
                                                        int index, const std::function<void()>& save)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return ::testing::AssertionFailure() << "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "no child";
    if (child == 0) {
        ::close(ready[0]);
        int reached = 0;
        VARO::fileformat::setReplacingFault(
            [&](VARO::fileformat::ReplacingStep now, const std::string&) {
                if (now == step && reached++ == index) {
                    (void)!::write(ready[1], "k", 1);
                    for (;;)
                        ::pause();
                }
                return 0;
            });
        save();
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool stopped = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return ::testing::AssertionFailure() << "the child was not reaped";
    if (!stopped || !WIFSIGNALED(status))
        return ::testing::AssertionFailure() << "the save ended before the step";
    return ::testing::AssertionSuccess();
}

} // namespace testutil
