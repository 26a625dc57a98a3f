/*
 * Lets the system pick a port, which is released when `probe` goes on return.
 */
#include "support/FreePort.h"

#include <QTcpServer>

namespace brindle::test {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace brindle::test
