#pragma once

#include "protocol/NoiseKeys.h"
#include "sync/IdentityStore.h"
#include "sync/PairedStore.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace brindle::test {

// Makes `dataDir` the data directory of a program that was paired with `peer` before: its
// private key where the program keeps it when there is no key ring, and `peer` among its paired
// devices.
inline void preparePairedDataDir(const QString& dataDir, const NoiseKeyPair& keys, const PairedDevice& peer) {
    const QString keyFolder = dataDir + QStringLiteral("/keys");
    ASSERT_TRUE(QDir().mkpath(keyFolder));
    QFile::setPermissions(keyFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile key(keyFolder + QLatin1Char('/') + QLatin1String(IdentityStore::kEntryName));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(keys.privateKey.toByteArray().toHex());
    key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    PairedStore(dataDir).upsert(peer);
}

} // namespace brindle::test
