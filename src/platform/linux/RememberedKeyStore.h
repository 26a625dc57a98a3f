#pragma once

#include "platform/KeyStore.h"
#include "platform/linux/FileKeyStore.h"

#include <memory>
#include <optional>

namespace brindle {

// Chooses between the Secret Service and the file store, and remembers the choice in a small
// file of the data directory once a secret lives there. A remembered Secret Service that fails,
// is locked or does not answer is an error, never a reason to look elsewhere: that would make a
// new identity out of a passing failure. Only a Secret Service that holds nothing of ours yet
// and refuses to store gives way to the file.
class RememberedKeyStore : public KeyStore {
public:
    static constexpr auto kMarkerName = "key_location";
    static constexpr auto kSecretService = "secret service";
    static constexpr auto kFile = "file";

    RememberedKeyStore(const QString& dataDir, std::unique_ptr<KeyStore> secretService,
                       std::unique_ptr<FileKeyStore> file);

    QCoro::Task<KeyStoreRead> read(QString name) override;
    QCoro::Task<void> write(QString name, QByteArray value) override;

private:
    enum class Location { secretService, file };

    // Before anything is remembered: the file when it already holds `name`, else the Secret
    // Service when one answers, else the file.
    QCoro::Task<KeyStoreRead> _readAndChoose(QString name);
    void _useFile(const QString& reason);
    std::optional<Location> _remembered() const;
    void _remember(Location location);
    KeyStore& _storeAt(Location location);

    QString _markerPath;
    std::unique_ptr<KeyStore> _secretService;
    std::unique_ptr<FileKeyStore> _file;
    std::optional<Location> _chosen;
    // Chosen on this start, and holding nothing of ours: a write it refuses may go to the file.
    bool _secretServiceHoldsNothing = false;
};

} // namespace brindle
