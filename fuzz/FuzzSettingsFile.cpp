// The settings file as the program reads it at start-up, whatever it holds.
#include "FuzzFiles.h"
#include "FuzzInput.h"
#include "core/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brindle::fuzz::ScratchDir dir;
    dir.write(QString::fromLatin1(brindle::SettingsStore::kFileName), brindle::fuzz::bytes(data, size));
    brindle::SettingsStore store;
    store.load(dir.path());
    store.settings().toJson();
    return 0;
}
