#include <QCoreApplication>
#include <benchmark/benchmark.h>

// The main of the benchmarks that need only an event loop, no display.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
