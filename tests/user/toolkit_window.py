#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# toolkit_window.py <toolkit> <report-file> <x> <y>: a 420 x 220 top-level
# window titled "<toolkit>-test-window" with one large button ("Press me"),
# in one of the desktop's toolkits from Debian: qt5 (python3-pyqt5), qt6
# (python3-pyqt6), tk (python3-tk) or gtk3 (python3-gi). Every half second it
# rewrites <report-file> (write, then rename) as one JSON line:
# {"xid": …, "button": {"x": …, "y": …, "width": …, "height": …}}, the button
# in screen pixels as the toolkit places it. Runs until killed.
import json
import os
import sys

toolkit, report, x, y = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
TITLE = f"{toolkit}-test-window"
WIDTH, HEIGHT = 420, 220


def write(xid, bx, by, bw, bh):
    temp = report + ".tmp"
    with open(temp, "w") as f:
        f.write(json.dumps({"xid": xid, "button": {"x": bx, "y": by, "width": bw, "height": bh}}) + "\n")
    os.replace(temp, report)


def run_qt(widgets, core):
    app = widgets.QApplication([sys.argv[0]])
    window = widgets.QWidget()
    window.setWindowTitle(TITLE)
    window.setGeometry(x, y, WIDTH, HEIGHT)
    button = widgets.QPushButton("Press me", window)
    button.setGeometry(110, 70, 200, 80)

    def report_place():
        if not window.isVisible():
            return
        origin = button.mapToGlobal(core.QPoint(0, 0))
        write(int(window.winId()), origin.x(), origin.y(), button.width(), button.height())

    timer = core.QTimer()
    timer.timeout.connect(report_place)
    timer.start(500)
    window.show()
    sys.exit(app.exec() if hasattr(app, "exec") else app.exec_())


def run_tk():
    import tkinter
    root = tkinter.Tk()
    root.title(TITLE)
    root.geometry(f"{WIDTH}x{HEIGHT}+{x}+{y}")
    button = tkinter.Button(root, text="Press me")
    button.place(x=110, y=70, width=200, height=80)

    def report_place():
        root.update_idletasks()
        write(int(root.wm_frame(), 16), button.winfo_rootx(), button.winfo_rooty(), button.winfo_width(),
              button.winfo_height())
        root.after(500, report_place)

    root.after(500, report_place)
    root.mainloop()


def run_gtk3():
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import GdkX11, GLib, Gtk  # noqa: F401 (GdkX11 gives get_xid)
    window = Gtk.Window(title=TITLE)
    window.set_default_size(WIDTH, HEIGHT)
    window.move(x, y)
    fixed = Gtk.Fixed()
    button = Gtk.Button(label="Press me")
    button.set_size_request(200, 80)
    fixed.put(button, 110, 70)
    window.add(fixed)
    window.connect("destroy", Gtk.main_quit)

    def report_place():
        gdk_window = window.get_window()
        if gdk_window is not None and window.get_mapped():
            _, ox, oy = button.get_window().get_origin()
            a = button.get_allocation()
            write(gdk_window.get_xid(), ox + a.x, oy + a.y, a.width, a.height)
        return True

    GLib.timeout_add(500, report_place)
    window.show_all()
    Gtk.main()


if toolkit == "qt5":
    from PyQt5 import QtCore, QtWidgets
    run_qt(QtWidgets, QtCore)
elif toolkit == "qt6":
    from PyQt6 import QtCore, QtWidgets
    run_qt(QtWidgets, QtCore)
elif toolkit == "tk":
    run_tk()
elif toolkit == "gtk3":
    run_gtk3()
else:
    sys.exit(f"unknown toolkit {toolkit}")
