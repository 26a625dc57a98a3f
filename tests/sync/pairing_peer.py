#!/usr/bin/python3
"""A device that pairs with a listening Brindle engine, written apart from it: its own WebSocket
client on the standard library and the dissononce Noise implementation.

Usage: pairing_peer.py PORT. It dials 127.0.0.1:PORT, says hello as an unknown device and prints
"code <six digits>" computed from both hellos. After a line "confirm" on stdin it confirms, runs
the Noise IK handshake as initiator and prints "peer <identity JSON>"; then it sends a ping and
prints "pong" when the answer arrives, staying connected until the next line on stdin. Failures print "error <text>" and exit with status 1.
"""
import base64
import hashlib
import json
import os
import socket
import struct
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.sha256 import SHA256Hash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

DEVICE_ID = "py-peer"
NAME = "Python peer"
LABEL = "BPAIR|"


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class WebSocket:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: kestrel\r\n\r\n"
            % (port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self._read(1)
        expected = base64.b64encode(
            hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        if not head.startswith(b"HTTP/1.1 101") or expected.encode() not in head:
            raise RuntimeError("upgrade refused: " + head.split(b"\r\n")[0].decode())

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("connection closed")
            data += chunk
        return data

    def send(self, opcode, payload):
        mask = os.urandom(4)
        header = bytes([0x80 | opcode])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def send_json(self, obj):
        self.send(0x1, json.dumps(obj, separators=(",", ":")).encode())

    def receive(self):
        """The next text or binary message as (opcode, bytes); pings and pongs are skipped."""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise RuntimeError("closed by the engine")
            if opcode in (0x1, 0x2):
                return opcode, payload

    def receive_control(self, kind):
        while True:
            opcode, payload = self.receive()
            if opcode == 0x1:
                message = json.loads(payload)
                if message.get("t") == kind:
                    return message


def pairing_code(id_a, id_b, key_a, key_b):
    low_id, high_id = sorted([id_a, id_b])
    low_key, high_key = sorted([key_a.lower(), key_b.lower()])
    text = LABEL + low_id + "|" + high_id + "|" + low_key + "|" + high_key
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return "%06d" % (int.from_bytes(digest[:3], "big") % 1000000)


def main():
    dh = X25519DH()
    static = dh.generate_keypair()
    own_pub = static.public.data.hex()
    ws = WebSocket(int(sys.argv[1]))
    ws.send_json({"t": "hello", "id": DEVICE_ID, "nm": NAME, "pub": own_pub, "v": "py"})
    hello = ws.receive_control("hello")
    say("code " + pairing_code(DEVICE_ID, hello["id"], own_pub, hello["pub"]))
    if sys.stdin.readline().strip() != "confirm":
        raise RuntimeError("not confirmed")
    ws.send_json({"t": "pair-confirm"})

    handshake = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), SHA256Hash()), dh)
    handshake.initialize(IKHandshakePattern(), True, b"", s=static, rs=dh.create_public(bytes.fromhex(hello["pub"])))
    message1 = bytearray()
    identity = json.dumps({"v": 1, "id": DEVICE_ID, "nm": NAME}, separators=(",", ":")).encode()
    handshake.write_message(identity, message1)
    ws.send(0x2, bytes(message1))
    opcode, message2 = ws.receive()
    while opcode != 0x2:
        opcode, message2 = ws.receive()
    payload = bytearray()
    if handshake.read_message(message2, payload) is None:
        raise RuntimeError("handshake not finished")
    say("peer " + bytes(payload).decode())

    ws.send_json({"t": "ping"})
    ws.receive_control("pong")
    say("pong")
    sys.stdin.readline()  # stays connected until the driver has looked


try:
    main()
except Exception as error:  # every failure goes back to the driver as one line
    say("error " + (type(error).__name__ + " " + str(error)).replace("\n", " "))
    sys.exit(1)
