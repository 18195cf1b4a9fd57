"""Private headless Wayland compositors for one test module: sway and KWin (with data-control), weston and nested mutter (without), sway with its Xwayland, and any of them through a proxy that hides globals."""

import fcntl
import json
import os
import pwd
import select
import shlex
import secrets
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import tty

import xproto
import xserver

PATIENCE = xserver.PATIENCE
# sway will not run as root, and the tests do: it runs as this system user.
SWAY_USER = "cliptee-sway"
DATA_CONTROL = "zwlr_data_control_manager_v1"
EXT_DATA_CONTROL = "ext_data_control_manager_v1"
# The data-control managers, in the order cliptee prefers them: version 1 of
# both is the same on the wire.
DATA_CONTROLS = (EXT_DATA_CONTROL, DATA_CONTROL)
SEAT = "wl_seat"


def advertised(path, patience=PATIENCE):
    """The globals that the compositor on the socket at path advertises: {interface: version}.

    A raw registry round trip, so that a compositor counts as ready only
    once it answers, and a test can check what a compositor offers.
    """
    found = {}
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(patience)
        s.connect(path)
        # wl_display (object 1): get_registry(new id 2), then sync(new id 3).
        s.sendall(struct.pack("<III", 1, (12 << 16) | 1, 2) + struct.pack("<III", 1, (12 << 16) | 0, 3))
        data = b""
        while True:
            while len(data) >= 8:
                sender, word = struct.unpack("<II", data[:8])
                size, opcode = word >> 16, word & 0xFFFF
                if size < 8 or len(data) < size:
                    break
                body, data = data[8:size], data[size:]
                if sender == 2 and opcode == 0:  # wl_registry.global(name, interface, version)
                    length = struct.unpack("<I", body[4:8])[0]
                    interface = body[8:8 + length - 1].decode()
                    padded = 8 + (length + 3) // 4 * 4
                    found[interface] = struct.unpack("<I", body[padded:padded + 4])[0]
                elif sender == 3:  # the callback of the sync: every global came before it
                    return found
                elif sender == 1 and opcode == 0:
                    raise RuntimeError("the compositor at %s sent an error" % path)
            chunk = s.recv(65536)
            if not chunk:
                raise RuntimeError("the compositor at %s hung up" % path)
            data += chunk


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def _read_string(body, at):
    """(text, offset after it) of the string at body[at:]."""
    length = struct.unpack_from("<I", body, at)[0]
    text = body[at + 4:at + 4 + length - 1].decode()
    return text, at + 4 + (length + 3) // 4 * 4


class RawClient:
    """A Wayland client spoken by hand: the registry's globals, binding them, round trips."""

    def __init__(self, path, patience=PATIENCE):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(patience)
        self.sock.connect(path)
        self.data = b""
        self.next_id = 2
        self.globals = {}
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self._roundtrip()

    def close(self):
        self.sock.close()

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def _send(self, sender, opcode, body, fds=()):
        message = struct.pack("<II", sender, ((8 + len(body)) << 16) | opcode) + body
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("%di" % len(fds), *fds))] \
            if fds else []
        self.sock.sendmsg([message], ancillary)

    def _bind(self, interface, version):
        name = next(n for n, (i, _) in self.globals.items() if i == interface)
        new = self._new_id()
        self._send(self.registry, 0, struct.pack("<I", name) + _string(interface)
                   + struct.pack("<II", version, new))
        return new

    def _roundtrip(self):
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        self._dispatch(lambda sender, opcode, body: sender == callback)

    def _dispatch(self, until):
        """Handles events until until(sender, opcode, body) is true for one."""
        while True:
            while len(self.data) >= 8:
                sender, word = struct.unpack_from("<II", self.data)
                size, opcode = word >> 16, word & 0xFFFF
                if len(self.data) < size:
                    break
                body, self.data = self.data[8:size], self.data[size:]
                self._handle(sender, opcode, body)
                if until(sender, opcode, body):
                    return
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the compositor hung up")
            self.data += chunk

    def _handle(self, sender, opcode, body):
        if sender == 1 and opcode == 0:
            raise RuntimeError("the compositor sent an error: %r" % body)
        if sender == self.registry and opcode == 0:
            name = struct.unpack_from("<I", body)[0]
            interface, at = _read_string(body, 4)
            self.globals[name] = (interface, struct.unpack_from("<I", body, at)[0])


class DataControlReader(RawClient):
    """A raw data-control client that reads the selection as a clipboard history tool does, through the preferred manager offered.

    Unlike wl-paste, it passes whatever descriptor it is given, so a test can
    hand over one that it shares, and see what the owner did to it.
    """

    def __init__(self, path, patience=PATIENCE):
        self.offers = {}      # offer id: [mime types]
        self.selection = None  # the offer of the last selection event, 0 for none
        self.device = None
        super().__init__(path, patience)
        seat = self._bind(SEAT, 1)
        manager = self._bind(preferred_data_control([i for i, _ in self.globals.values()]), 1)
        self.device = self._new_id()
        # get_data_device(id, seat)
        self._send(manager, 1, struct.pack("<II", self.device, seat))

    def _handle(self, sender, opcode, body):
        super()._handle(sender, opcode, body)
        if sender == self.device and opcode == 0:     # data_offer(new id)
            self.offers[struct.unpack_from("<I", body)[0]] = []
        elif sender in self.offers and opcode == 0:     # offer(mime type)
            self.offers[sender].append(_read_string(body, 0)[0])
        elif sender == self.device and opcode == 1:     # selection(offer or null)
            self.selection = struct.unpack_from("<I", body)[0]

    def wait_selection(self, wanted):
        """The offer of the next selection whose types satisfy wanted(types)."""
        def found(sender, opcode, body):
            return (sender == self.device and opcode == 1 and self.selection != 0
                    and wanted(self.offers.get(self.selection, [])))
        if not (self.selection and wanted(self.offers.get(self.selection, []))):
            self._dispatch(found)
        return self.selection

    def receive(self, offer, mime, fd):
        """Asks the owner to write the selection as mime to fd (which stays open here too)."""
        self._send(offer, 0, _string(mime), fds=(fd,))
        self._roundtrip()


# An XKB keymap that xkbcommon completes from the system's files.
KEYMAP = (b'xkb_keymap {\n'
          b'  xkb_keycodes { include "evdev+aliases(qwerty)" };\n'
          b'  xkb_types { include "complete" };\n'
          b'  xkb_compat { include "complete" };\n'
          b'  xkb_symbols { include "pc+us+inet(evdev)" };\n'
          b'};\n\0')


class VirtualKeyboard(RawClient):
    """A keyboard on the compositor's seat for as long as it is open (zwp_virtual_keyboard_v1).

    A headless compositor has none, and without one no window gets the
    keyboard's focus: toolkits paste only into a focused window.
    """

    def __init__(self, path, patience=PATIENCE):
        super().__init__(path, patience)
        seat = self._bind(SEAT, 1)
        manager = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        keyboard = self._new_id()
        # create_virtual_keyboard(seat, id), then keymap(format xkb_v1, fd, size)
        self._send(manager, 0, struct.pack("<II", seat, keyboard))
        with tempfile.TemporaryFile() as keymap:
            keymap.write(KEYMAP)
            keymap.flush()
            self._send(keyboard, 0, struct.pack("<II", 1, len(KEYMAP)), fds=(keymap.fileno(),))
            self._roundtrip()



# What a reader may hand the selection's owner to write the text to.
HANDED_KINDS = ("pipe", "non-blocking pipe", "pty slave", "pty master", "socket", "file",
                "/dev/null")


class HandedDescriptor:
    """One descriptor of a kind, handed to the selection's owner by a raw reader that reads none of it.

    The reader keeps its own copy open, as a shell's standard output would
    be: the description is shared, its flags are the reader's. Nothing is
    read at the other end until rest() is called, so a pipe, a pty or a
    socket fills and stays full: the owner must not wait for it. A pty is
    raw, so that its bytes pass unchanged.
    """

    def __init__(self, display, kind, directory, mime="text/plain;charset=utf-8"):
        self.kind = kind
        self.passed, self.other, self.path = self._make(kind, directory)
        self.flags = fcntl.fcntl(self.passed, fcntl.F_GETFL)
        self.reader = DataControlReader(display)
        offer = self.reader.wait_selection(lambda types: mime in types)
        self.reader.receive(offer, mime, self.passed)

    @staticmethod
    def _make(kind, directory):
        """(passed, the other end or None, a path or None)."""
        if kind in ("pipe", "non-blocking pipe"):
            read_end, write_end = os.pipe()
            if kind == "non-blocking pipe":
                os.set_blocking(write_end, False)
            return write_end, read_end, None
        if kind in ("pty slave", "pty master"):
            master, slave = os.openpty()
            tty.setraw(slave)
            return (slave, master, None) if kind == "pty slave" else (master, slave, None)
        if kind == "socket":
            ours, theirs = socket.socketpair()
            return theirs.detach(), ours.detach(), None
        if kind == "file":
            path = os.path.join(directory, "handed-file")
            return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), None, path
        if kind == "/dev/null":
            return os.open("/dev/null", os.O_WRONLY), None, None
        raise ValueError(kind)

    def current_flags(self):
        return fcntl.fcntl(self.passed, fcntl.F_GETFL)

    def rest(self, size, patience=PATIENCE):
        """What reached the other end, read until size bytes came or nothing came for patience."""
        if self.kind == "/dev/null":
            return None
        if self.path is not None:
            def written():
                return os.path.getsize(self.path) >= size
            xserver.eventually(written, patience)
            with open(self.path, "rb") as f:
                return f.read()
        got = bytearray()
        while len(got) < size:
            if not select.select([self.other], [], [], patience)[0]:
                break
            chunk = os.read(self.other, size - len(got))
            if not chunk:
                break
            got += chunk
        return bytes(got)

    def close(self):
        self.reader.close()
        for fd in (self.passed, self.other):
            if fd is not None:
                os.close(fd)
        self.passed = self.other = None

def _sockets(directory):
    names = []
    for name in sorted(os.listdir(directory)):
        if not name.startswith("wayland-") or name.endswith(".lock"):
            continue
        try:
            if stat.S_ISSOCK(os.lstat(os.path.join(directory, name)).st_mode):
                names.append(name)
        except OSError:
            pass
    return names


def ensure_user(name=SWAY_USER):
    """The (uid, gid) of the compositor's user; root creates the user when missing."""
    try:
        entry = pwd.getpwnam(name)
    except KeyError:
        if os.geteuid() != 0:
            raise RuntimeError("no user %s, and only root may create it" % name)
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        name], stdin=subprocess.DEVNULL, check=True)
        entry = pwd.getpwnam(name)
    return entry.pw_uid, entry.pw_gid


class Compositor:
    """A headless compositor with its own runtime directory; display is its socket's absolute path."""

    # Every client started through env() carries it, so whatever is left at
    # the end can be found and ended, and nothing else.
    MARKER_VARIABLE = "CLIPTEE_E2E_WAYLAND"
    name = "compositor"

    def __init__(self):
        self.display = None
        self.process = None
        self.dir = None
        self.globals = {}
        self.marker = secrets.token_hex(8)

    def _owner(self):
        """(uid, gid) that the compositor runs as, or None for this process's own."""
        return None

    def _command(self):
        raise NotImplementedError

    def _environment(self):
        return {"PATH": os.environ.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"),
                "XDG_RUNTIME_DIR": self.dir, "HOME": self.dir}

    def _prepare(self):
        pass

    def _started(self):
        """What a subclass waits for once the compositor answers."""

    def _ready_script(self, variables, stay):
        """The path of a script that the compositor runs once it is ready, written in the directory.

        It saves the variables the compositor gave it in the file "ready"
        (read by _wait_until_ready), then sleeps on if stay: a compositor that
        runs it as its session ends with it.
        """
        path = os.path.join(self.dir, "ready.sh")
        lines = ["#!/bin/sh", "set -e", ": >\"$0.new\""]
        lines += ['printf "%s=%%s\\n" "$%s" >>"$0.new"' % (v, v) for v in variables]
        lines += ['mv "$0.new" %s' % shlex.quote(os.path.join(self.dir, "ready"))]
        if stay:
            lines.append("exec sleep infinity")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(path, 0o755)
        return path

    def _wait_until_ready(self):
        """{variable: value} that the ready script saved."""
        path = os.path.join(self.dir, "ready")
        if not xserver.eventually(lambda: os.path.exists(path) or self.process.poll() is not None,
                                  pause=0.05) or not os.path.exists(path):
            raise self._failed("never ran its ready script")
        with open(path) as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)

    def start(self):
        owner = self._owner()
        # mkdtemp makes it 0700: the compositor's socket is reachable by its owner and root only.
        self.dir = tempfile.mkdtemp(prefix="cliptee-e2e-%s-" % self.name, dir="/tmp")
        try:
            self._prepare()
            if owner is not None:
                for path in [self.dir] + [os.path.join(self.dir, n) for n in os.listdir(self.dir)]:
                    os.chown(path, *owner)
            as_owner = {} if owner is None else {"user": owner[0], "group": owner[1],
                                                 "extra_groups": []}
            with open(self.log_path(), "wb") as log:
                self.process = subprocess.Popen(
                    self._command(), env=self._environment(), cwd="/", stdin=subprocess.DEVNULL,
                    stdout=log, stderr=subprocess.STDOUT, start_new_session=True, **as_owner)
            self.display = os.path.join(self.dir, self._wait_for_socket())
            self.globals = self._wait_until_it_answers()
            self._started()
        except BaseException:
            self.stop()
            raise
        return self

    def log_path(self):
        return os.path.join(self.dir, "log")

    def _failed(self, what):
        try:
            with open(self.log_path(), "rb") as f:
                tail = f.read()[-2000:].decode(errors="replace")
        except OSError:
            tail = ""
        return RuntimeError("%s %s; its log ends:\n%s" % (self.name, what, tail))

    def _wait_for_socket(self):
        # Not always wayland-0: sway begins at wayland-1.
        names = xserver.eventually(lambda: _sockets(self.dir) or self.process.poll() is not None,
                                   pause=0.05)
        if not names:
            raise self._failed("made no socket")
        if names is True:
            raise self._failed("ended before it made its socket")
        return names[0]

    def _wait_until_it_answers(self):
        answer = []

        def answers():
            try:
                answer.append(advertised(self.display))
            except (OSError, RuntimeError):
                pass
            return answer or self.process.poll() is not None
        if not xserver.eventually(answers, pause=0.05):
            raise self._failed("does not answer on %s" % self.display)
        if not answer:
            raise self._failed("ended before it answered")
        return answer[0]

    def env(self, **extra):
        """The environment for a client of this compositor, and nothing of the desktop's."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
        env["WAYLAND_DISPLAY"] = self.display
        env[self.MARKER_VARIABLE] = self.marker
        env.update(extra)
        return env

    def kill(self):
        """Ends the compositor at once, as a crash would; its socket file stays behind."""
        if self.process is not None:
            # Its own session: helpers it started (weston's shell) go with it.
            xserver.kill_group(self.process)
            self.process = None

    def stop(self):
        for pid in xserver.processes(env=(self.MARKER_VARIABLE, self.marker)):
            xserver.kill(pid)
        self.kill()
        if self.dir is not None:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


class AsUser(Compositor):
    """A compositor that runs as SWAY_USER when the tests run as root (sway refuses root).

    The socket's 0700 directory then lets in that user as well as root: a
    client that must not be root runs as that user.
    """

    def __init__(self):
        super().__init__()
        self.user = None
        self.keyboard = None

    def _owner(self):
        if os.geteuid() != 0:
            return None
        if self.user is None:
            self.user = ensure_user()
        return self.user

    def client_ids(self):
        """(uid, gid) of a user other than root who may still reach the compositor."""
        return self._owner()

    def add_keyboard(self):
        """Gives the seat a keyboard, so that windows get the focus as on a desktop; returns self."""
        if self.keyboard is None:
            self.keyboard = VirtualKeyboard(self.display)
        return self

    def stop(self):
        if self.keyboard is not None:
            self.keyboard.close()
            self.keyboard = None
        super().stop()


# A wlroots compositor with no screen, no input device and no GPU.
WLROOTS_HEADLESS = {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman"}


class Sway(AsUser):
    """Headless sway: it offers data-control and a seat."""

    name = "sway"

    def _config(self):
        # No Xwayland: a Wayland clipboard only, and one process less to clean up.
        return ["xwayland disable"]

    def _prepare(self):
        with open(os.path.join(self.dir, "config"), "w") as f:
            f.write("".join(line + "\n" for line in self._config()))

    def _environment(self):
        return dict(super()._environment(), **WLROOTS_HEADLESS)

    def _command(self):
        return ["sway", "--config", os.path.join(self.dir, "config")]


class Weston(Compositor):
    """Headless weston: a compositor without data-control (and, headless, without a seat)."""

    name = "weston"

    def _command(self):
        return ["weston", "--backend=headless-backend.so", "--socket=wayland-weston",
                "--idle-time=0", "--no-config"]


X11_SOCKETS = "/tmp/.X11-unix"


class SwayXwayland(Sway):
    """Headless sway with its Xwayland, a keyboard, and an X11 window in focus, as a terminal a user types in.

    wlroots' Xwayland bridge serves the X11 CLIPBOARD to Wayland clients only
    when an X11 window had the focus as it was copied, and assigns Xwayland
    its seat only once one had it; its window manager owns
    CLIPBOARD_MANAGER. env() sets DISPLAY too; x_display is that display.
    """

    name = "sway-xwayland"

    def __init__(self):
        super().__init__()
        self.x_display = None
        self.x = None  # the terminal's connection
        self.terminal = None

    def _config(self):
        # The user running the tests may connect to Xwayland, which lets in
        # only sway's own user.
        me = pwd.getpwuid(os.geteuid()).pw_name
        script = self._ready_script(["DISPLAY"], stay=False)
        return ["xwayland enable",
                "exec xhost +si:localuser:%s >/dev/null && %s" % (me, script)]

    def _prepare(self):
        super()._prepare()
        # Xwayland's socket goes there; on a fresh machine no X server has made it yet.
        if not os.path.isdir(X11_SOCKETS):
            os.makedirs(X11_SOCKETS, exist_ok=True)
            os.chmod(X11_SOCKETS, 0o1777)

    def _started(self):
        self.add_keyboard()
        self.x_display = self._wait_until_ready()["DISPLAY"]
        self.x = xproto.Connection(self.x_display)
        self.terminal = self.x.create_shown_window()
        self.focus_terminal()

    def focus_terminal(self):
        """Waits until the terminal's window has the focus again (a client's window has closed)."""
        if not xserver.eventually(lambda: self.x.input_focus() == self.terminal, pause=0.05):
            raise self._failed("never gave the X11 window the focus")

    def env(self, **extra):
        return dict(super().env(DISPLAY=self.x_display), **extra)

    def stop(self):
        if self.x is not None:
            self.x.close()
            self.x = None
        super().stop()


class Labwc(AsUser):
    """Headless labwc, a second wlroots compositor: it offers data-control and a seat."""

    name = "labwc"

    def _prepare(self):
        # An empty configuration folder: labwc's defaults, nothing of the user's.
        os.mkdir(os.path.join(self.dir, "labwc"))

    def _environment(self):
        return dict(super()._environment(), **WLROOTS_HEADLESS)

    def _command(self):
        return ["labwc", "--config-dir", os.path.join(self.dir, "labwc")]


class KWin(AsUser):
    """KWin on its virtual backend: it offers data-control and a seat.

    /usr/bin/kwin_wayland carries a file capability, which a sandbox without
    it cannot exec: a copy without it runs.
    """

    name = "kwin"

    def _prepare(self):
        shutil.copy("/usr/bin/kwin_wayland", os.path.join(self.dir, "kwin_wayland"))

    def _command(self):
        return [os.path.join(self.dir, "kwin_wayland"), "--virtual", "--socket", "wayland-kwin",
                "--no-lockscreen"]


class Mutter(Compositor):
    """mutter nested in a private Xvfb, as GNOME's compositor: no data-control, and its Xwayland.

    env() sets DISPLAY and XAUTHORITY for its Xwayland too.
    """

    name = "mutter"

    def __init__(self):
        super().__init__()
        self.host = None
        self.x_env = {}

    def _prepare(self):
        self.host = xserver.XServer().start()

    def _environment(self):
        return dict(super()._environment(), DISPLAY=self.host.display)

    def _command(self):
        script = self._ready_script(["DISPLAY", "XAUTHORITY"], stay=True)
        return ["dbus-run-session", "--", "mutter", "--nested", "--wayland",
                "--wayland-display=wayland-mutter", "--", script]

    def _started(self):
        self.x_env = self._wait_until_ready()

    def env(self, **extra):
        return dict(super().env(**self.x_env), **extra)

    def stop(self):
        super().stop()
        if self.host is not None:
            self.host.stop()
            self.host = None


class HeadlessMutter(Mutter):
    """mutter as its own headless display server with a virtual monitor, as mutter 49 and later run without a host.

    They have no nested mode; otherwise as Mutter: no data-control, its Xwayland.
    """

    name = "mutter-headless"

    def _prepare(self):
        pass

    def _environment(self):
        return Compositor._environment(self)

    def _command(self):
        script = self._ready_script(["DISPLAY", "XAUTHORITY"], stay=True)
        return ["dbus-run-session", "--", "mutter", "--headless", "--virtual-monitor", "640x480",
                "--wayland", "--wayland-display=wayland-mutter", "--", script]


PROXY_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "registry_proxy.py")
# The standard manager, offered by the proxy as an alias of wlroots' own: on
# the wire, version 1 of both is the same. {real: other} for RegistryProxy.
EXT_ALIAS = {DATA_CONTROL: EXT_DATA_CONTROL}


def preferred_data_control(globals_):
    """The data-control manager a client should bind among globals_, or None."""
    return next((name for name in DATA_CONTROLS if name in globals_), None)


class RegistryProxy(Compositor):
    """A compositor seen through the tests' registry proxy (registry_proxy.py).

    The proxy forwards every message and descriptor both ways, hides the
    globals named in hide from each client's registry, offers each global
    named in aliases a second time under its other name ({real: other}, for
    interfaces alike on the wire at version 1), and records what each client
    binds (binds()). It is started on a socket of its own in a
    directory of its own, made here and handed over, so that it listens
    before it runs; it ends when stopped, or with the process that started it
    (it holds the read end of a pipe whose write end only this process has).
    upstream is started and stopped with it where owned; otherwise it is
    the caller's, and must run already.
    """

    name = "proxy"

    def __init__(self, upstream, hide=(), owned=True, aliases=None):
        super().__init__()
        self.upstream = upstream
        self.hide = tuple(hide)
        self.aliases = dict(aliases or {})
        self.owned = owned
        self.lifeline = None

    def _owner(self):
        return self.upstream._owner()

    def client_ids(self):
        return self.upstream.client_ids()

    def add_keyboard(self):
        self.upstream.add_keyboard()
        return self

    def record_path(self):
        return os.path.join(self.dir, "binds")

    def start(self):
        if self.owned:
            self.upstream.start()
        self.dir = tempfile.mkdtemp(prefix="cliptee-e2e-%s-" % self.name, dir="/tmp")
        try:
            path = os.path.join(self.dir, "wayland-proxy")
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            read_end, self.lifeline = os.pipe()
            try:
                listener.bind(path)
                listener.listen(64)
                open(self.record_path(), "w").close()
                owner = self._owner()
                if owner is not None:
                    # The compositor's user reaches it as it reaches the compositor.
                    for entry in (self.dir, path):
                        os.chown(entry, *owner)
                command = [sys.executable, "-B", PROXY_SCRIPT, "--listen-fd", str(listener.fileno()),
                           "--lifeline-fd", str(read_end), "--upstream", self.upstream.display,
                           "--record", self.record_path()]
                for name in self.hide:
                    command += ["--hide", name]
                for real, other in self.aliases.items():
                    command += ["--alias", "%s=%s" % (real, other)]
                with open(self.log_path(), "wb") as log:
                    self.process = subprocess.Popen(
                        command, cwd="/", stdin=subprocess.DEVNULL, stdout=log,
                        stderr=subprocess.STDOUT, start_new_session=True,
                        pass_fds=(listener.fileno(), read_end))
            finally:
                listener.close()
                os.close(read_end)
            self.display = path
            self.globals = self._wait_until_it_answers()
        except BaseException:
            self.stop()
            raise
        return self

    def binds(self):
        """[{client, pid, exe, interface, version}] of every bind so far, in order."""
        with open(self.record_path()) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def bound_by(self, exe, since=0):
        """{connection: [interfaces]} of each connection that the program at exe made.

        since leaves out the first binds of the record (a count of binds()).
        """
        found = {}
        for bind in self.binds()[since:]:
            if bind["exe"] is not None and os.path.realpath(bind["exe"]) == os.path.realpath(exe):
                found.setdefault(bind["client"], []).append(bind["interface"])
        return found

    def wrong_data_control(self, exe, since=0):
        """The connections of exe that bound other than the preferred data-control: {connection: [interfaces]}.

        Every connection that binds a data-control manager must bind the one
        preferred of those the proxy lets through, and that one alone.
        """
        wanted = [preferred_data_control(self.globals)]
        return {connection: interfaces
                for connection, interfaces in self.bound_by(exe, since).items()
                if [i for i in interfaces if i in DATA_CONTROLS] not in ([], wanted)}

    def kill(self):
        super().kill()
        if self.lifeline is not None:
            os.close(self.lifeline)
            self.lifeline = None

    def stop(self):
        super().stop()
        if self.owned:
            self.upstream.stop()


# The compositors that a Wayland world may run on, by CLIPTEE_E2E_COMPOSITOR's value.
COMPOSITORS = {"sway": Sway, "kwin": KWin, "labwc": Labwc}


def chosen():
    """A new compositor of the kind CLIPTEE_E2E_COMPOSITOR names (sway by default), not started."""
    name = os.environ.get("CLIPTEE_E2E_COMPOSITOR") or "sway"
    if name not in COMPOSITORS:
        raise RuntimeError("CLIPTEE_E2E_COMPOSITOR is %r: one of %s" % (name, ", ".join(COMPOSITORS)))
    return COMPOSITORS[name]()
