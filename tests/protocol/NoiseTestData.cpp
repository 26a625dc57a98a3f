/*
 * Reads JSON test vectors from the test data directory and turns their hex members into bytes.
 */
#include "NoiseTestData.h"

#include "support/TestPaths.h"

#include <QFile>
#include <gtest/gtest.h>

namespace brindle::test {

Json loadTestData(const QString& relativePath) {
    QFile file(testDataDir() + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << file.fileName().toStdString();
        // The test is already marked failed; an empty array lets callers such as runFile stop at
        // their size check.
        return Json::array();
    }
    const QByteArray text = file.readAll();
    return parseJson(std::string_view(text.constData(), std::size_t(text.size())));
}

QByteArray hexMember(const Json& object, const char* key) {
    return QByteArray::fromHex(QByteArray::fromStdString(object.at(key).get<std::string>()));
}

} // namespace brindle::test
