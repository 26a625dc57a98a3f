/*
 * Passes each chunk to the part file if there is one, else to the image writer, and counts it only
 * after the write succeeded.
 */
#include "sync/IncomingBlob.h"

#include "core/Errors.h"

namespace brindle {

void IncomingBlob::add(const QByteArray& bytes) {
    if (file) {
        if (file->write(bytes) != bytes.size()) {
            throw IoError(QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()));
        }
    } else {
        image->append(bytes);
    }
    received += bytes.size();
}

} // namespace brindle
