"""A small X11 client speaking the core protocol, for requestors that xclip and xsel cannot play.

Only what selection transfers need: atoms, an InputOnly window, ConvertSelection,
GetProperty, ChangeProperty, DeleteProperty, and the events that come back; and,
to play a clipboard manager, owning a selection and answering its requests.
Requestor pastes CLIPBOARD with it; IncrRequestor pastes by INCR a step at a time.
"""

import select
import socket
import struct
import time

import xserver

DESTROY_NOTIFY = 17
PROPERTY_NOTIFY = 28
SELECTION_CLEAR = 29
SELECTION_REQUEST = 30
SELECTION_NOTIFY = 31
NEW_VALUE, DELETED = 0, 1
NONE = 0
CURRENT_TIME = 0
ANY_PROPERTY_TYPE = 0
ATOM_ATOM, ATOM_INTEGER, ATOM_STRING = 4, 19, 31
PROPERTY_CHANGE_MASK = 0x00400000
STRUCTURE_NOTIFY_MASK = 0x00020000


class XError(Exception):
    pass


def _pad(n):
    return (4 - n % 4) % 4


class Connection:
    def __init__(self, display):
        number = int(display.lstrip(":").split(".")[0])
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect("/tmp/.X11-unix/X%d" % number)
        self.buffer = b""
        self.events = []
        self.sequence = 0
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise XError("connection refused")
        body = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        self.id_base, self.id_mask = struct.unpack_from("<II", body, 4)
        vendor_length, = struct.unpack_from("<H", body, 16)
        formats = body[21]
        screen = 32 + vendor_length + _pad(vendor_length) + 8 * formats
        self.root, = struct.unpack_from("<I", body, screen)
        self.next_id = 1
        self.atoms = {}

    def close(self):
        self.sock.close()

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise XError("the X server closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _message(self):
        head = self._read(32)
        if head[0] == 1:
            return head + self._read(struct.unpack_from("<I", head, 4)[0] * 4)
        return head

    def _send(self, opcode, data1, body):
        body += b"\0" * _pad(len(body))
        self.sock.sendall(struct.pack("<BBH", opcode, data1, 1 + len(body) // 4) + body)
        self.sequence = (self.sequence + 1) & 0xFFFF
        return self.sequence

    def _reply(self, sequence):
        while True:
            message = self._message()
            kind = message[0]
            seq, = struct.unpack_from("<H", message, 2)
            if kind == 1 and seq == sequence:
                return message
            if kind == 0:
                raise XError("X error %d" % message[1])
            self.events.append(message)

    def sync(self):
        """A round trip: everything sent before has been carried out."""
        self._reply(self._send(43, 0, b""))  # GetInputFocus

    def new_id(self):
        xid = self.id_base | (self.next_id & self.id_mask)
        self.next_id += 1
        return xid

    def atom(self, name):
        if name not in self.atoms:
            raw = name.encode()
            reply = self._reply(self._send(16, 0, struct.pack("<HH", len(raw), 0) + raw))
            self.atoms[name] = struct.unpack_from("<I", reply, 8)[0]
        return self.atoms[name]

    def atom_name(self, atom):
        reply = self._reply(self._send(17, 0, struct.pack("<I", atom)))
        length, = struct.unpack_from("<H", reply, 8)
        return reply[32:32 + length].decode()

    def create_window(self):
        window = self.new_id()
        # InputOnly, depth and visual from the parent, PropertyChange selected.
        self._send(1, 0, struct.pack("<IIhhHHHHII I", window, self.root, 0, 0, 1, 1, 0, 2, 0,
                                     0x800, PROPERTY_CHANGE_MASK))
        self.sync()
        return window

    def create_shown_window(self):
        """A mapped InputOutput window of the root's depth, as an application's: a window manager manages it."""
        window = self.new_id()
        # A background pixel, so that the window has content to show.
        self._send(1, 0, struct.pack("<IIhhHHHHII II", window, self.root, 0, 0, 100, 100, 0, 1, 0,
                                     0x802, 0, PROPERTY_CHANGE_MASK))
        self._send(8, 0, struct.pack("<I", window))  # MapWindow
        self.sync()
        return window

    def input_focus(self):
        """The window that has the keyboard's focus (None, PointerRoot or a window)."""
        reply = self._reply(self._send(43, 0, b""))  # GetInputFocus
        return struct.unpack_from("<I", reply, 8)[0]

    def destroy_window(self, window):
        self._send(4, 0, struct.pack("<I", window))
        self.sync()

    def convert_selection(self, requestor, selection, target, prop, when=CURRENT_TIME):
        self._send(24, 0, struct.pack("<IIIII", requestor, self.atom(selection),
                                      self.atom(target), prop, when))

    def get_property(self, window, prop, delete):
        """(type, format, data) of the whole property; type NONE when there is none."""
        reply = self._reply(self._send(20, 1 if delete else 0, struct.pack(
            "<IIIII", window, prop, ANY_PROPERTY_TYPE, 0, 0x1FFFFFFF)))
        fmt = reply[1]
        kind, after, count = struct.unpack_from("<III", reply, 8)
        if after:
            raise XError("property larger than asked for")
        size = count * (fmt // 8)
        return kind, fmt, reply[32:32 + size]

    def change_property(self, window, prop, kind, fmt, data):
        count = len(data) // (fmt // 8)
        self._send(18, 0, struct.pack("<IIIBxxxI", window, prop, kind, fmt, count) + data)
        self.sync()

    def children(self, window=None):
        """The windows right below window (the root by default)."""
        reply = self._reply(self._send(15, 0, struct.pack("<I", window or self.root)))
        count, = struct.unpack_from("<H", reply, 16)
        return list(struct.unpack_from("<%dI" % count, reply, 32))

    def kill_client(self, resource):
        """Closes the connection of the client that made resource."""
        self._send(113, 0, struct.pack("<I", resource))
        self.sync()

    def grab_server(self):
        """GrabServer: until this connection ungrabs or closes, the server serves it alone."""
        self._send(36, 0, b"")
        self.sync()

    def selection_owner(self, selection):
        reply = self._reply(self._send(23, 0, struct.pack("<I", self.atom(selection))))
        return struct.unpack_from("<I", reply, 8)[0]

    def set_selection_owner(self, window, selection, when=CURRENT_TIME):
        self._send(22, 0, struct.pack("<III", window, self.atom(selection), when))
        self.sync()

    def send_selection_notify(self, request, prop, when=None):
        """Answers a SelectionRequest event as its owner: prop, or NONE to refuse.

        The answer carries the request's time unless when says otherwise.
        """
        asked, _, requestor, selection, target, _ = struct.unpack_from("<IIIIII", request, 4)
        when = asked if when is None else when
        event = struct.pack("<BxHIIIII", SELECTION_NOTIFY, 0, when, requestor, selection, target,
                            prop).ljust(32, b"\0")
        self._send(25, 0, struct.pack("<II", requestor, 0) + event)
        self.sync()

    def select_events(self, window, mask):
        """Asks for the events of mask on window, whichever client made it (ChangeWindowAttributes'
        event-mask: each client has its own)."""
        self._send(2, 0, struct.pack("<III", window, 0x800, mask))
        self.sync()

    def send_selection_request(self, owner, requestor, target, prop, when=CURRENT_TIME):
        """A SelectionRequest for CLIPBOARD sent straight to owner's client (SendEvent, no mask),
        as the server would send it once owner owns the selection."""
        event = struct.pack("<BxHIIIIII", SELECTION_REQUEST, 0, when, owner, requestor,
                            self.atom("CLIPBOARD"), self.atom(target), prop).ljust(32, b"\0")
        self._send(25, 0, struct.pack("<II", owner, 0) + event)
        self.sync()

    def delete_property(self, window, prop):
        self._send(19, 0, struct.pack("<II", window, prop))
        self.sync()

    def server_time(self, window):
        """A timestamp from the server: a zero-length append and its PropertyNotify."""
        prop = self.atom("CLIPTEE_E2E_TIME")
        self._send(18, 2, struct.pack("<IIIBxxxI", window, prop, ATOM_STRING, 8, 0))
        event = self.wait_event(lambda e: e[0] & 0x7F == PROPERTY_NOTIFY and
                                struct.unpack_from("<II", e, 4) == (window, prop))
        return struct.unpack_from("<I", event, 12)[0]

    def forget_property_events(self, window, prop):
        self.events = [e for e in self.events if not (
            e[0] & 0x7F == PROPERTY_NOTIFY and struct.unpack_from("<II", e, 4) == (window, prop))]

    def wait_event(self, wanted, timeout=xserver.PATIENCE):
        """The first event (queued or new) for which wanted is true; None after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if wanted(event):
                    return self.events.pop(i)
            left = deadline - time.monotonic()
            if not self.buffer and left <= 0:
                return None
            if not self.buffer:
                ready, _, _ = select.select([self.sock], [], [], max(left, 0))
                if not ready:
                    return None
            message = self._message()
            if message[0] == 0:
                raise XError("X error %d" % message[1])
            self.events.append(message)


def selection_notify(window):
    return lambda e: e[0] & 0x7F == SELECTION_NOTIFY and struct.unpack_from("<I", e, 8)[0] == window


def notify_fields(event):
    """(time, requestor, selection, target, property) of a SelectionNotify."""
    return struct.unpack_from("<IIIII", event, 4)


def property_notify(window, prop, state):
    def wanted(e):
        return (e[0] & 0x7F == PROPERTY_NOTIFY and
                struct.unpack_from("<II", e, 4) == (window, prop) and e[16] == state)
    return wanted


class Requestor:
    """One window of a raw client, asking for CLIPBOARD on conn."""

    def __init__(self, conn):
        self.conn = conn
        self.window = conn.create_window()

    def request(self, target, prop_name="CLIPTEE_E2E_PROP", when=CURRENT_TIME):
        """The property the owner answered with (NONE for a refusal); prop_name None asks for none."""
        prop = self.conn.atom(prop_name) if prop_name else NONE
        self.conn.convert_selection(self.window, "CLIPBOARD", target, prop, when)
        event = self.conn.wait_event(selection_notify(self.window))
        if event is None:
            raise AssertionError("no SelectionNotify for %s" % target)
        # What the owner wrote before it notified is in the property now;
        # only later changes are news.
        self.conn.forget_property_events(self.window, prop)
        return notify_fields(event)[4]

    def begin_incr(self, target, prop_name):
        """(property, type, format, data) of the answer, deleted: an INCR transfer starts."""
        prop = self.request(target, prop_name)
        kind, fmt, data = self.conn.get_property(self.window, prop, delete=True)
        return prop, kind, fmt, data

    def next_chunk(self, prop, timeout=xserver.PATIENCE, delete=True):
        """(type, format, data) of the next chunk once the owner has written it, or None.

        Deleting it asks for the one after.
        """
        event = self.conn.wait_event(property_notify(self.window, prop, NEW_VALUE), timeout)
        if event is None:
            return None
        return self.conn.get_property(self.window, prop, delete=delete)

    def take_incr(self, prop):
        """Every chunk to the empty one that ends the transfer (left out)."""
        chunks = []
        while True:
            chunk = self.next_chunk(prop)
            if chunk is None:
                raise AssertionError("INCR transfer stopped")
            if not chunk[2]:
                return chunks
            chunks.append(chunk)


class IncrRequestor(Requestor):
    """A paste of CLIPBOARD by INCR on a connection of its own, which can stop at any point.

    Each chunk is read as it comes and taken (deleted) only when take() says
    so: between the two, the owner waits for this reader.
    """

    def __init__(self, display, target="UTF8_STRING", prop_name="CLIPTEE_FAULT"):
        super().__init__(Connection(display))
        self.target = target
        self.prop_name = prop_name
        self.prop = self.conn.atom(prop_name)
        self.received = b""
        self.taken_at = None

    def close(self):
        self.conn.close()

    def ask(self):
        """Sends the request and returns the INCR property's lower bound, still undeleted."""
        if self.request(self.target, self.prop_name) != self.prop:
            raise AssertionError("the paste was refused")
        kind, fmt, data = self.conn.get_property(self.window, self.prop, delete=False)
        if self.conn.atom_name(kind) != "INCR" or fmt != 32:
            raise AssertionError("not an INCR transfer: %s/%d" % (self.conn.atom_name(kind), fmt))
        return struct.unpack("<I", data)[0]

    def take(self):
        """Deletes the property: the owner writes the next chunk."""
        self.conn.delete_property(self.window, self.prop)
        self.taken_at = time.monotonic()

    def wait_chunk(self, timeout=xserver.PATIENCE):
        """Waits until the next chunk is there, and reads it without taking it; None if none comes."""
        chunk = self.next_chunk(self.prop, timeout, delete=False)
        return None if chunk is None else chunk[2]

    def _take_and_read(self):
        self.take()
        data = self.wait_chunk()
        if data is None:
            raise AssertionError("the transfer stopped")
        return data

    def chunks(self, count):
        """Takes count chunks after the INCR property (count 0: the INCR property only)."""
        self.ask()
        for _ in range(count):
            self.received += self._take_and_read()

    def advance(self):
        """Takes the chunk in the property and waits for the next one, not the last."""
        data = self._take_and_read()
        if not data:
            raise AssertionError("the transfer ended")
        self.received += data

    def rest(self):
        """Takes the chunk in the property and every later one, to the empty one."""
        while True:
            data = self._take_and_read()
            if not data:
                return self.received
            self.received += data
