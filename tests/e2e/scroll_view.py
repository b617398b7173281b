# SPDX-License-Identifier: MIT
# python3 scroll_view.py <geometry file> [window position "+x+y", default +60+80]
# A window with a tall known picture in a scrolled canvas (40 px per wheel
# click). Pixel (x, y) of the picture: R = y mod 256, G = y div 256,
# B = (x + y² div 64) mod 256: no band of rows repeats, so an estimate can
# only match where the view really is. Writes the canvas's screen origin "x y" to the file once it
# is mapped.
import os
import sys
import tempfile
import tkinter as tk

WIDTH, HEIGHT, VIEW = 400, 3000, 600


def picture_file():
    rows = bytearray()
    for y in range(HEIGHT):
        row = bytearray()
        r, g, b0 = y % 256, y // 256, (y * y) // 64
        for x in range(WIDTH):
            row += bytes((r, g, (x + b0) % 256))
        rows += row
    fd, path = tempfile.mkstemp(suffix=".ppm")
    with os.fdopen(fd, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + bytes(rows))
    return path


root = tk.Tk()
root.title("scroll-view")
root.geometry(sys.argv[2] if len(sys.argv) > 2 else "+60+80")
path = picture_file()
picture = tk.PhotoImage(file=path)
os.unlink(path)
canvas = tk.Canvas(root, width=WIDTH, height=VIEW, highlightthickness=0, bd=0,
                   scrollregion=(0, 0, WIDTH, HEIGHT), yscrollincrement=40)
canvas.create_image(0, 0, image=picture, anchor="nw")
canvas.pack()
canvas.bind("<Button-4>", lambda e: canvas.yview_scroll(-1, "units"))
canvas.bind("<Button-5>", lambda e: canvas.yview_scroll(1, "units"))


def report():
    root.update_idletasks()
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(f"{canvas.winfo_rootx()} {canvas.winfo_rooty()}\n")
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])


root.after(300, report)
root.mainloop()
