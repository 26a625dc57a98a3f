// The paired-devices file as the program reads it at start-up, whatever it holds.
#include "FuzzFiles.h"
#include "FuzzInput.h"
#include "sync/PairedStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brindle::fuzz::ScratchDir dir;
    dir.write(QString::fromLatin1(brindle::PairedStore::kFileName), brindle::fuzz::bytes(data, size));
    brindle::PairedStore store(dir.path());
    store.load();
    return 0;
}
