// Runs a fuzz target without libFuzzer, for the sanitizer build's tests: every input file as it
// is, then a fixed number of near misses of them drawn from a fixed seed. An input that fails is
// written to a file, which this program then takes as its only input.
// Usage: fuzz_<target> [--mutations N] [--seed S] [--artifact FILE] FILE_OR_FOLDER...
#include "Mutator.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sanitizer/common_interface_defs.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using brindle::fuzz::Bytes;
namespace fs = std::filesystem;

// What the failure handlers write out: they may run inside a signal handler, so the path is
// ready beforehand and only write(2) and friends are used.
std::string artifactPath;
const Bytes* running = nullptr;

void saveRunningInput() {
    if (running == nullptr) {
        return; // a finding after the last input, such as a leak at exit, belongs to no one input
    }
    const int fd = ::open(artifactPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, running->data(), running->size());
        ::close(fd);
    }
    const char said[] = "replay: the failing input is in ";
    [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, said, sizeof said - 1);
    ignored = ::write(STDERR_FILENO, artifactPath.c_str(), artifactPath.size());
    ignored = ::write(STDERR_FILENO, "\n", 1);
    running = nullptr;
}

void onFatalSignal(int signal) {
    saveRunningInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A sanitizer's report, a bad access among them, ends the program through its death callback; a
// check of the target's own (__builtin_trap) or an abort through a signal that the sanitizers
// leave alone.
void saveInputOnFailure() {
    __sanitizer_set_death_callback(saveRunningInput);
    for (const int signal : {SIGILL, SIGABRT}) {
        std::signal(signal, onFatalSignal);
    }
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Folders' files in name order, so that every run replays the same inputs in the same order.
std::vector<Bytes> readInputs(const std::vector<fs::path>& paths) {
    std::vector<fs::path> files;
    for (const auto& path : paths) {
        if (!fs::is_directory(path)) {
            files.push_back(path);
            continue;
        }
        std::vector<fs::path> inFolder;
        for (const auto& entry : fs::directory_iterator(path)) {
            if (entry.is_regular_file()) {
                inFolder.push_back(entry.path());
            }
        }
        std::ranges::sort(inFolder);
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    std::vector<Bytes> inputs;
    for (const auto& file : files) {
        inputs.push_back(readFile(file));
    }
    return inputs;
}

void run(const Bytes& input) {
    running = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    running = nullptr;
}

struct Options {
    unsigned long long mutations = 0;
    std::uint64_t seed = 1;
    std::vector<fs::path> paths;
};

unsigned long long number(const std::string& option, const char* value) {
    try {
        return std::stoull(value);
    } catch (const std::exception&) {
        throw std::invalid_argument(option + " takes a whole number, not " + value);
    }
}

Options parse(int argc, char** argv) {
    Options options;
    artifactPath = fs::path(argv[0]).filename().string() + ".failing-input";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--mutations" && hasValue) {
            options.mutations = number(argument, argv[++i]);
        } else if (argument == "--seed" && hasValue) {
            options.seed = number(argument, argv[++i]);
        } else if (argument == "--artifact" && hasValue) {
            artifactPath = argv[++i];
        } else if (argument.starts_with("--")) {
            throw std::invalid_argument("unknown option " + argument);
        } else {
            options.paths.emplace_back(argument);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<Bytes> inputs;
    try {
        options = parse(argc, argv);
        inputs = readInputs(options.paths);
    } catch (const std::exception& error) {
        std::cerr << "replay: " << error.what() << "\n";
        return 2;
    }
    if (inputs.empty()) {
        std::cerr << "replay: no inputs; usage: " << argv[0]
                  << " [--mutations N] [--seed S] [--artifact FILE] FILE_OR_FOLDER...\n";
        return 2;
    }
    saveInputOnFailure();
    for (const auto& input : inputs) {
        run(input);
    }
    brindle::fuzz::Mutator mutator(inputs, options.seed);
    for (unsigned long long i = 0; i < options.mutations; ++i) {
        run(mutator.next());
    }
    std::cout << "replay: " << inputs.size() << " inputs and " << options.mutations << " mutations of seed "
              << options.seed << " passed\n";
    return 0;
}
