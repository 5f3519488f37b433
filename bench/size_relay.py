#!/usr/bin/env python3
"""A relay for the benchmark's memory rows: plain IMAP on a free local port,
TLS to the upstream server, and every RFC822.SIZE the server sends divided
by DIVISOR on the way, as a server that misreports sizes would send them.

    size_relay.py UPSTREAM_PORT CA_FILE DIVISOR   -> prints the port, then relays

Runs until killed. The corpus must not carry the text "RFC822.SIZE " in its
messages (the benchmark's does not).
"""
import asyncio
import re
import ssl
import sys

SIZE = re.compile(rb"RFC822\.SIZE (\d+)")


async def main():
    upstream_port, ca_file, divisor = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    context = ssl.create_default_context(cafile=ca_file)

    def shrink(match):
        return b"RFC822.SIZE %d" % max(1, int(match.group(1)) // divisor)

    async def upward(reader, writer):
        while data := await reader.read(1 << 18):
            writer.write(data)
            await writer.drain()
        writer.close()

    async def downward(reader, writer):
        carry = b""
        while data := await reader.read(1 << 18):
            data = carry + data
            # Whole lines only, so a size is never split between two reads.
            end = data.rfind(b"\n") + 1
            carry, data = data[end:], data[:end]
            writer.write(SIZE.sub(shrink, data))
            await writer.drain()
        writer.write(carry)
        writer.close()

    async def serve(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", upstream_port, ssl=context,
                                                                         server_hostname="localhost")
            await asyncio.gather(upward(client_reader, server_writer), downward(server_reader, client_writer))
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            client_writer.close()

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
