#!/usr/bin/python3
"""An independent Noise_IK_25519_ChaChaPoly_SHA256 peer (dissononce) driven over stdin/stdout.

It prints "ok <hex static public key>" on start, then answers one line per command line:
  initiator <hex responder static key> | responder
  write <hex payload>    -> ok <hex handshake message>
  read <hex message>     -> ok <hex payload>
  remote                 -> ok <hex peer static key>
  encrypt <hex plain>    -> ok <hex frame>
  decrypt <hex frame>    -> ok <hex plain>
Failures answer "error <text>".
"""
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.sha256 import SHA256Hash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

dh = X25519DH()
static = dh.generate_keypair()
handshake = None
initiator = False
send = receive = None


def reply(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def finish(ciphers):
    global send, receive
    if ciphers is not None:
        send, receive = ciphers if initiator else (ciphers[1], ciphers[0])


def run(command, data):
    global handshake, initiator
    if command in ("initiator", "responder"):
        initiator = command == "initiator"
        handshake = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), SHA256Hash()), dh)
        rs = dh.create_public(data) if initiator else None
        handshake.initialize(IKHandshakePattern(), initiator, b"", s=static, rs=rs)
        return b""
    if command == "write":
        buffer = bytearray()
        finish(handshake.write_message(data, buffer))
        return bytes(buffer)
    if command == "read":
        buffer = bytearray()
        finish(handshake.read_message(data, buffer))
        return bytes(buffer)
    if command == "remote":
        return handshake.rs.data
    if command == "encrypt":
        return send.encrypt_with_ad(b"", data)
    if command == "decrypt":
        return receive.decrypt_with_ad(b"", data)
    raise ValueError("unknown command " + command)


reply("ok " + static.public.data.hex())
for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    try:
        result = run(parts[0], bytes.fromhex(parts[1]) if len(parts) > 1 else b"")
        reply("ok " + result.hex())
    except Exception as error:  # every failure goes back to the driver as one line
        reply("error " + (type(error).__name__ + " " + str(error)).replace("\n", " "))
