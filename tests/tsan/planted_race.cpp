// Races the ThreadSanitizer suppressions must never hide, one per kind of
// worker thread the program starts: a QThread worker's run() and a
// std::thread's function each add to a counter of their own that the starting
// thread adds to too, with no synchronisation between them. Every worker's
// stack has the thread library's start routine at its bottom (Qt Core's for a
// QThread, the C++ runtime's for a std::thread), so a suppression that names
// either library anywhere in a stack would silence one of these reports, and
// every race of the program's own worker threads of that kind with it. Built
// and run only in a -DTIVORE_TSAN=ON build, where the test expects both
// reports (expect_race.sh) under the options every test program of that
// build runs with (tsan_options.cpp).
#include <QThread>

#include <cstdio>
#include <thread>

namespace {

int qthreadCounter = 0;
int stdThreadCounter = 0;

class PlantedRaceThread : public QThread
{
protected:
    void run() override { ++qthreadCounter; }
};

// Not inlined: its own frame is what expect_race.sh looks for.
__attribute__((noinline)) void plantedRaceInStdThread()
{
    ++stdThreadCounter;
}

} // namespace

int main()
{
    PlantedRaceThread worker;
    worker.start();
    ++qthreadCounter;  // not ordered with the worker's increment
    worker.wait();

    std::thread helper(plantedRaceInStdThread);
    ++stdThreadCounter;  // not ordered with the helper's increment
    helper.join();

    std::printf("counters %d %d\n", qthreadCounter, stdThreadCounter);
    return 0;
}
