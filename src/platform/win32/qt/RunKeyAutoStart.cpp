#include "platform/AutoStart.h"
#include "platform/win32/RunKeyEntry.h"

namespace brindle {
namespace {

// The Run key entry behind the platform interface.
class RunKeyAutoStart : public AutoStartEntry {
public:
    std::optional<QString> read() const override {
        const auto value = _entry.read();
        return value ? std::optional(QString::fromStdU16String(*value)) : std::nullopt;
    }
    void write(const QString& value) override { _entry.write(value.toStdU16String()); }
    void remove() override { _entry.remove(); }
    QString wantedFor(const QString& executable) const override {
        return QString::fromStdU16String(_entry.wantedFor(executable.toStdU16String()));
    }

private:
    RunKeyEntry _entry;
};

} // namespace

// The Run key has no folder to replace: `configHome` is a folder of the XDG desktops.
std::unique_ptr<AutoStartEntry> createPlatformAutoStart(std::optional<QString>) {
    return std::make_unique<RunKeyAutoStart>();
}

} // namespace brindle
