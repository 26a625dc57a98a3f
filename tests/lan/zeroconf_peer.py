"""A device that nobody here wrote: announces _brindle._tcp and reports what it finds.

Run in its own network namespace with one link-local address. Prints "ready" once announced,
"found <id> <address> <port>" for every service it resolves, and withdraws its announcement and
exits on a line (or the end) of its standard input.
"""
import socket
import sys

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

SERVICE = "_brindle._tcp.local."
ADDRESS = sys.argv[1]


def on_change(zeroconf, service_type, name, state_change):
    if state_change not in (ServiceStateChange.Added, ServiceStateChange.Updated):
        return
    info = zeroconf.get_service_info(service_type, name, timeout=3000)
    if info is None:
        return
    device_id = (info.properties.get(b"id") or b"").decode()
    for address in info.parsed_addresses():
        print("found", device_id, address, info.port, flush=True)


zc = Zeroconf(interfaces=[ADDRESS], ip_version=IPVersion.V4Only)
info = ServiceInfo(
    SERVICE,
    "Pocket Phone." + SERVICE,
    addresses=[socket.inet_aton(ADDRESS)],
    port=49321,
    properties={"id": "zeroconf-peer", "pv": "1"},
    server="pocket-phone.local.",
)
zc.register_service(info)
browser = ServiceBrowser(zc, SERVICE, handlers=[on_change])
print("ready", flush=True)
sys.stdin.readline()
browser.cancel()
zc.unregister_service(info)
zc.close()
