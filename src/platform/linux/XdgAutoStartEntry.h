#pragma once

#include "platform/AutoStart.h"

namespace brindle {

// "<config home>/autostart/brindle.desktop": the desktop entry that XDG desktops start at login.
class XdgAutoStartEntry : public AutoStartEntry {
public:
    static constexpr auto kFileName = "brindle.desktop";

    explicit XdgAutoStartEntry(QString configHome);

    const QString& path() const { return _path; }

    std::optional<QString> read() const override;
    void write(const QString& value) override;
    void remove() override;
    QString wantedFor(const QString& executable) const override;

private:
    QString _path;
};

} // namespace brindle
