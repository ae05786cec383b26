#!/usr/bin/python3
"""What users write today in the gateway's place: an asyncio server that polls every connection it
accepts (the address read, then the data query every period, one request in flight, each waiting
300 ms), with pymodbus' CRC. The gateway's bench runs it beside the gateway and the epoll floor.

    asyncio_poller.py --port P [--poll-ms MS]

Prints "listening" once it listens. SIGUSR1 starts the measured window; SIGTERM ends it and prints one
line: sensors, polls, replies, missed (no reply within the wait, or not sent in its period), p50 and
p99 query-to-reply in microseconds.
"""
import argparse
import asyncio
import math
import signal
import sys
import time

try:
    from pymodbus.utilities import computeCRC as compute_crc
except ImportError:  # later pymodbus releases moved it
    from pymodbus.framer.rtu import FramerRTU

    compute_crc = FramerRTU.compute_CRC

REPLY_WAIT = 0.3
ADDRESS_READ = bytes.fromhex("FA2502000001")


def sealed(body):
    return body + compute_crc(body).to_bytes(2, "big")


def intact(frame):
    return len(frame) >= 4 and compute_crc(frame[:-2]).to_bytes(2, "big") == frame[-2:]


class Stats:
    def __init__(self):
        self.window_start = None
        self.polls = self.replies = self.no_reply = 0
        self.latencies = []
        self.sensors = set()
        self.spread = 0


class Sensor(asyncio.Protocol):
    def __init__(self, stats, period):
        self.stats, self.period = stats, period
        self.address = None
        self.buf = b""
        self.sent = self.due = 0.0
        self.window_polls = 0
        self.wait = self.next = None

    def connection_made(self, transport):
        self.transport = transport
        self.stats.sensors.add(self)
        self.send(sealed(ADDRESS_READ))

    def connection_lost(self, exc):
        self.stats.sensors.discard(self)
        for h in (self.wait, self.next):
            if h:
                h.cancel()

    def send(self, frame):
        loop = asyncio.get_running_loop()
        self.sent = loop.time()
        self.buf = b""
        self.wait = loop.call_at(self.sent + REPLY_WAIT, self.missed)
        self.transport.write(frame)

    def query(self):
        self.next = None
        self.window_polls += 1
        if self.stats.window_start is not None:
            self.stats.polls += 1
        self.send(sealed(bytes([self.address, 0x03, 0x00, 0x00, 0x00, 0x03])))

    def schedule(self, now):
        self.due = max(self.due + self.period, now)
        self.next = asyncio.get_running_loop().call_at(self.due, self.query)

    def missed(self):
        self.wait = None
        if self.address is None:
            self.send(sealed(ADDRESS_READ))
            return
        if self.stats.window_start is not None:
            self.stats.no_reply += 1
        self.schedule(asyncio.get_running_loop().time())

    def data_received(self, data):
        self.buf += data
        want = 6 if self.address is None else 11
        if len(self.buf) < want or self.wait is None:
            return
        frame, self.buf = self.buf[:want], b""
        if not intact(frame):
            return
        self.wait.cancel()
        self.wait = None
        now = asyncio.get_running_loop().time()
        if self.address is None:
            self.address = frame[3]
            phase = math.fmod(self.stats.spread * 0.6180339887498949, 1.0)
            self.stats.spread += 1
            self.due = now + phase * self.period - self.period
            self.schedule(now)
            return
        if self.stats.window_start is not None:
            self.stats.replies += 1
            self.stats.latencies.append(now - self.sent)
        self.schedule(now)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--poll-ms", type=int, default=1000)
    args = parser.parse_args()
    period = args.poll_ms / 1000
    stats = Stats()
    loop = asyncio.get_running_loop()
    stop = loop.create_future()

    def start_window():
        stats.window_start = loop.time()
        stats.polls = stats.replies = stats.no_reply = 0
        stats.latencies = []
        for s in stats.sensors:
            s.window_polls = 0

    loop.add_signal_handler(signal.SIGUSR1, start_window)
    loop.add_signal_handler(signal.SIGTERM, lambda: stop.done() or stop.set_result(None))
    server = await loop.create_server(lambda: Sensor(stats, period), "127.0.0.1", args.port, backlog=4096)
    print("listening", flush=True)
    await stop
    server.close()
    window = loop.time() - stats.window_start if stats.window_start is not None else 0
    expected = int(window / period)
    skipped = sum(max(0, expected - s.window_polls) for s in stats.sensors if s.address is not None)
    lat = sorted(stats.latencies)

    def at(q):
        return int(lat[min(len(lat) - 1, int(q * len(lat)))] * 1e6) if lat else -1

    print(f"sensors {len(stats.sensors)} polls {stats.polls} replies {stats.replies} "
          f"missed {stats.no_reply + skipped} p50_us {at(0.5)} p99_us {at(0.99)}", flush=True)


if __name__ == "__main__":
    import resource

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    asyncio.run(main())
    sys.exit(0)
