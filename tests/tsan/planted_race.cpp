// A race the ThreadSanitizer suppressions must never hide: a QThread worker's
// run() and the starting thread add to one counter with no synchronisation
// between them. Every worker's stack has a Qt Core frame at its bottom (the
// thread's start routine), so a suppression that names the library anywhere
// in a stack would silence this report, and every race of the program's own
// worker threads with it. Built and run only in a -DTIVORE_TSAN=ON build, where
// the test expects the report (expect_race.sh) under the options every test
// program of that build runs with (tsan_options.cpp).
#include <QThread>

#include <cstdio>

namespace {

int counter = 0;

class PlantedRaceThread : public QThread
{
protected:
    void run() override { ++counter; }
};

} // namespace

int main()
{
    PlantedRaceThread worker;
    worker.start();
    ++counter;  // not ordered with the worker's increment
    worker.wait();
    std::printf("counter %d\n", counter);
    return 0;
}
