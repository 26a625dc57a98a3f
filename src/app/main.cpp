#include "app/CommandLineRun.h"

#include <QCoreApplication>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// The program (tray, popup, sync) lives in a module beside this executable: a command run by a
// script then loads neither the desktop libraries nor the program's code.
int startProgram(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "brindle: start-up failed: cannot find the program's own file\n");
        return 1;
    }
    std::string module(self, size_t(length));
    module = module.substr(0, module.rfind('/') + 1) + "brindle-program.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        handle ? reinterpret_cast<int (*)(int, char**)>(::dlsym(handle, "brindleProgramMain")) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "brindle: start-up failed: %s\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        return brindle::runCommandLine(QCoreApplication::arguments().mid(1));
    }
    return startProgram(argc, argv);
}
