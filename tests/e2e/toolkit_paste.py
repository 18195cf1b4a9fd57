"""A toolkit's own paste of the clipboard: GTK 3, GTK 4, Qt 5 or Tk, as a user's Ctrl+V reads it.

    python3 toolkit_paste.py gtk3|gtk4|qt5|tk

It opens a small window, and once the window is there (mapped on X11,
focused on Wayland, where a client gets the selection only with the
keyboard's focus) asks the clipboard for its text the way the toolkit's
text widgets paste. The text goes to standard output as UTF-8 bytes, with
status 0; status 3 when the toolkit says there is no text; status 4 with a
line on standard error when the toolkit reports a failure. The backend is
the toolkit's own choice from the environment (GDK_BACKEND,
QT_QPA_PLATFORM): the suite sets it.
"""

import os
import sys

NO_TEXT = 3
FAILED = 4


def finish(text, error=None):
    """Writes what the paste gave and ends the process."""
    if error is not None:
        sys.stderr.write("%s\n" % error)
        sys.stderr.flush()
        os._exit(FAILED)
    if text is None:
        os._exit(NO_TEXT)
    sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape"))
    sys.stdout.flush()
    os._exit(0)


def on_wayland():
    return bool(os.environ.get("WAYLAND_DISPLAY")) and (
        os.environ.get("GDK_BACKEND") == "wayland" or
        os.environ.get("QT_QPA_PLATFORM") == "wayland")


def gtk3():
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, Gtk

    window = Gtk.Window(title="cliptee paste")
    entry = Gtk.Entry()
    window.add(entry)
    asked = []

    def paste(*_):
        if asked:
            return False
        asked.append(True)
        # What GtkEntry's paste asks for: the text in UTF-8, whatever type it came as.
        Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).request_text(lambda _, text: finish(text))
        return False
    window.connect("focus-in-event" if on_wayland() else "map-event", paste)
    window.show_all()
    Gtk.main()


def gtk4():
    import gi
    gi.require_version("Gtk", "4.0")
    gi.require_version("Gdk", "4.0")
    from gi.repository import GLib, Gtk

    Gtk.init()
    loop = GLib.MainLoop()
    window = Gtk.Window(title="cliptee paste")
    window.set_child(Gtk.Entry())
    asked = []

    def done(clipboard, result):
        try:
            text = clipboard.read_text_finish(result)
        except GLib.Error as error:
            finish(None, "GTK 4: %s" % error.message)
        finish(text)

    def paste(*_):
        if asked or (on_wayland() and not window.is_active()):
            return
        asked.append(True)
        # What GtkText's paste asks for: the clipboard's text, read asynchronously.
        window.get_clipboard().read_text_async(None, done)
    window.connect("notify::is-active" if on_wayland() else "map", paste)
    window.present()
    loop.run()


def qt5():
    from PyQt5.QtCore import QTimer
    from PyQt5.QtWidgets import QApplication, QLineEdit

    app = QApplication(sys.argv[:1])
    edit = QLineEdit()
    edit.show()

    def paste():
        # Wayland maps a window once it has drawn, and gives it the
        # selection with the focus: until then, look again soon.
        if not (edit.isActiveWindow() if on_wayland() else edit.isVisible()):
            return
        timer.stop()
        # What QLineEdit's paste asks for: the clipboard's text.
        mime = app.clipboard().mimeData()
        if mime is None or not mime.hasText():
            finish(None)
        finish(mime.text())
    timer = QTimer()
    timer.timeout.connect(paste)
    timer.start(20)
    app.exec_()


def tk():
    import tkinter

    root = tkinter.Tk()
    root.title("cliptee paste")
    text = tkinter.Text(root, width=20, height=2)
    text.pack()

    def paste():
        # What the Text and Entry widgets' <<Paste>> asks for (tk.tcl's
        # ::tk::GetSelection): UTF8_STRING, else STRING. Done here step by
        # step so that a failure keeps Tk's own reason.
        errors = []
        for kind in ("UTF8_STRING", "STRING"):
            try:
                finish(str(root.tk.call("selection", "get", "-displayof", text,
                                        "-selection", "CLIPBOARD", "-type", kind)))
            except tkinter.TclError as error:
                errors.append("%s: %s" % (kind, error))
        finish(None, "Tk: " + "; ".join(errors))
    root.after_idle(lambda: root.after(1, paste))
    root.mainloop()


TOOLKITS = {"gtk3": gtk3, "gtk4": gtk4, "qt5": qt5, "tk": tk}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in TOOLKITS:
        sys.exit("usage: toolkit_paste.py %s" % "|".join(TOOLKITS))
    TOOLKITS[sys.argv[1]]()
