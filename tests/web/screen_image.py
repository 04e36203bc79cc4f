"""A screenshot of the 80 by 25 terminal against a reference, cell by cell,
so that one wrong glyph (a box corner drawn as an empty box) shows as
clearly as a wrong colour, while the antialiasing of a glyph's edges may
differ a little."""

import io

from PIL import Image, ImageChops

COLUMNS = 80
ROWS = 25
# A pixel differs when one of its channels is this far off; a cell differs
# when more than this share of its pixels do.
PIXEL_LIMIT = 80
CELL_SHARE = 0.12


def load(data):
    return Image.open(io.BytesIO(data)).convert("RGB")


def differing_cells(shot, reference, masked=()):
    """(column, row) of each cell that differs, outside the masked cells;
    None when the images are not the same size (another font or size)."""
    if shot.size != reference.size:
        return None
    difference = ImageChops.difference(shot, reference)
    far = difference.point(lambda value: 255 if value > PIXEL_LIMIT else 0).convert("L")
    # Any channel far off: the greyscale of a pixel with one channel at 255 is above 0.
    far = far.point(lambda value: 255 if value > 0 else 0)
    width, height = shot.size
    cells = []
    for row in range(ROWS):
        top, bottom = row * height // ROWS, (row + 1) * height // ROWS
        for column in range(COLUMNS):
            if (column, row) in masked:
                continue
            left, right = column * width // COLUMNS, (column + 1) * width // COLUMNS
            box = far.crop((left, top, right, bottom))
            pixels = max(1, (right - left) * (bottom - top))
            if box.histogram()[255] / pixels > CELL_SHARE:
                cells.append((column, row))
    return cells


def difference_picture(shot, reference):
    """What differs, brightened, for the test's artefacts."""
    return ImageChops.difference(shot, reference).point(lambda value: min(255, value * 4))
