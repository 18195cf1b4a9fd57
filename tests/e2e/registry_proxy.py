"""A Wayland proxy of the tests' own: forwards every message and descriptor between each client and the compositor, hides the named globals from the registry, offers globals under a second name, and records what each client binds.

Run by wayland.RegistryProxy, which hands it a listening socket and the
read end of a pipe: it ends when that pipe closes, so that it never
outlives its test. Each bind is one JSON line in the record file:
{"client": N, "pid": PID, "exe": PATH, "interface": NAME, "version": V}.

An alias REAL=OTHER offers each global of interface REAL a second time, at
version 1, as OTHER, and a bind of that one binds the global as REAL: for two
interfaces whose version 1 is the same on the wire (the two data-control
protocols), a compositor with REAL alone then offers both, or, with REAL
hidden too, OTHER alone.
"""

import argparse
import array
import json
import os
import select
import socket
import struct

HEADER = 8
# What libwayland takes with one recvmsg (MAX_FDS_OUT): a message of ours
# carries no more, or the reader's ancillary buffer would cut them off.
MAX_FDS = 28
# Past this much waiting for a slow side, the other side is not read from.
BACKLOG = 4 << 20

DISPLAY = 1
GET_REGISTRY = 1   # wl_display.get_registry(new_id)
DELETE_ID = 1      # wl_display.delete_id(id), an event
BIND = 0           # wl_registry.bind(name, interface, version, new_id)
# Added to a global's name for its alias: past any name a compositor hands out.
ALIAS_NAME = 0x40000000
GLOBAL = 0         # wl_registry.global(name, interface, version)
GLOBAL_REMOVE = 1  # wl_registry.global_remove(name)


def read_string(body, at):
    """(text, offset after it) of the wire string at body[at:]."""
    length = struct.unpack_from("<I", body, at)[0]
    text = body[at + 4:at + 4 + max(length - 1, 0)].decode(errors="replace")
    return text, at + 4 + (length + 3) // 4 * 4


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


class Direction:
    """One way of a connection: bytes and descriptors in, whole messages out.

    Descriptors ride beside the bytes they came with: each goes out with the
    message that holds the first byte it arrived with, or an earlier one, as
    libwayland sends them with the first chunk of a flush. A reader takes a
    descriptor from its queue only when it reaches the message that needs it,
    so one sent early is never one sent late.
    """

    def __init__(self, source, sink):
        self.source = source
        self.sink = sink
        self.incoming = bytearray()
        self.fds_in = []      # (offset in incoming where they came, [fds])
        self.outgoing = bytearray()
        self.fds_out = []     # (offset in outgoing they go with, [fds])
        self.carried = []     # of messages dropped, for the next one passed on
        self.ended = False    # the source hung up

    def receive(self):
        """Reads what the source has; False once it has hung up."""
        fds = array.array("i")
        try:
            data, ancillary, _, _ = self.source.recvmsg(65536, socket.CMSG_SPACE(253 * fds.itemsize))
        except BlockingIOError:
            return True
        except OSError:
            data, ancillary = b"", []
        for level, kind, payload in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                fds.frombytes(payload[:len(payload) - len(payload) % fds.itemsize])
        if fds:
            self.fds_in.append((len(self.incoming), list(fds)))
        if not data:
            self.ended = True
            return False
        self.incoming += data
        return True

    def messages(self):
        """Yields (sender, opcode, body, fds) of each whole message received; fds are those due with it."""
        at = 0
        while len(self.incoming) - at >= HEADER:
            sender, word = struct.unpack_from("<II", self.incoming, at)
            size, opcode = word >> 16, word & 0xFFFF
            if size < HEADER or len(self.incoming) - at < size:
                break
            due = []
            while self.fds_in and self.fds_in[0][0] < at + size:
                due += self.fds_in.pop(0)[1]
            yield sender, opcode, bytes(self.incoming[at + HEADER:at + size]), due
            at += size
        del self.incoming[:at]
        self.fds_in = [(offset - at, fds) for offset, fds in self.fds_in]

    def forward(self, sender, opcode, body, fds):
        fds = self.carried + fds
        self.carried = []
        if fds:
            self.fds_out.append((len(self.outgoing), fds))
        self.outgoing += struct.pack("<II", sender, ((HEADER + len(body)) << 16) | opcode) + body

    def drop(self, fds):
        """A message not passed on: its descriptors go with the next one that is."""
        self.carried += fds

    def flush(self):
        """Sends what the sink takes now; False when the sink is gone."""
        while self.outgoing:
            # The descriptors of the first groups, as many as one read takes,
            # and the bytes up to the group that must wait for the next send.
            fds, taken, end = [], 0, len(self.outgoing)
            for offset, group in self.fds_out:
                if taken > 0 and len(fds) + len(group) > MAX_FDS:
                    end = offset
                    break
                if len(group) > MAX_FDS:
                    raise RuntimeError("%d descriptors came with one read" % len(group))
                fds += group
                taken += 1
            ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds).tobytes())] \
                if fds else []
            try:
                sent = self.sink.sendmsg([self.outgoing[:end]], ancillary)
            except BlockingIOError:
                return True
            except OSError:
                return False
            # Sent descriptors are the reader's now: this process lets its copies go.
            for fd in fds:
                os.close(fd)
            del self.fds_out[:taken]
            del self.outgoing[:sent]
            self.fds_out = [(offset - sent, group) for offset, group in self.fds_out]
        return True

    def close_fds(self):
        for group in [g for _, g in self.fds_in + self.fds_out] + [self.carried]:
            for fd in group:
                os.close(fd)
        self.fds_in, self.fds_out, self.carried = [], [], []


class Client:
    """One client's connection and its own to the compositor."""

    def __init__(self, number, sock, upstream, hidden, aliases, record):
        self.number = number
        self.sock = sock
        self.upstream = upstream
        self.hidden = hidden
        self.aliases = aliases      # {real interface: its other name}
        self.aliased = {}           # an alias's name: (the global's name, its real interface)
        self.record = record
        pid = struct.unpack("3i", sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                                  struct.calcsize("3i")))[0]
        try:
            exe = os.readlink("/proc/%d/exe" % pid)
        except OSError:
            exe = None
        self.who = {"client": number, "pid": pid, "exe": exe}
        self.registries = set()
        self.hidden_names = set()
        self.up = Direction(sock, upstream)     # requests
        self.down = Direction(upstream, sock)   # events

    def request(self, sender, opcode, body, fds):
        if sender == DISPLAY and opcode == GET_REGISTRY:
            self.registries.add(struct.unpack_from("<I", body)[0])
        elif sender in self.registries and opcode == BIND:
            name = struct.unpack_from("<I", body)[0]
            interface, at = read_string(body, 4)
            version = struct.unpack_from("<I", body, at)[0]
            self.record.write(json.dumps(dict(self.who, interface=interface, version=version)) + "\n")
            self.record.flush()
            if name in self.aliased:
                real_name, real = self.aliased[name]
                body = struct.pack("<I", real_name) + string(real) + body[at:]
        self.up.forward(sender, opcode, body, fds)

    def event(self, sender, opcode, body, fds):
        if sender == DISPLAY and opcode == DELETE_ID:
            self.registries.discard(struct.unpack_from("<I", body)[0])
        elif sender in self.registries and opcode == GLOBAL:
            name = struct.unpack_from("<I", body)[0]
            interface = read_string(body, 4)[0]
            hidden = interface in self.hidden
            if hidden:
                self.hidden_names.add(name)
                self.down.drop(fds)
            else:
                self.down.forward(sender, opcode, body, fds)
            # After the real one, as a compositor may list the preferred one last.
            if interface in self.aliases:
                self.aliased[name + ALIAS_NAME] = (name, interface)
                self.down.forward(sender, GLOBAL, struct.pack("<I", name + ALIAS_NAME)
                                  + string(self.aliases[interface]) + struct.pack("<I", 1), [])
            return
        elif sender in self.registries and opcode == GLOBAL_REMOVE:
            name = struct.unpack_from("<I", body)[0]
            if name + ALIAS_NAME in self.aliased:
                self.down.forward(sender, opcode, struct.pack("<I", name + ALIAS_NAME), [])
            if name in self.hidden_names:
                self.down.drop(fds)
                return
        self.down.forward(sender, opcode, body, fds)

    def pump(self, ready):
        """Moves what is ready; False once the connection is over."""
        for direction, handle in ((self.up, self.request), (self.down, self.event)):
            if direction.source.fileno() in ready and len(direction.outgoing) < BACKLOG:
                direction.receive()
                for message in direction.messages():
                    handle(*message)
            if not direction.flush():
                return False
        # A side that hung up ends the connection once what it sent is passed on.
        return not any(d.ended and not d.outgoing for d in (self.up, self.down))

    def events(self, sock):
        direction, other = (self.up, self.down) if sock is self.sock else (self.down, self.up)
        mask = 0
        if not direction.ended and len(direction.outgoing) < BACKLOG:
            mask |= select.POLLIN
        if other.outgoing:
            mask |= select.POLLOUT
        return mask

    def close(self):
        for d in (self.up, self.down):
            d.close_fds()
        self.sock.close()
        self.upstream.close()


def serve(listener, upstream_path, hidden, aliases, record, lifeline):
    clients = {}  # fd: Client, for both of its sockets
    numbers = iter(range(1, 1 << 30))
    listener.setblocking(False)
    while True:
        poller = select.poll()
        poller.register(listener, select.POLLIN)
        poller.register(lifeline, select.POLLIN)
        for fd, client in clients.items():
            sock = client.sock if client.sock.fileno() == fd else client.upstream
            poller.register(fd, client.events(sock))
        ready = {fd for fd, _ in poller.poll()}
        if lifeline in ready:
            return
        if listener.fileno() in ready:
            try:
                sock, _ = listener.accept()
            except BlockingIOError:
                sock = None
            if sock is not None:
                upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    upstream.connect(upstream_path)
                except OSError:
                    sock.close()
                    upstream.close()
                else:
                    sock.setblocking(False)
                    upstream.setblocking(False)
                    client = Client(next(numbers), sock, upstream, hidden, aliases, record)
                    clients[sock.fileno()] = clients[upstream.fileno()] = client
        for client in {id(c): c for c in clients.values()}.values():
            if not client.pump(ready):
                del clients[client.sock.fileno()], clients[client.upstream.fileno()]
                client.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen-fd", type=int, required=True)
    parser.add_argument("--lifeline-fd", type=int, required=True)
    parser.add_argument("--upstream", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--hide", action="append", default=[], metavar="INTERFACE")
    parser.add_argument("--alias", action="append", default=[], metavar="REAL=OTHER")
    args = parser.parse_args()
    aliases = dict(alias.split("=", 1) for alias in args.alias)
    listener = socket.socket(fileno=args.listen_fd)
    with open(args.record, "a") as record:
        serve(listener, args.upstream, set(args.hide), aliases, record, args.lifeline_fd)


if __name__ == "__main__":
    main()
