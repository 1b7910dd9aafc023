# The glyphs of the icon font "Fluent", one per character "0" to "=".
#
# Coordinates are font units in a 1000 x 1000 em: x to the right, y up, the baseline at 0, the
# icon box from y = -150 to 850. Each glyph is a list of shapes:
#   ("line", [(x, y), ...], width)   a polyline of the given stroke width with rounded joints
#   ("polygon", [(x, y), ...])       a filled polygon
#   ("rect", x0, y0, x1, y1)         a filled rectangle
#   ("ring", cx, cy, r, width)       a circle outline
#   ("disc", cx, cy, r)              a filled circle

W = 70  # the usual stroke width

GLYPHS = {
    # check mark
    "0": [("line", [(200, 350), (410, 140), (800, 610)], W)],
    # radio bullet
    "1": [("disc", 500, 350, 150)],
    # submenu arrow: a small solid triangle pointing right
    "2": [("polygon", [(380, 150), (380, 550), (620, 350)])],
    # drop-down and scroll-down: a chevron pointing down
    "3": [("line", [(250, 450), (500, 200), (750, 450)], W)],
    # scroll-up: a chevron pointing up
    "4": [("line", [(250, 250), (500, 500), (750, 250)], W)],
    # overflow chevron: two chevrons pointing right
    "5": [("line", [(230, 600), (460, 350), (230, 100)], W),
          ("line", [(540, 600), (770, 350), (540, 100)], W)],
    # close mark
    "6": [("line", [(220, 70), (780, 630)], W), ("line", [(220, 630), (780, 70)], W)],
    # left arrow chevron
    "7": [("line", [(600, 600), (350, 350), (600, 100)], W)],
    # minimise
    "8": [("rect", 200, 315, 800, 385)],
    # window list: three lines
    "9": [("rect", 180, 560, 820, 630), ("rect", 180, 315, 820, 385), ("rect", 180, 70, 820, 140)],
    # maximise: a square
    ":": [("line", [(200, 50), (800, 50), (800, 650), (200, 650), (200, 50)], W)],
    # restore: two squares
    ";": [("line", [(200, 50), (650, 50), (650, 500), (200, 500), (200, 50)], W),
          ("line", [(350, 500), (350, 650), (800, 650), (800, 200), (650, 200)], W)],
    # auto-hide: a pin standing upright
    "<": [("line", [(380, 750), (620, 750)], W),
          ("line", [(420, 750), (420, 400), (580, 400), (580, 750)], W),
          ("line", [(320, 400), (680, 400)], W),
          ("line", [(500, 400), (500, 50)], W)],
    # restore from auto-hide: the pin lying on its side
    "=": [("line", [(100, 230), (100, 470)], W),
          ("line", [(100, 270), (450, 270), (450, 430), (100, 430)], W),
          ("line", [(450, 170), (450, 530)], W),
          ("line", [(450, 350), (900, 350)], W)],
}
