#!/usr/bin/python3
# The customer on the other side of the agent's chat: an XMPP client that
# says what it is told to (one JSON object a line on standard input:
# {"to": JID, "body": TEXT}) and writes, one JSON object a line on standard
# output, every message it receives, exactly as it came: the body's text
# (ASCII-escaped JSON, so no byte of it is re-encoded on the way), or the
# chat state of a message without a body; and each contact that comes
# online.
#   customer.py JID PASSWORD HOST PORT

import asyncio
import json
import logging
import sys

import slixmpp


def emit(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=True) + "\n")
    sys.stdout.flush()


class Customer(slixmpp.ClientXMPP):
    def __init__(self, jid, password):
        super().__init__(jid, password)
        self.register_plugin("xep_0085")  # chat states
        # The server runs on the loopback only, without TLS.
        self["feature_mechanisms"].unencrypted_plain = True
        self.add_event_handler("session_start", self.started)
        self.add_event_handler("message", self.received)
        self.add_event_handler("disconnected", lambda _: emit({"event": "disconnected"}))
        self.add_event_handler("failed_auth", lambda _: emit({"event": "failed_auth"}))
        self.add_event_handler(
            "presence_available", lambda p: emit({"event": "available", "from": str(p["from"].bare)}))

    async def started(self, _):
        self.send_presence()
        await self.get_roster()
        emit({"event": "online"})
        asyncio.ensure_future(self.read_commands())

    def received(self, msg):
        record = {"event": "message", "from": str(msg["from"].bare), "type": msg["type"]}
        body = msg.xml.find("{jabber:client}body")
        if body is not None:
            record["body"] = body.text or ""
        else:
            for state in ("active", "composing", "paused", "inactive", "gone"):
                if msg.xml.find("{http://jabber.org/protocol/chatstates}" + state) is not None:
                    record["state"] = state
        emit(record)

    async def read_commands(self):
        loop = asyncio.get_event_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:
                self.disconnect()
                return
            command = json.loads(line)
            self.send_message(mto=command["to"], mbody=command["body"], mtype="chat")
            emit({"event": "sent", "body": command["body"]})


def main():
    jid, password, host, port = sys.argv[1:5]
    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    customer = Customer(jid, password)
    customer.connect(address=(host, int(port)), disable_starttls=True)
    customer.disconnected = asyncio.Future()
    customer.add_event_handler("disconnected", lambda _: customer.disconnected.done() or customer.disconnected.set_result(True))
    customer.loop.run_until_complete(customer.disconnected)


if __name__ == "__main__":
    main()
